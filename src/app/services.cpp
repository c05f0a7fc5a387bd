/*
 * Formats sizes and times for the windows and the log, splits address lists, and looks up
 * attachment types and icons. The size helpers pick a unit by integer division and print through
 * one snprintf wrapper; attachmentIcon builds on attachmentMimeType, and collectAddresses feeds a
 * set that drops duplicates.
 */
#include "app/services.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QMimeDatabase>
#include <QStyle>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace qm::app {

namespace {

QString formatted(const char* format, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return QString::fromLatin1(buf);
}

std::string trimmedLower(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  std::string out(s.substr(b, e - b));
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

QString formatByteSize(std::int64_t bytes) {
  const auto single = static_cast<float>(bytes);
  // Integer division picks the unit: 1536 / 1024 is 1, so 1536 prints "1.50 KB"; 1023 stays in
  // bytes.
  if (bytes / (1ll << 30) != 0)
    return formatted("%.2f GB", static_cast<double>(single / static_cast<float>(1ll << 30)));
  if (bytes / (1ll << 20) != 0)
    return formatted("%.2f MB", static_cast<double>(single / static_cast<float>(1ll << 20)));
  if (bytes / 1024 != 0) return formatted("%.2f KB", static_cast<double>(single / 1024.0f));
  return formatted("%.2f bytes", static_cast<double>(single));
}

QString formatFileSize(std::uint64_t bytes) {
  // Counts above INT64_MAX are clamped so the signed arithmetic below stays in range.
  const auto n = static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, INT64_MAX));
  // Below a kilobyte the count itself: "26 Bytes", never "26.00 bytes".
  if (n < 1024) return QStringLiteral("%1 Bytes").arg(n);
  std::int64_t divisor = 1;
  const char* format = "%.2f KB";
  if (n / (1ll << 30) != 0) {
    divisor = 1ll << 30;
    format = "%.2f GB";
  } else if (n / (1ll << 20) != 0) {
    divisor = 1ll << 20;
    format = "%.2f MB";
  } else {
    divisor = 1024;
  }
  // Whole hundredths of the exact quotient: cut, never rounded up.
  __extension__ typedef __int128 Wide;
  // The 128-bit product cannot overflow even for INT64_MAX; for 1048575 bytes, 104857500 / 1024
  // gives 102399, printed "1023.99 KB" where rounding would give "1024.00".
  const auto hundredths = static_cast<std::int64_t>((static_cast<Wide>(n) * 100) / divisor);
  return formatted(format, static_cast<double>(hundredths) / 100.0);
}

QString currentTimeText(std::time_t now) {
  if (now <= 0) return {};
  std::tm local{};
  if (!::localtime_r(&now, &local)) return {};
  char buf[64];
  // The ctime form: "Www Mmm dd hh:mm:ss yyyy".
  if (std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &local) == 0) return {};
  return QString::fromLatin1(buf);
}

QString scanTimeText(std::time_t now) {
  return QLocale().toString(QDateTime::fromSecsSinceEpoch(now), QLocale::LongFormat);
}

std::vector<std::string> splitAddressList(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    // For " A@x ; ;b@Y" the pieces give "a@x" and "b@y"; a trailing ";" leaves an empty view and
    // ends the loop.
    const std::size_t semi = list.find(';');
    std::string address = trimmedLower(list.substr(0, semi));
    if (!address.empty()) out.push_back(std::move(address));
    if (semi == std::string_view::npos) break;
    list.remove_prefix(semi + 1);
  }
  return out;
}

void collectAddresses(std::string_view list, std::set<std::string>& into) {
  for (auto& a : splitAddressList(list)) into.insert(std::move(a));
}

QString attachmentMimeType(const QString& extension) {
  QString ext = extension.trimmed().toLower();
  // " .PDF" becomes "pdf" before the lookup.
  if (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
  if (ext.isEmpty()) return {};
  // The database's patterns are globs ("*.doc"); matching a made-up file
  // name by its whole suffix never lets ".do" find ".doc".
  const QMimeDatabase db;
  const QMimeType type = db.mimeTypeForFile(QStringLiteral("attachment.") + ext, QMimeDatabase::MatchExtension);
  // The database's default type is what it returns when nothing matches, so it counts as no match.
  if (!type.isValid() || type.isDefault()) return {};
  return type.name();
}

QIcon attachmentIcon(const QString& extension) {
  const QString name = attachmentMimeType(extension);
  if (!name.isEmpty()) {
    const QMimeType type = QMimeDatabase().mimeTypeForName(name);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (!icon.isNull()) return icon;
  }
  QIcon generic = QIcon::fromTheme(QStringLiteral("text-x-generic"));
  // QApplication::style is asked only when a QApplication exists; otherwise the result may be a
  // null icon.
  if (generic.isNull() && qobject_cast<QApplication*>(QCoreApplication::instance()))
    generic = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  return generic;
}

bool isWebLink(const QString& link) {
  const QUrl url(link, QUrl::StrictMode);
  // A URL without a host, such as "http:foo", is rejected even with a web scheme.
  return url.isValid() && !url.host().isEmpty() &&
         (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

}  // namespace qm::app
