/*
 * Builds a three-page wizard that checks online for a newer program version and downloads it. The
 * pages are a welcome page, a check page and a download page, all built on one frame page with a
 * coloured side panel. The check page and the download page share the wizard's single update
 * client and react to its signals. Each page ignores signals that arrive outside its own active
 * state, so a late answer after Back or Cancel changes nothing. runUpdateWizard runs the wizard,
 * then hands a verified download to the desktop opener, or tells the user where the file was
 * saved.
 */
#include "ui/dialogs/update_wizard.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWizardPage>
#include <climits>

#include "app/services.h"
#include "app/settings.h"
#include "app/update/desktop_opener.h"

namespace qm::ui {

using app::update::CheckOutcome;
using app::update::CheckResult;
using app::update::DownloadOutcome;
using app::update::DownloadResult;

namespace {

const QColor kPanel(255, 226, 166);

const char* const kSearchingText = "Quorvel Tessary Update Wizard is searching for latest updates available online.";
const char* const kUnreachableText = "Connection to server could not be established. Please try later.";
const char* const kNotVerifiedText = "The downloaded update could not be verified and was deleted.";
const char* const kAbortText =
    "This process can't be resumed from current stage.\n\n Do you want to abort the current process?";

// Sets the window colour in the widget's own palette and turns on background filling; without the
// filling, the palette colour would not be drawn.
void paint(QWidget* widget, const QColor& colour) {
  QPalette p = widget->palette();
  p.setColor(QPalette::Window, colour);
  widget->setPalette(p);
  widget->setAutoFillBackground(true);
}

// The label is owned by `parent`. Plain-text format keeps angle brackets in the text from being
// read as markup, and the optional name becomes the object name that lookups by name use.
QLabel* wrapped(const QString& text, QWidget* parent, const char* name = nullptr) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  if (name) label->setObjectName(QString::fromLatin1(name));
  return label;
}

// The three pages' frame: the coloured panel on the left with the wizard's
// name, the theme's text background on the right with the page's title and
// its contents (white in the light themes, dark in the dark ones, the texts
// readable on it in both).
class UpdatePage : public QWizardPage {
 public:
  UpdatePage(const QString& title, QWidget* parent = nullptr) : QWizardPage(parent) {
    // The page paints the theme's Base colour and uses the Text colour, so its body follows the
    // light and dark themes while the side panel keeps its fixed colour.
    setBackgroundRole(QPalette::Base);
    setForegroundRole(QPalette::Text);
    setAutoFillBackground(true);
    // Each page keeps its own title font.
    m_titleFont = QFont(QStringLiteral("Arial"));
    m_titleFont.setPixelSize(20);
    m_titleFont.setBold(true);
    m_titleFont.setItalic(true);
    m_titleFont.setUnderline(true);

    // The panel has a fixed width of 160 pixels on the left; the right-hand area is added with
    // stretch 1, so it takes all the remaining width.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("wizardPanel"));
    panel->setFixedWidth(160);
    paint(panel, kPanel);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(12, 24, 12, 12);
    auto* block = new QLabel(QStringLiteral("Update Wizard\n\nQuillmark\nProject"), panel);
    block->setObjectName(QStringLiteral("wizardBlock"));
    block->setFont(m_titleFont);
    // The panel colour is fixed, so the block's text is forced to black rather than taken from the
    // theme, which could make it light on a dark theme.
    QPalette black = block->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    block->setPalette(black);
    block->setWordWrap(true);
    panelLayout->addWidget(block);
    panelLayout->addStretch();
    auto* picture = new QLabel(panel);
    picture->setPixmap(style()->standardIcon(QStyle::SP_ArrowDown).pixmap(72, 72));
    picture->setAlignment(Qt::AlignHCenter);
    panelLayout->addWidget(picture);
    panelLayout->addStretch();
    row->addWidget(panel);

    // Title, then the body layout the subclasses fill, then a stretch that keeps the contents at
    // the top of the page.
    auto* area = new QVBoxLayout;
    area->setContentsMargins(0, 24, 16, 12);
    area->setSpacing(14);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    m_title->setFont(m_titleFont);
    m_title->setWordWrap(true);
    area->addWidget(m_title);
    m_body = new QVBoxLayout;
    m_body->setSpacing(14);
    area->addLayout(m_body);
    area->addStretch();
    row->addLayout(area, 1);
  }

 protected:
  // Subclasses add their widgets here, between the title and the bottom stretch.
  QVBoxLayout* body() const { return m_body; }

 private:
  QFont m_titleFont;
  QLabel* m_title;
  QVBoxLayout* m_body;
};

class UpdateStartPage final : public UpdatePage {
 public:
  explicit UpdateStartPage(QWidget* parent)
      : UpdatePage(QStringLiteral("Welcome to the Quorvel Tessary update wizard"), parent) {
    body()->addWidget(wrapped(QStringLiteral("Update wizard checks for the latest updates available and updates "
                                             "product if a newer version is available online."),
                              this));
    body()->addWidget(wrapped(QStringLiteral("It is strongly recommended that you close all other running "
                                             "applications before clicking 'Next'. This will help prevent any "
                                             "conflict during the update process."),
                              this));
    body()->addSpacing(24);
    body()->addWidget(wrapped(QStringLiteral("Click Next to continue..."), this));
  }
};

}  // namespace

// The check: runs each time the page comes up; Next only for an update that
// can be downloaded.
class UpdateCheckPage final : public UpdatePage {
 public:
  UpdateCheckPage(UpdateWizard& wizard, app::update::UpdateClient& client, bool haveUpgradePage)
      : UpdatePage(QStringLiteral("Checking for updates..."), &wizard),
        m_wizard(wizard),
        m_client(client),
        m_haveUpgradePage(haveUpgradePage) {
    m_busy = new QProgressBar(this);
    m_busy->setObjectName(QStringLiteral("busyIndicator"));
    // A range of 0 to 0 turns the bar into a busy indicator with no value to show.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setMaximumWidth(220);
    body()->addWidget(m_busy);
    m_status = wrapped(QString::fromLatin1(kSearchingText), this, "statusText");
    body()->addWidget(m_status);
    m_note = wrapped(QStringLiteral("A new major release is available.You need to pay to upgrade to new version."),
                     this, "majorNote");
    body()->addWidget(m_note);
    m_link = new QLabel(QStringLiteral("<a href=\"upgrade\">Visit upgrade page</a>"), this);
    m_link->setObjectName(QStringLiteral("upgradeLink"));
    m_link->setTextFormat(Qt::RichText);
    m_link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_link->setCursor(Qt::PointingHandCursor);
    // The wizard itself checks the address again before opening anything.
    QObject::connect(m_link, &QLabel::linkActivated, &wizard, [this] { m_wizard.openUpgradePage(); });
    body()->addWidget(m_link);
    QObject::connect(&client, &app::update::UpdateClient::checked, this,
                     [this](const CheckOutcome& outcome) { showOutcome(outcome); });
  }

  // Runs each time the page is entered. It clears the previous result and turns Next off through
  // m_ready and completeChanged. m_checking is set before check() is called, so an answer
  // delivered at once during that call is still accepted by showOutcome.
  void initializePage() override {
    m_status->setText(QString::fromLatin1(kSearchingText));
    m_note->hide();
    m_link->hide();
    m_busy->show();
    m_ready = false;
    m_checking = true;
    Q_EMIT completeChanged();
    m_client.check();  // a setup that cannot work answers at once, without a request
  }
  // Back leaves the page through cleanupPage, which aborts a check still in progress; the client's
  // later answer is then dropped.
  void cleanupPage() override { stop(); }
  bool isComplete() const override { return m_ready; }

  // A second call, or a call after the answer came, returns at once without touching the client.
  void stop() {
    if (!m_checking) return;
    m_checking = false;
    m_busy->hide();
    m_client.abort();
  }

 private:
  void showOutcome(const CheckOutcome& outcome) {
    // After an abort, or once one answer has been shown, later answers are dropped.
    if (!m_checking) return;  // stopped: Back or Cancel
    m_checking = false;
    m_busy->hide();
    const QString offer =
        QStringLiteral("A new update %1 is available. Click Next to proceed further.").arg(outcome.latest);
    bool major = false;
    switch (outcome.result) {
      // Only the two "newer" results set m_ready and so enable Next; every other result leaves the
      // page stuck on Cancel.
      case CheckResult::Newer:
        m_status->setText(offer);
        m_ready = true;
        break;
      case CheckResult::NewerAndMajor:
        m_status->setText(offer);
        m_ready = true;
        major = true;
        break;
      // Only a paid major release is newer: the status reads as up to date, Next stays off, and
      // the major-release note is shown.
      case CheckResult::NewerMajor:
        m_status->setText(QStringLiteral("Application has all latest updates. Click cancel to close the window."));
        major = true;
        break;
      case CheckResult::Offline:
      case CheckResult::NotReachable:
        m_status->setText(QString::fromLatin1(kUnreachableText));
        break;
      case CheckResult::UpToDate:
        m_status->setText(QStringLiteral("This application is updated."));
        break;
      case CheckResult::NotConfigured:
        m_status->setText(notConfiguredText(m_client.config()));
        break;
      case CheckResult::Unreadable:
      case CheckResult::NoInstalled:
        m_status->setText(QStringLiteral("The update information could not be read. Please try later."));
        break;
    }
    // The note shows for both major cases. The link shows only when the settings gave a web
    // address for the upgrade page.
    m_note->setVisible(major);
    m_link->setVisible(major && m_haveUpgradePage);
    Q_EMIT completeChanged();
  }

  UpdateWizard& m_wizard;
  app::update::UpdateClient& m_client;
  QProgressBar* m_busy;
  QLabel* m_status;
  QLabel* m_note;
  QLabel* m_link;
  bool m_haveUpgradePage;
  bool m_checking = false;
  bool m_ready = false;
};

// The download: starts a moment after the page comes up; Finish once it
// ended, whatever the outcome (failures were told in a box).
class UpdateDownloadPage final : public UpdatePage {
 public:
  // Idle before the first entry. Waiting while the start timer runs. Running from begin() until
  // the client reports an end. Ended after that report. Aborted after Cancel.
  enum class State { Idle, Waiting, Running, Ended, Aborted };

  UpdateDownloadPage(UpdateWizard& wizard, app::update::UpdateClient& client, app::MessageService& messages)
      : UpdatePage(QStringLiteral("Downloading files..."), &wizard),
        m_wizard(wizard),
        m_client(client),
        m_messages(messages) {
    // This page is the last one, so the wizard offers Finish here rather than Next.
    setFinalPage(true);
    m_source = wrapped({}, this, "downloadSource");
    body()->addWidget(m_source);
    m_status = wrapped(QStringLiteral("Saving file:"), this, "downloadStatus");
    body()->addWidget(m_status);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("downloadProgress"));
    m_bar->setTextVisible(false);
    body()->addWidget(m_bar);
    auto* grid = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    auto* values = new QVBoxLayout;
    names->addWidget(new QLabel(QStringLiteral("Time elapsed:"), this));
    names->addWidget(new QLabel(QStringLiteral("Transfer rate:"), this));
    m_elapsed = wrapped({}, this, "elapsedText");
    m_rate = wrapped({}, this, "rateText");
    values->addWidget(m_elapsed);
    values->addWidget(m_rate);
    grid->addLayout(names);
    grid->addLayout(values, 1);
    body()->addLayout(grid);

    m_start.setSingleShot(true);
    QObject::connect(&m_start, &QTimer::timeout, this, [this] { begin(); });
    // The client announces the file, its size and its host; the size becomes the bar's total until
    // a progress report brings a different one.
    QObject::connect(&client, &app::update::UpdateClient::fetching, this,
                     [this](const QString& file, quint64 size, const QString& host) {
                       if (m_state != State::Running) return;
                       m_total = size;
                       m_status->setText(QStringLiteral("Downloading files ..."));
                       m_source->setText(QStringLiteral("%1 from %2").arg(file, host));
                       setBarRange();
                     });
    QObject::connect(&client, &app::update::UpdateClient::progress, this,
                     [this](quint64 received, quint64 total) { showProgress(received, total); });
    QObject::connect(&client, &app::update::UpdateClient::downloaded, this,
                     [this](const DownloadOutcome& outcome) { ended(outcome); });
  }

  // Each entry resets the labels, the path and the bar, then arms the single-shot timer. The
  // download begins kDownloadDelayMs later unless Cancel comes first.
  void initializePage() override {
    m_state = State::Waiting;
    m_path.clear();
    m_total = 0;
    m_status->setText(QStringLiteral("Saving file:"));
    m_source->clear();
    m_elapsed->clear();
    m_rate->clear();
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_start.start(UpdateWizard::kDownloadDelayMs);
  }
  // Finish is enabled only once the client has reported an end, whatever that end was.
  bool isComplete() const override { return m_state == State::Ended; }

  State state() const { return m_state; }
  const QString& path() const { return m_path; }

  // Cancel before the download began: it never begins.
  void stopWaiting() {
    m_start.stop();
    // A page that is Running or Ended keeps its state; only a start still pending becomes Aborted.
    if (m_state == State::Waiting) m_state = State::Aborted;
  }
  // Cancel confirmed: the download stops and nothing it wrote stays.
  void abort() {
    // Whether the download had ended is read before the state is overwritten. A running download
    // is aborted in the client, and its later downloaded signal is ignored because the state is no
    // longer Running.
    const bool ended = m_state == State::Ended;
    m_state = State::Aborted;
    if (!ended) {
      m_client.abort();
    } else if (!m_path.isEmpty()) {
      // It ended while the question was open: the user still asked to abort.
      QFile::remove(m_path);
    }
    // With the path cleared and the state Aborted, verifiedPath returns an empty string.
    m_path.clear();
  }

 private:
  void begin() {
    // The timer can fire after Cancel has changed the state; only a page still Waiting starts the
    // download.
    if (m_state != State::Waiting) return;
    m_state = State::Running;
    m_status->setText(QStringLiteral("Getting Internet Session"));
    m_clock.start();
    // The divisor starts at 1, so the rate shown before the first whole second is simply the bytes
    // received.
    m_divisor = 1;
    m_client.download();
  }

  void setBarRange() {
    // The total is shifted right until it fits in an int. For 5 GiB (5368709120): a shift of 1
    // still exceeds INT_MAX, while a shift of 2 gives 1342177280, so the bar runs from 0 to
    // 1342177280 and each received count is shifted by 2 as well.
    m_shift = 0;
    while ((m_total >> m_shift) > static_cast<quint64>(INT_MAX)) ++m_shift;
    m_bar->setRange(0, static_cast<int>(m_total >> m_shift));
  }

  void showProgress(quint64 received, quint64 total) {
    if (m_state != State::Running) return;
    // A total that differs from the last one rescales the bar before the new value is set.
    if (total != m_total) {
      m_total = total;
      setBarRange();
    }
    // The received count is capped at the total, so the bar cannot pass its maximum.
    m_bar->setValue(static_cast<int>(std::min(received, m_total) >> m_shift));
    // Elapsed time is rounded to whole seconds: 1600 ms gives 2, so 3 MB received shows 1.5
    // MB/sec. Under 500 ms gives 0, which keeps the previous divisor and avoids dividing by zero.
    const qint64 elapsed = (m_clock.elapsed() + 500) / 1000;
    if (elapsed != 0) m_divisor = elapsed;
    m_elapsed->setText(QStringLiteral("%1 sec(%2 of %3 copied)")
                           .arg(elapsed)
                           .arg(app::formatByteSize(static_cast<std::int64_t>(received)),
                                app::formatByteSize(static_cast<std::int64_t>(m_total))));
    m_rate->setText(QStringLiteral("%1/sec").arg(
        app::formatByteSize(static_cast<std::int64_t>(received / static_cast<quint64>(m_divisor)))));
  }

  void ended(const DownloadOutcome& outcome) {
    if (m_state != State::Running) return;  // aborted: nothing more to say
    m_state = State::Ended;
    switch (outcome.result) {
      case DownloadResult::Saved:
        // Only Saved stores a path. Every other result leaves m_path empty as initializePage set
        // it, so verifiedPath gives nothing.
        m_path = outcome.path;
        m_bar->setValue(m_bar->maximum());
        m_status->setText(QStringLiteral("Download completed"));
        break;
      case DownloadResult::NotVerified:
        failed({0, kNotVerifiedText, app::IconKind::Warning, app::Buttons::Ok});
        break;
      // A cancelled download ends quietly, with no box and the status left as it was.
      case DownloadResult::Cancelled:
        break;
      case DownloadResult::Failed:
      case DownloadResult::NotConfigured:
        failed({183, kUnreachableText, app::IconKind::Warning, app::Buttons::Ok});
        break;
    }
    // Only Finish is left: Back is hidden on this page, and there is
    // nothing to cancel any more.
    m_wizard.setOption(QWizard::NoCancelButton, true);
    // Enables Finish through isComplete, now that the state is Ended.
    Q_EMIT completeChanged();
  }

  // Nothing was kept: the page says why, as the box does.
  void failed(const app::UserMessage& message) {
    // The page shows the same text as the box and empties the bar before the box opens; the box's
    // answer is not used.
    m_status->setText(QString::fromStdString(message.text));
    m_bar->setValue(0);
    m_messages.ask(message);
  }

  UpdateWizard& m_wizard;
  app::update::UpdateClient& m_client;
  app::MessageService& m_messages;
  QLabel* m_source;
  QLabel* m_status;
  QProgressBar* m_bar;
  QLabel* m_elapsed;
  QLabel* m_rate;
  QTimer m_start;
  QElapsedTimer m_clock;
  State m_state = State::Idle;
  QString m_path;
  quint64 m_total = 0;
  int m_shift = 0;
  qint64 m_divisor = 1;
};

QString notConfiguredText(const app::update::UpdateConfig& config) {
  // The checks run in order, and the first one that fails picks the text. A blank address comes
  // first; then an address that is malformed in strict parsing, not https, or without a host; then
  // a missing public key.
  const QString base = config.baseUrl.trimmed();
  if (base.isEmpty()) return QStringLiteral("No update server is configured.");
  const QUrl url(base, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
    return QStringLiteral(
               "No update server is configured: the update server address %1 is not an https:// "
               "address.")
        .arg(base);
  if (config.publicKeyBase64.trimmed().isEmpty())
    return QStringLiteral(
               "No update server is configured: the update server is set (%1), but this build has no "
               "key to check its updates with (the build option QM_UPDATE_PUBLIC_KEY).")
        .arg(base);
  // Once the address and the key both pass, the remaining text gives the program's file name as
  // the cause.
  return QStringLiteral("No update server is configured: the program's file name on the server is not valid.");
}

UpdateWizardSetup UpdateWizardSetup::fromSettings(const app::UpdateSettings& settings) {
  UpdateWizardSetup setup;
  setup.config.baseUrl = settings.baseUrl;
  setup.config.exeName = QString::fromUtf8(app::build::kUpdateExeName);
  setup.config.installedVersion = QString::fromUtf8(app::build::kVersion);
  setup.config.publicKeyBase64 = QByteArray(app::build::kUpdatePublicKey);
  setup.config.ssl = QSslConfiguration::defaultConfiguration();
  // Falls back to the home folder when no download location is known. mkpath creates the folder
  // and any missing parents, and its result is not checked.
  QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (downloads.isEmpty()) downloads = QDir::homePath();
  QDir().mkpath(downloads);
  setup.config.downloadFolder = downloads;
  setup.upgradePage = settings.upgradePage;
  return setup;
}

UpdateWizard::UpdateWizard(UpdateWizardSetup setup, app::MessageService& messages, QWidget* parent)
    : QWizard(parent), m_setup(std::move(setup)), m_messages(messages), m_client(m_setup.config) {
  setObjectName(QStringLiteral("updateWizard"));
  setWindowTitle(QStringLiteral("Update Wizard"));
  setWizardStyle(QWizard::ClassicStyle);
  // With Back hidden on the last page, and Cancel removed when the download ends, only Finish is
  // left at that point.
  setOption(QWizard::NoBackButtonOnLastPage, true);
  setOption(QWizard::HaveHelpButton, false);
  paint(this, palette().color(QPalette::Base));
  setPage(StartPage, new UpdateStartPage(this));
  // Whether the check page offers the upgrade link is decided once, here, from the configured
  // address.
  m_check = new UpdateCheckPage(*this, m_client, app::isWebLink(m_setup.upgradePage));
  setPage(CheckPage, m_check);
  m_download = new UpdateDownloadPage(*this, m_client, m_messages);
  setPage(DownloadPage, m_download);
  setStartId(StartPage);
  // The default opener hands the address to the desktop; runUpdateWizard may replace it.
  m_openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  setMinimumSize(600, 420);
}

UpdateWizard::~UpdateWizard() = default;

void UpdateWizard::openUpgradePage() {
  // Does nothing unless the upgrade page is a web address and an opener is set; the opener's
  // result is not used.
  if (!app::isWebLink(m_setup.upgradePage) || !m_openUrl) return;
  m_openUrl(QUrl(m_setup.upgradePage));
}

QString UpdateWizard::verifiedPath() const {
  // Ended alone is not enough: the path is filled in only for a Saved download, so any other end
  // still gives an empty string.
  return m_download->state() == UpdateDownloadPage::State::Ended ? m_download->path() : QString();
}

void UpdateWizard::reject() {
  // Only a running download asks before closing. Any answer other than Ok returns without closing,
  // and the download goes on.
  if (m_download->state() == UpdateDownloadPage::State::Running) {
    const app::Answer answer = m_messages.ask({187, kAbortText, app::IconKind::Question, app::Buttons::OkCancel});
    if (answer != app::Answer::Ok) return;  // the download goes on
    m_download->abort();
  } else {
    // Otherwise a pending download start and any check in progress are stopped; each of these
    // returns at once when there is nothing to stop.
    m_download->stopWaiting();
    m_check->stop();
  }
  QWizard::reject();
}

UpdateCommandResult runUpdateWizard(QWidget* parent, const UpdateWizardSetup& setup, app::MessageService& messages,
                                    app::update::DesktopOpener& opener,
                                    const std::function<bool(const QUrl&)>& openUrl) {
  QString path;
  {
    // The wizard lives in its own block, so the wizard and its update client are destroyed before
    // the file is handed to the opener or the message is shown.
    UpdateWizard wizard(setup, messages, parent);
    if (openUrl) wizard.setUrlOpener(openUrl);
    // Cancelling or closing the wizard gives Nothing without looking for a file.
    if (wizard.exec() != QDialog::Accepted) return UpdateCommandResult::Nothing;
    path = wizard.verifiedPath();
  }
  // An accepted wizard can still have no verified file, for example when the check found nothing
  // or the download failed.
  if (path.isEmpty()) return UpdateCommandResult::Nothing;
  // If the opener cannot open the file, the user is told where it was saved and the result is
  // SavedOnly.
  if (opener.openLocalFile(path)) return UpdateCommandResult::HandedOver;
  messages.ask({0, "The update was saved at: " + path.toStdString(), app::IconKind::Information, app::Buttons::Ok});
  return UpdateCommandResult::SavedOnly;
}

}  // namespace qm::ui
