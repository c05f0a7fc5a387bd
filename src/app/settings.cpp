/*
 * Reads and writes the user's settings through a caller's QSettings, checking each number against
 * its range. loadSettings gives a field its default for any absent, out-of-range or non-numeric
 * value. saveSettings writes the view, window and code-page values back and never touches the
 * update keys.
 */
#include "app/settings.h"

#include <QSettings>

#include "app/services.h"
#include "base/text.h"

namespace qm::app {

namespace {

// An integer setting, or nullopt when it is absent or not a whole number.
std::optional<long long> wholeNumber(const QSettings& settings, const QString& key) {
  const QVariant v = settings.value(key);
  if (!v.isValid()) return std::nullopt;
  const int type = v.typeId();
  // Values set in this session keep their integer type; values read from the INI file arrive as
  // strings and go through the parse below, so "12abc" or "2.5" reads as absent.
  if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt || type == QMetaType::ULongLong)
    return v.toLongLong();
  if (type != QMetaType::QString) return std::nullopt;
  bool ok = false;
  const long long n = v.toString().trimmed().toLongLong(&ok, 10);
  return ok ? std::optional<long long>(n) : std::nullopt;
}

int ranged(const QSettings& settings, const QString& key, int low, int high, int fallback) {
  const auto n = wholeNumber(settings, key);
  // For example view/theme = 9 lies outside 0..7 and reads as 0.
  return n && *n >= low && *n <= high ? static_cast<int>(*n) : fallback;
}

}  // namespace

QString userSettingsPath() {
  return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quillmark"), QStringLiteral("Quillmark"))
      .fileName();
}

AppSettings loadSettings(QSettings& settings) {
  AppSettings out;
  out.view.mailView = ranged(settings, QStringLiteral("view/mailView"), 0, 2, 0);
  out.view.calendarView = ranged(settings, QStringLiteral("view/calendarView"), 0, 3, 3);
  out.view.theme = ranged(settings, QStringLiteral("view/theme"), 0, 7, 0);
  // The key's presence alone decides this, whatever its value.
  out.view.themeChosen = settings.contains(QStringLiteral("view/theme"));
  // Any nonzero whole number turns it on; an absent or unparsable value reads as off.
  out.view.showInGroups = wholeNumber(settings, QStringLiteral("view/showInGroups")).value_or(0) != 0;
  out.windowGeometry = settings.value(QStringLiteral("window/geometry")).toByteArray();
  out.windowState = settings.value(QStringLiteral("window/state")).toByteArray();
  out.update.baseUrl =
      settings.value(QStringLiteral("update/baseUrl"), QString::fromUtf8(build::kUpdateBaseUrl)).toString().trimmed();
  out.update.upgradePage =
      settings.value(QStringLiteral("update/upgradePage"), QString::fromUtf8(build::kUpgradePage)).toString().trimmed();
  const auto cp = wholeNumber(settings, QStringLiteral("text/legacyCodePage"));
  // The code page must be 1..65535 and known; otherwise the default stays.
  if (cp && *cp > 0 && *cp <= 0xFFFF && isKnownCodePage(static_cast<std::uint32_t>(*cp)))
    out.legacyCodePage = static_cast<std::uint32_t>(*cp);
  return out;
}

void saveSettings(QSettings& settings, const AppSettings& values) {
  settings.setValue(QStringLiteral("view/mailView"), values.view.mailView);
  settings.setValue(QStringLiteral("view/calendarView"), values.view.calendarView);
  settings.setValue(QStringLiteral("view/theme"), values.view.theme);
  settings.setValue(QStringLiteral("view/showInGroups"), values.view.showInGroups ? 1 : 0);
  // An empty geometry or state is not written, so it never replaces one already stored.
  if (!values.windowGeometry.isEmpty()) settings.setValue(QStringLiteral("window/geometry"), values.windowGeometry);
  if (!values.windowState.isEmpty()) settings.setValue(QStringLiteral("window/state"), values.windowState);
  settings.setValue(QStringLiteral("text/legacyCodePage"), values.legacyCodePage);
  // sync writes the file now rather than when the QSettings object is destroyed.
  settings.sync();
}

}  // namespace qm::app
