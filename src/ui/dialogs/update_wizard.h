// "Update Wizard": a welcome page, the check page (the server's answer as a
// text; Next only when an update can be downloaded) and the download page
// (status, source, elapsed time, rate, progress; Finish once it ended).
// Cancel during the download asks first; a confirmed cancel deletes what
// arrived.  The wizard only ever gives out a package that was verified.
#pragma once

#include <QString>
#include <QUrl>
#include <QWizard>
#include <functional>

#include "app/message_service.h"
#include "app/update/update_client.h"

namespace qm::app {
struct UpdateSettings;
namespace update {
class DesktopOpener;
}
}  // namespace qm::app

namespace qm::ui {

// What the check page says when updates cannot be checked for: which part
// of the server's settings is missing (the address, an https address, the
// key the updates are signed with).
QString notConfiguredText(const app::update::UpdateConfig& config);

struct UpdateWizardSetup {
  app::update::UpdateConfig config;
  QString upgradePage;  // "Visit upgrade page" goes there when it is an http(s) address

  // This build's update server, with the user's settings over the build's
  // constants: the system's CAs, the download folder of the desktop.
  static UpdateWizardSetup fromSettings(const app::UpdateSettings& settings);
};

class UpdateCheckPage;
class UpdateDownloadPage;

class UpdateWizard final : public QWizard {
  Q_OBJECT
 public:
  enum PageId { StartPage = 0, CheckPage = 1, DownloadPage = 2 };
  // How long the download page waits before it starts (a Cancel until then
  // asks nothing).
  static constexpr int kDownloadDelayMs = 1000;

  UpdateWizard(UpdateWizardSetup setup, app::MessageService& messages, QWidget* parent = nullptr);
  ~UpdateWizard() override;

  // Opens the upgrade page in the browser (QDesktopServices unless a test
  // sets another); only http and https addresses reach it.
  void setUrlOpener(std::function<bool(const QUrl&)> open) { m_openUrl = std::move(open); }
  void openUpgradePage();

  // The package, once downloaded and verified (empty otherwise).
  QString verifiedPath() const;
  app::update::UpdateClient& client() { return m_client; }

  // Cancel, Esc and the close box: during the download the user is asked
  // first; OK stops it and deletes what arrived, Cancel lets it go on.
  void reject() override;

 private:
  UpdateWizardSetup m_setup;
  app::MessageService& m_messages;
  app::update::UpdateClient m_client;
  std::function<bool(const QUrl&)> m_openUrl;
  UpdateCheckPage* m_check;
  UpdateDownloadPage* m_download;
};

enum class UpdateCommandResult {
  Nothing,     // no package: closed, cancelled or failed
  HandedOver,  // the desktop's handler took the package: the program should end
  SavedOnly,   // no handler took it: the user was told where it is
};

// The window's "Update Wizard" command: runs the wizard modally; a package
// verified and finished with Finish goes to the desktop's handler.
UpdateCommandResult runUpdateWizard(QWidget* parent, const UpdateWizardSetup& setup, app::MessageService& messages,
                                    app::update::DesktopOpener& opener,
                                    const std::function<bool(const QUrl&)>& openUrl = {});

}  // namespace qm::ui
