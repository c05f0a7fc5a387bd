// The user's settings: view choices, window geometry and the legacy code page,
// kept in an INI file in the user's configuration folder.  Values outside
// their range, or not whole numbers, read as their defaults.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "base/text.h"
#include "jobs/store_session.h"

class QSettings;

namespace qm::app {

struct ViewSettings {
  int mailView = 0;          // 0 reading pane below the list, 1 right of it, 2 the window's own layout
  int calendarView = 3;      // 0 day, 1 work week, 2 week, 3 month
  int theme = 0;             // 0..7
  bool themeChosen = false;  // a theme was saved (else the first start follows the desktop)
  bool showInGroups = false;
  friend bool operator==(const ViewSettings&, const ViewSettings&) = default;
};

// Where updates come from.  Read only: set by hand in the settings file,
// absent values take this build's constants.
struct UpdateSettings {
  QString baseUrl;      // "update/baseUrl": an https folder address; anything else means none
  QString upgradePage;  // "update/upgradePage": opened only when it is an http(s) address
};

struct AppSettings {
  ViewSettings view;
  UpdateSettings update;
  QByteArray windowGeometry;                              // QWidget::saveGeometry(); empty: start maximised
  QByteArray windowState;                                 // QMainWindow::saveState()
  std::uint32_t legacyCodePage = kDefaultLegacyCodePage;  // 8-bit texts of items that name no code page

  // How stores are opened: the legacy code page, and the index the user chose.
  jobs::OpenOptions openOptions(bool advanceScan) const {
    return {advanceScan ? jobs::IndexKind::BTree : jobs::IndexKind::Sweep, legacyCodePage};
  }
};

// The settings file of this user (INI, user scope).
QString userSettingsPath();

AppSettings loadSettings(QSettings& settings);
void saveSettings(QSettings& settings, const AppSettings& values);

}  // namespace qm::app
