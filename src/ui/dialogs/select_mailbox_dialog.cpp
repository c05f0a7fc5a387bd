/*
 * Lets the user choose an OST or PST file and scans it in two stages: a layout probe run modally
 * through DetectLayoutDialog, then a traverse job on the JobRunner whose events drive two bars and
 * the host's log. run() shows the dialog, starting at once when auto-start applies, and returns
 * m_result. traverseFinished fills that result: Opened with the session and store kind when the
 * traverse completes, NoIndex otherwise. m_running, m_asking, m_stopConfirmed and m_closeAfterStop
 * track the running job and its stop question. Escape, the close box and Start-as-Stop all go
 * through askToStop.
 */
#include "ui/dialogs/select_mailbox_dialog.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <climits>
#include <system_error>

#include "app/help_topic.h"
#include "app/run_log.h"
#include "app/services.h"
#include "app/store_jobs.h"
#include "ui/dialogs/detect_layout_dialog.h"
#include "ui/views/view_icons.h"

namespace qm::ui {

namespace {
// The idle text of both the status and the stage labels; setIdle and a confirmed stop restore it.
const QString kStatus = QStringLiteral("Status :");
}

// Only the extension is checked, in any letter case; whether the file exists is not.
bool isStoreFilePath(const QString& path) {
  return path.endsWith(QStringLiteral(".ost"), Qt::CaseInsensitive) ||
         path.endsWith(QStringLiteral(".pst"), Qt::CaseInsensitive);
}

SelectMailboxJobs SelectMailboxJobs::standard() {
  SelectMailboxJobs j;
  j.probe = [](const std::filesystem::path& p) { return makeProbeJob(p); };
  j.probeResult = &probeResultOf;
  j.traverse = [](const std::filesystem::path& p, jobs::OpenOptions o) {
    return std::make_unique<app::TraverseJob>(p, o);
  };
  // The cast holds only for jobs built by `traverse` above.
  j.traverseResult = [](app::Job& job) {
    auto& t = static_cast<app::TraverseJob&>(job);
    return TraverseResult{t.outcome, t.session, t.reason};
  };
  return j;
}

SelectMailboxDialog::SelectMailboxDialog(app::JobRunner& runner, app::MessageService& messages, SelectMailboxHost& host,
                                         const SelectMailboxRequest& request, SelectMailboxJobs jobs,
                                         std::uint32_t legacyCodePage, QWidget* parent)
    : QDialog(parent),
      m_runner(runner),
      m_messages(messages),
      m_host(host),
      m_jobs(std::move(jobs)),
      m_codePage(legacyCodePage) {
  setObjectName(QStringLiteral("selectMailboxDialog"));
  setWindowTitle(QStringLiteral("Select Outlook Mailbox"));
  // The previous path also serves as the folder the file picker starts from.
  m_storeFolder = request.previousPath;
  filePicker = [](QWidget* p, const QString& start) {
    return QFileDialog::getOpenFileName(p, QStringLiteral("Select Outlook File"), start,
                                        QStringLiteral("Outlook Files (*.ost *.OST *.pst *.PST)"));
  };

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("Select Outlook Mailbox (OST) :"), this), 0, 0);
  m_pathEdit = new QLineEdit(this);
  m_pathEdit->setObjectName(QStringLiteral("pathEdit"));
  m_pathEdit->setReadOnly(true);
  grid->addWidget(m_pathEdit, 1, 0);
  auto* buttons = new QVBoxLayout;
  m_selectFile = new QPushButton(QStringLiteral("Select Outlook File"), this);
  m_selectFile->setObjectName(QStringLiteral("selectFileButton"));
  m_selectFile->setToolTip(QStringLiteral("Select Outlook File"));
  m_findFile = new QPushButton(QStringLiteral("Find Outlook File"), this);
  m_findFile->setObjectName(QStringLiteral("findFileButton"));
  m_findFile->setToolTip(QStringLiteral("Find Outlook File"));
  // Stays hidden until setFindMailboxHandler supplies a handler.
  m_findFile->hide();
  m_start = new QPushButton(viewIcon(QStringLiteral("media-playback-start")), QStringLiteral("Scan Now"), this);
  m_start->setObjectName(QStringLiteral("startButton"));
  m_start->setToolTip(QStringLiteral("Scan Now or Stop Conversion"));
  m_start->setMinimumHeight(48);
  // Start stays disabled until a path with a store extension is set.
  m_start->setEnabled(false);
  m_start->setDefault(true);
  buttons->addWidget(m_selectFile);
  buttons->addWidget(m_findFile);
  buttons->addWidget(m_start);
  buttons->addStretch();
  grid->addLayout(buttons, 1, 1, 5, 1);

  m_status = new QLabel(kStatus, this);
  m_status->setObjectName(QStringLiteral("statusLine"));
  m_fileBar = new QProgressBar(this);
  m_fileBar->setObjectName(QStringLiteral("fileBar"));
  m_fileBar->setTextVisible(false);
  m_fileBar->setValue(0);
  m_stage = new QLabel(kStatus, this);
  m_stage->setObjectName(QStringLiteral("stageLabel"));
  m_stageBar = new QProgressBar(this);
  m_stageBar->setObjectName(QStringLiteral("stageBar"));
  m_stageBar->setTextVisible(false);
  m_stageBar->setValue(0);
  grid->addWidget(m_status, 2, 0);
  grid->addWidget(m_fileBar, 3, 0);
  grid->addWidget(m_stage, 4, 0);
  grid->addWidget(m_stageBar, 5, 0);

  m_instructionTitle = new QLabel(this);
  m_instructionTitle->setObjectName(QStringLiteral("instructionTitle"));
  QFont bold = m_instructionTitle->font();
  bold.setBold(true);
  m_instructionTitle->setFont(bold);
  m_instruction1 = new QLabel(this);
  m_instruction1->setObjectName(QStringLiteral("instruction1"));
  m_instruction2 = new QLabel(this);
  m_instruction2->setObjectName(QStringLiteral("instruction2"));
  auto* link = new LinkLabel(QStringLiteral("import"), this);
  link->setObjectName(QStringLiteral("importLink"));
  connect(link, &LinkLabel::clicked, this, [this] { showHelpTopic(this, 115); });
  m_importLink = link;
  auto* panel = new QVBoxLayout;
  panel->addWidget(m_instructionTitle);
  panel->addWidget(m_instruction1);
  auto* linkRow = new QHBoxLayout;
  linkRow->setSpacing(0);
  linkRow->addWidget(new QLabel(QStringLiteral("1. Once conversion is complete, you can "), this));
  linkRow->addWidget(link);
  linkRow->addWidget(new QLabel(QStringLiteral("  the converted file in your MS Outlook."), this));
  linkRow->addStretch();
  auto* linkBox = new QWidget(this);
  linkBox->setObjectName(QStringLiteral("importRow"));
  linkBox->setLayout(linkRow);
  linkRow->setContentsMargins(0, 0, 0, 0);
  panel->addWidget(linkBox);
  panel->addWidget(m_instruction2);
  grid->addLayout(panel, 6, 0, 1, 2);
  grid->setColumnStretch(0, 1);
  setInstructions(false);

  connect(m_selectFile, &QPushButton::clicked, this, [this] {
    // The picker starts where browseStartFolder points for OpenStore, falling back on
    // m_storeFolder; an empty result means the picker was cancelled.
    const QString picked = filePicker(this, browseStartFolder(FolderPurpose::OpenStore, QString(), m_storeFolder));
    if (picked.isEmpty()) return;
    // The folder is remembered before the path is checked, so a file that setSourceFile then
    // refuses still sets the next start folder.
    rememberFolder(FolderPurpose::OpenStore, picked.toStdString());
    setSourceFile(picked.toStdString());
  });
  connect(m_findFile, &QPushButton::clicked, this, [this] {
    if (!m_findHandler) return;
    // A handler that finds nothing leaves the path unchanged; focus moves to Start either way.
    if (const auto found = m_findHandler()) setSourceFile(*found);
    m_start->setFocus();
  });
  connect(m_start, &QPushButton::clicked, this, [this] {
    // While a scan runs, Start is the Stop button, and it asks before stopping without closing the
    // dialog.
    if (m_running)
      askToStop(false);
    else
      start();
  });

  if (!request.previousPath.empty()) {
    m_path = request.previousPath;
    m_pathEdit->setText(QString::fromStdString(m_path.string()));
    // A prefilled path enables Start only if its extension is .ost or .pst.
    m_start->setEnabled(isStoreFilePath(m_pathEdit->text()));
  }
  // Auto-start needs a previous path: without one there is nothing to scan.
  m_autoStart = request.autoStartAdvanceScan && !request.previousPath.empty();
  resize(qMax(sizeHint().width(), 720), sizeHint().height());
}

void SelectMailboxDialog::setInstructions(bool running) {
  if (!running) {
    m_instructionTitle->setText(
        QStringLiteral("To convert an Outlook mailbox (OST), follow the steps mentioned below :"));
    m_instruction1->setText(
        QStringLiteral("1. Select Outlook mailbox by clicking 'Select Outlook File' button or search the file by "
                       "clicking\n     'Find Outlook File' button."));
    m_instruction2->setText(
        QStringLiteral("2. Click 'Scan Now' button to initiate conversion process. It may take several seconds to "
                       "few hours to\n     convert a mailbox, depending on size of file."));
    m_instruction1->show();
    m_instruction2->show();
    // While idle, the row holding the "import" link is hidden.
    m_importLink->parentWidget()->hide();
  } else {
    // While it runs: the note, its first line holding the "import" link.
    m_instructionTitle->setText(QStringLiteral("Please Note :"));
    m_instruction1->hide();
    m_instruction2->setText(QStringLiteral(
        "2. If your contacts are in *.pab (Personal Address Book) then you have to import them manually."));
    m_instruction2->show();
    m_importLink->parentWidget()->show();
  }
}

void SelectMailboxDialog::setSourceFile(const std::filesystem::path& path) {
  const QString text = QString::fromStdString(path.string());
  // A path without a store extension, or any path while a scan runs, is ignored and the current
  // path stays.
  if (!isStoreFilePath(text) || m_running) return;
  m_path = path;
  m_pathEdit->setText(text);
  m_start->setEnabled(true);
  m_start->setFocus();
}

void SelectMailboxDialog::setFindMailboxHandler(std::function<std::optional<std::filesystem::path>()> handler) {
  m_findHandler = std::move(handler);
  // An empty handler hides Find again.
  m_findFile->setVisible(static_cast<bool>(m_findHandler));
}

SelectMailboxResult SelectMailboxDialog::run() {
  // A zero-delay timer lets start() run inside exec()'s event loop, after the dialog is shown.
  if (m_autoStart) QTimer::singleShot(0, this, &SelectMailboxDialog::start);
  exec();
  return m_result;
}

void SelectMailboxDialog::writeLogHeader() {
  std::error_code ec;
  const auto size = std::filesystem::file_size(m_path, ec);
  // If the file size cannot be read, no header is written; the scan still goes ahead.
  if (ec) return;
  // Each row's label in Item Type, its value in Description.
  app::RunLog header;
  header.addHeaderRows(QString::fromStdString(m_path.string()), app::formatFileSize(size), app::scanTimeText());
  for (const app::LogRow& row : header.rows()) m_host.addLogEntry(row);
}

// `startEnabled` is false after an invalid file, so Start waits until another file is chosen.
void SelectMailboxDialog::setIdle(bool startEnabled) {
  m_start->setText(QStringLiteral("Scan Now"));
  m_start->setIcon(viewIcon(QStringLiteral("media-playback-start")));
  m_start->setEnabled(startEnabled);
  m_selectFile->setEnabled(true);
  m_findFile->setEnabled(true);
  m_status->setText(kStatus);
  m_stage->setText(kStatus);
  m_fileBar->setValue(0);
  m_stageBar->setValue(0);
  setInstructions(false);
}

void SelectMailboxDialog::start() {
  // Guards against a second start and against starting with no path.
  if (m_running || m_path.empty()) return;
  // A Start the user presses sweeps; the Advance Scan start walks the B-tree.
  m_advance = m_autoStart;
  m_result = {};
  m_stopConfirmed = false;
  // The host is reset before writeLogHeader, so the header rows come first in the new log.
  m_host.resetScanState();
  m_host.showFirstPage();
  writeLogHeader();
  setInstructions(true);
  // Set before the probe and cleared again if the probe fails, so closeEvent knows whether a
  // traverse has run.
  m_traverseRan = true;
  m_start->setText(QStringLiteral("Stop"));
  m_start->setIcon(viewIcon(QStringLiteral("process-stop")));
  // Start stays disabled while detect.run() probes the file, and is enabled again only once the
  // probe reports Opened.
  m_start->setEnabled(false);
  m_selectFile->setEnabled(false);
  m_stage->setText(QStringLiteral("Overall Scanning Progress"));

  DetectLayoutDialog detect(m_runner, m_messages, m_jobs.probe(m_path), m_jobs.probeResult, this);
  const jobs::ProbeResult probe = detect.run();
  if (probe.status != jobs::OpenStatus::Opened) {
    m_traverseRan = false;
    // A stop by the user, or a cancelled probe, returns to idle with Start enabled and shows no
    // message.
    if (detect.stoppedByUser() || probe.status == jobs::OpenStatus::Cancelled) {
      setIdle(true);
      return;
    }
    // An I/O error shows 114 first; message 128 follows for every failed probe that was not
    // stopped or cancelled.
    if (probe.status == jobs::OpenStatus::IoError)
      askUser(m_messages, 114, QStringLiteral("Error in opening file."), app::IconKind::Information, app::Buttons::Ok);
    askUser(m_messages, 128, QStringLiteral("Not a valid OST file."), app::IconKind::Error, app::Buttons::Ok);
    setIdle(false);  // Start waits for another file
    return;
  }

  m_findFile->setEnabled(false);
  m_start->setEnabled(true);
  m_status->setText(QStringLiteral("Scanning File (It may take some time to scan a file)"));
  // The Advance Scan start walks the B-tree, a Start the user presses sweeps; the legacy code page
  // goes with either.
  jobs::OpenOptions options{m_advance ? jobs::IndexKind::BTree : jobs::IndexKind::Sweep, m_codePage};
  auto job = m_jobs.traverse(m_path, options);
  job->onEvents = [this](const app::ReportBatch& batch) {
    for (const auto& e : batch) {
      if (const auto* p = std::get_if<app::event::ProgressStep>(&e)) {
        // Index-phase steps move the file bar; steps of every other phase move the stage bar.
        QProgressBar* bar = p->phase == jobs::Phase::Index ? m_fileBar : m_stageBar;
        const int total = static_cast<int>(std::min<std::uint64_t>(p->total, INT_MAX));
        bar->setRange(0, total > 0 ? total : 100);
        // The range is clamped to INT_MAX, and a total of 0 becomes 0..100; done is capped at the
        // maximum, so a total of 0 with 250 done shows 100 of 100.
        bar->setValue(static_cast<int>(std::min<std::uint64_t>(p->done, static_cast<std::uint64_t>(bar->maximum()))));
      } else if (const auto* row = std::get_if<app::event::LogRow>(&e)) {
        m_host.addLogRow(row->text);
      }
    }
  };
  job->onFinished = [this](app::Job& j) { traverseFinished(j); };
  // Set before the job starts, so a Stop or close from here on goes through askToStop.
  m_running = true;
  m_jobId = m_runner.start(std::move(job));
}

void SelectMailboxDialog::askToStop(bool thenClose) {
  if (!m_running) return;
  // Only one stop question is open at a time; a second Stop or close while it is open does
  // nothing.
  if (m_asking) return;
  m_asking = true;
  m_messages.askFor(m_jobId, {135, stopQuestionText().toStdString(), app::IconKind::Question, app::Buttons::YesNo},
                    [this, thenClose](app::Answer answer) {
                      m_asking = false;
                      // If the answer is not Yes, the scan goes on and nothing changes.
                      if (answer != app::Answer::Yes) return;
                      // Confirmed: the traverse ends cancelled, whatever it
                      // manages before it sees the stop.
                      m_stopConfirmed = true;
                      // Set when the question came from the close box or Escape: the dialog then
                      // closes once the traverse has ended.
                      if (thenClose) m_closeAfterStop = true;
                      app::RunLog abort;
                      abort.addAbortRow(app::currentTimeText());
                      m_host.addLogEntry(abort.rows().front());
                      m_start->setText(QStringLiteral("Scan Now"));
                      m_start->setIcon(viewIcon(QStringLiteral("media-playback-start")));
                      // Start stays disabled until traverseFinished calls setIdle(true).
                      m_start->setEnabled(false);
                      m_status->setText(kStatus);
                      m_stage->setText(kStatus);
                      setInstructions(false);
                      // If the job ended while the question was open, there is nothing left to
                      // stop, and the dialog closes only when the question came from closing.
                      if (m_running)
                        m_runner.stop(m_jobId);
                      else if (m_closeAfterStop)
                        done(QDialog::Rejected);
                    });
}

void SelectMailboxDialog::traverseFinished(app::Job& job) {
  // Cleared first, so that closeEvent and askToStop see that no job is running.
  m_running = false;
  TraverseResult r = m_jobs.traverseResult(job);
  // A confirmed stop counts as cancelled even when the job reports Completed.
  const bool cancelled = m_stopConfirmed || r.outcome == app::JobOutcome::Stopped;
  if (cancelled) {
    // The index is dropped; Start again on the same file.
    m_result = {};
    // Keeps the path, so Start can run again on the same file; the dialog stays open unless the
    // stop came from closing.
    m_result.kind = SelectMailboxResult::Kind::NoIndex;
    m_result.sourcePath = m_path;
    setIdle(true);
    if (m_closeAfterStop) done(QDialog::Rejected);
    return;
  }
  m_result.sourcePath = m_path;
  m_result.advanceScan = m_advance;
  // Completed without a session still ends as NoIndex and is rejected.
  if (r.outcome == app::JobOutcome::Completed && r.session) {
    m_result.kind = SelectMailboxResult::Kind::Opened;
    // An ANSI layout maps to Ansi32; every other layout maps to Unicode64.
    m_result.storeKind =
        r.session->layout() == store::LayoutKind::Ansi ? jobs::StoreKind::Ansi32 : jobs::StoreKind::Unicode64;
    m_result.session = std::move(r.session);
    done(QDialog::Accepted);
  } else {
    m_result.kind = SelectMailboxResult::Kind::NoIndex;
    done(QDialog::Rejected);
  }
}

void SelectMailboxDialog::closeEvent(QCloseEvent* event) {
  if (!m_running) {
    // A close after a traverse has run, when the result is still NotStarted, is reported as
    // NoIndex.
    if (m_result.kind == SelectMailboxResult::Kind::NotStarted && m_traverseRan)
      m_result.kind = SelectMailboxResult::Kind::NoIndex;
    QDialog::closeEvent(event);
    return;
  }
  // The close is refused while the job runs; askToStop(true) closes the dialog after a confirmed
  // stop ends the traverse.
  event->ignore();
  askToStop(true);
}

void SelectMailboxDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_F1:
      // F1 opens help topic 127 instead of being handled by the base class.
      showHelpTopic(this, 127);
      event->accept();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // "Scan Now" is the default button: Enter starts the scan once a file
      // is chosen, and never stops a running one.
      event->accept();
      if (!m_running && m_start->isEnabled()) m_start->click();
      return;
    case Qt::Key_Escape:
      // As the close box: closes, or asks to stop a running scan first.
      event->accept();
      close();
      return;
    case Qt::Key_Space:
      // Space is swallowed, so it cannot press whichever button has focus.
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

}  // namespace qm::ui
