#include "ui/frame/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <ctime>
#include <system_error>

#include "app/application.h"
#include "app/help_topic.h"
#include "app/job_runner.h"
#include "app/run_log.h"
#include "app/run_temp_dir.h"
#include "app/scan_log.h"
#include "app/services.h"
#include "app/store_jobs.h"
#include "app/update/desktop_opener.h"
#include "base/file_time.h"
#include "preview/loaders.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/dialog_common.h"
#include "ui/dialogs/update_wizard.h"
#include "ui/frame/dialog_placement.h"
#include "ui/frame/month_calendar.h"
#include "ui/frame/navigation_pane.h"
#include "ui/frame/ribbon.h"
#include "ui/frame/run_log_dialog.h"
#include "ui/views/empty_state.h"
#include "ui/views/preview_popup.h"
#include "ui/views/view_icons.h"
#include "ui/views/window_themes.h"

namespace qm::ui {

namespace {

using store::ItemClassCode;

const char* const kStopText =
    "Do you want to stop the current process?\n\nThis process cannot be resumed from current state and has to be "
    "restarted.";
const char* const kStopBeforeExitText =
    "You need to first stop currently running process before exiting application. \n\n Do you want to stop the "
    "current process?";
const char* const kExitText = "Do you want to exit?";
const char* const kAdvanceScanText =
    "'Advance Scan' uses a different scanning procedure and works in approximately 5% of cases. \n\nDo you want to "
    "scan selected OST file using 'Advance Scan'?";

app::UserMessage question(int id, const char* text) { return {id, text, app::IconKind::Question, app::Buttons::YesNo}; }

// The navigation pane's page of a folder kind, and its central page.
int navPageOf(FolderKind kind) {
  switch (kind) {
    case FolderKind::Calendar:
      return MainWindow::NavCalendar;
    case FolderKind::Contacts:
      return MainWindow::NavContacts;
    case FolderKind::Tasks:
      return MainWindow::NavTasks;
    case FolderKind::Notes:
      return MainWindow::NavNotes;
    case FolderKind::Journal:
      return MainWindow::NavJournal;
    case FolderKind::Mail:
      break;
  }
  return MainWindow::NavMail;
}

FolderKind kindOfNavPage(int nav) {
  switch (nav) {
    case MainWindow::NavCalendar:
      return FolderKind::Calendar;
    case MainWindow::NavContacts:
      return FolderKind::Contacts;
    case MainWindow::NavTasks:
      return FolderKind::Tasks;
    case MainWindow::NavNotes:
      return FolderKind::Notes;
    case MainWindow::NavJournal:
      return FolderKind::Journal;
    default:
      return FolderKind::Mail;
  }
}

// Index into FrameState::itemCounts: mails, contacts and lists,
// appointments, tasks, journal entries, notes.
int countSlotOf(ItemClassCode code) {
  switch (code) {
    case ItemClassCode::Mail:
      return 0;
    case ItemClassCode::Contact:
    case ItemClassCode::DistList:
      return 1;
    case ItemClassCode::Appointment:
      return 2;
    case ItemClassCode::Task:
      return 3;
    case ItemClassCode::Journal:
      return 4;
    case ItemClassCode::StickyNote:
      return 5;
    default:
      return -1;
  }
}

static_assert(int(MainWindow::NavCount) == int(NavigationPane::PageCount), "one navigation page per button");

// The count slot each navigation page shows.
constexpr std::array<int, MainWindow::NavCount> kNavCountSlot{0, 2, 1, 3, 5, 4};

QString summaryOf(const jobs::ItemRow& row) {
  QString text = QString::fromStdString(std::string(store::itemClassName(row.classCode)));
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  text += QStringLiteral("\n\n%1").arg(QString::fromStdString(row.subject));
  if (!row.messageClass.empty()) text += QStringLiteral("\nClass: %1").arg(QString::fromStdString(row.messageClass));
  return text;
}

// A preview with no header field, body or attachment: the item's summary says more.
bool isBlank(const preview::MailPreview& mail) {
  return mail.subject.empty() && mail.from.empty() && mail.to.empty() && mail.cc.empty() && mail.body.content.empty() &&
         mail.attachments.empty();
}

}  // namespace

MainWindow::MainWindow(app::Application& app, app::MessageService& messages, QWidget* parent)
    : QMainWindow(parent), m_app(app), m_messages(messages) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("Quillmark"));
  m_readingPaneRight = app.settings().view.mailView == 1;

  buildRibbon();
  buildPages();
  buildNavigation();
  buildStatusBar();
  // A first start follows the desktop's light or dark preference.
  applyTheme(app.settings().view.themeChosen ? app.settings().view.theme : desktopTheme());
  switchPage(ScanPage);
  updateEnables();
  DialogPlacement::install(this);
}

MainWindow::~MainWindow() = default;

// --- Building ---------------------------------------------------------------

void MainWindow::buildRibbon() {
  m_commands = std::make_unique<Ribbon>(*this, m_app.calendarOptions().viewType);
  m_ribbon = m_commands->tabs();
  auto* area = new QWidget(this);
  area->setObjectName(QStringLiteral("ribbonArea"));
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(m_ribbon);
  setMenuWidget(area);
}

QAction* MainWindow::command(const QString& id) const { return m_commands->action(id); }

void MainWindow::chooseCalendarMode(int mode) { m_app.calendarOptions().viewType = mode; }

void MainWindow::buildPages() {
  m_pages = new QStackedWidget(this);
  m_pages->setObjectName(QStringLiteral("pages"));
  // Each page's slot stays empty until its view is plugged in.
  m_pages->addWidget(new QWidget(m_pages));

  m_mailSplitter = new QSplitter(m_readingPaneRight ? Qt::Horizontal : Qt::Vertical, m_pages);
  m_mailSplitter->setObjectName(QStringLiteral("mailSplitter"));
  m_mailSplitter->setHandleWidth(5);
  m_mailSplitter->setChildrenCollapsible(false);
  m_mailSplitter->addWidget(new QWidget(m_mailSplitter));
  m_mailSplitter->addWidget(new QWidget(m_mailSplitter));
  // The list keeps a third, the reading pane two thirds, through resizes.
  m_mailSplitter->setStretchFactor(0, 1);
  m_mailSplitter->setStretchFactor(1, 2);
  m_mailSplitter->installEventFilter(this);
  m_pages->addWidget(m_mailSplitter);

  for (int page = CalendarPage; page < PageCount; ++page) m_pages->addWidget(new QWidget(m_pages));
  setCentralWidget(m_pages);
}

void MainWindow::buildNavigation() {
  m_nav = new NavigationPane(m_folders, m_app.calendarOptions().firstDayOfWeek, this);
  QTreeView* tree = m_nav->tree();
  tree->viewport()->installEventFilter(this);
  tree->installEventFilter(this);
  new EmptyState(tree, QString::fromLatin1(kNoMailboxText));
  connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { folderChosen(current); });
  connect(m_nav, &NavigationPane::folderClicked, this, [this](std::uint64_t id) { showFolder(id); });
  connect(m_nav, &NavigationPane::pageClicked, this, [this](int nav) {
    if (!activateNavigationPage(nav)) m_nav->showPage(m_nav->currentPage());
  });
  addDockWidget(Qt::LeftDockWidgetArea, m_nav);
  resizeDocks({m_nav}, {m_nav->preferredWidth()}, Qt::Horizontal);
}

void MainWindow::buildStatusBar() {
  statusBar()->setObjectName(QStringLiteral("statusBar"));
  m_statusText = new QLabel(statusBar());
  m_statusText->setObjectName(QStringLiteral("statusText"));
  m_statusText->setMinimumWidth(m_statusText->fontMetrics().horizontalAdvance(
      QStringLiteral("Repairing Mails of Folder: Top of Information Folder")));
  m_progress = new QProgressBar(statusBar());
  m_progress->setObjectName(QStringLiteral("scanProgress"));
  m_progress->setRange(0, 100);
  m_progress->setFixedWidth(300);
  m_progress->setTextVisible(false);
  m_stopButton = new QToolButton(statusBar());
  m_stopButton->setObjectName(QStringLiteral("stopButton"));
  m_stopButton->setText(QStringLiteral("Stop"));
  m_stopButton->setIcon(viewIcon(QStringLiteral("process-stop")));
  m_stopButton->setIconSize(QSize(kListIconSize, kListIconSize));
  m_stopButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  connect(m_stopButton, &QToolButton::clicked, this, &MainWindow::stop);
  m_saveButton = new QToolButton(statusBar());
  m_saveButton->setObjectName(QStringLiteral("statusSaveButton"));
  m_saveButton->setDefaultAction(command(QStringLiteral("saveAction")));
  m_saveButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_saveButton->setIconSize(QSize(kListIconSize, kListIconSize));
  statusBar()->addWidget(m_statusText, 1);
  statusBar()->addWidget(m_progress);
  statusBar()->addWidget(m_stopButton);
  statusBar()->addPermanentWidget(m_saveButton);
  resetStatusBar();
  m_saveButton->hide();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  sizeMailSplitter(false);
}

// The folder pane's width is given once the window is wide enough for it (it
// starts small and is sized by the desktop after it shows); after that the
// user's width stays.
void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  fitFolderPane();
  if (m_folderPaneSized || !m_nav || width() < 3 * m_nav->preferredWidth()) return;
  if (property("layoutRestored").toBool()) {
    // The layout was restored while the window still had its first, smaller
    // size, which narrowed the panes: once the window has its own size, the
    // widths the user left are put back.
    m_folderPaneSized = true;
    QTimer::singleShot(0, this, [this] { restoreState(m_app.settings().windowState); });
    return;
  }
  m_folderPaneSized = true;
  QTimer::singleShot(0, this, [this] { resizeDocks({m_nav}, {m_nav->preferredWidth()}, Qt::Horizontal); });
}

// A dock keeps the width it was squeezed to: as the window widens, the
// folder pane takes back the width that shows the usual names with their
// counts, as far as the pages keep their room.  A wider pane stays as it is.
void MainWindow::fitFolderPane() {
  if (!m_nav || !m_nav->isVisible()) return;
  const int wanted = std::clamp(width() - kPagesLeastWidth, m_nav->minimumWidth(), m_nav->preferredWidth());
  if (m_nav->width() >= wanted) return;
  QTimer::singleShot(0, this, [this] {
    const int now = std::clamp(width() - kPagesLeastWidth, m_nav->minimumWidth(), m_nav->preferredWidth());
    if (m_nav->width() < now) resizeDocks({m_nav}, {now}, Qt::Horizontal);
  });
}

// The list takes a third of the splitter, the reading pane the rest; the
// stretch factors keep that share through resizes.
void MainWindow::sizeMailSplitter(bool force) {
  if (m_splitterSized && !force) return;
  const bool right = m_mailSplitter->orientation() == Qt::Horizontal;
  const int total = right ? m_mailSplitter->width() : m_mailSplitter->height();
  if (total < 30 || !m_mailSplitter->isVisible()) {  // not laid out yet: sized when shown
    m_splitterSized = false;
    return;
  }
  m_splitterSized = true;
  m_mailSplitter->setSizes({total / 3, total - total / 3});
}

// The reading pane goes on the right when the user chose it and the list's
// columns and a readable pane both fit side by side; a narrower window shows
// it below the list, and on the right again once wide enough. While on the
// right the pane keeps its least width, so the handle cannot starve it (the
// list keeps its own); that least is below the width it needs to go there.
// The splitter asks the window for no more than it needs with the pane
// below, so the pane's least width beside the list never holds the window
// wider: a window made narrower in one step (a tiling window manager, a
// snap to half the screen) gets its width and the pane moves below.
void MainWindow::placeReadingPane() {
  QWidget* list = m_mailSplitter->widget(0);
  QWidget* pane = m_mailSplitter->widget(1);
  if (!list || !pane) return;
  const int listLeast = std::max(list->minimumWidth(), list->minimumSizeHint().width());
  const int needed = listLeast + m_mailSplitter->handleWidth() + kReadingPaneRightWidth;
  const bool right = m_readingPaneRight && m_mailSplitter->width() >= needed;
  const Qt::Orientation wanted = right ? Qt::Horizontal : Qt::Vertical;
  pane->setMinimumWidth(right ? kReadingPaneLeastWidth : 0);
  m_mailSplitter->setMinimumWidth(std::max({listLeast, pane->minimumSizeHint().width(), 1}));
  if (m_mailSplitter->orientation() == wanted) return;
  m_mailSplitter->setOrientation(wanted);
  sizeMailSplitter(true);
}

// --- Plug-ins -----------------------------------------------------------------

void MainWindow::setSourceDialogs(SourceDialogs* dialogs) { m_sourceDialogs = dialogs; }
void MainWindow::setSaveDialogs(SaveDialogs* dialogs) { m_saveDialogs = dialogs; }
void MainWindow::setSearchDialogs(SearchDialogs* dialogs) { m_searchDialogs = dialogs; }

bool MainWindow::partsPlugged() const {
  return m_sourceDialogs && m_saveDialogs && m_searchDialogs && m_scanList && m_mailList && m_readingPane &&
         std::all_of(m_folderPages.begin() + CalendarPage, m_folderPages.end(), [](FolderPage* p) { return p; });
}

void MainWindow::setScanListPage(ScanListPage* page) {
  if (!page) return;
  QWidget* old = m_pages->widget(ScanPage);
  m_pages->removeWidget(old);
  if (!m_scanList) old->deleteLater();
  m_pages->insertWidget(ScanPage, page->widget());
  m_scanList = page;
  m_scanList->rowActivated = nullptr;
}

// The splitter's two slots are replaced in place: an insert would leave the
// slot's stand-in in the splitter (an empty third pane) until it is deleted.
void MainWindow::setMailListPage(ScanListPage* page) {
  if (!page) return;
  QWidget* old = m_mailSplitter->replaceWidget(0, page->widget());
  if (old && !m_mailList) old->deleteLater();
  m_mailList = page;
  m_mailList->rowActivated = [this](const jobs::ItemRow& row) { rowActivated(row); };
  placeReadingPane();
}

void MainWindow::setReadingPane(ReadingPaneSink* sink, QWidget* widget) {
  if (!sink || !widget) return;
  QWidget* old = m_mailSplitter->replaceWidget(1, widget);
  if (old && !m_readingPane) old->deleteLater();
  m_readingPane = sink;
  placeReadingPane();
}

void MainWindow::setFolderPage(Page page, FolderPage* view) {
  if (page < CalendarPage || page >= PageCount || !view) return;
  QWidget* old = m_pages->widget(page);
  m_pages->removeWidget(old);
  if (!m_folderPages[static_cast<std::size_t>(page)]) old->deleteLater();
  m_pages->insertWidget(page, view->widget());
  m_folderPages[static_cast<std::size_t>(page)] = view;
}

// --- Scan -----------------------------------------------------------------------

void MainWindow::startup(const std::optional<QString>& file) {
  if (file) m_lastPath = file->toStdString();
  whenOnScreen([this] { selectMailbox(); });
}

// A maximised window gets its size from the window manager after the program
// has shown it; a dialog opened before that would be centred on the window's
// first, smaller place (the screen's top left).  The step waits for the
// window to be on screen, or a while when the desktop never shows it.
void MainWindow::whenOnScreen(std::function<void()> step) {
  QWindow* handle = windowHandle();
  if (!handle || !isVisible() || handle->isExposed()) {
    QTimer::singleShot(0, this, std::move(step));
    return;
  }
  m_onScreenStep = std::move(step);
  handle->installEventFilter(this);
  QTimer::singleShot(kOnScreenWaitMs, this, [this] { runOnScreenStep(); });
}

void MainWindow::runOnScreenStep() {
  if (windowHandle()) windowHandle()->removeEventFilter(this);
  if (!m_onScreenStep) return;
  auto step = std::move(m_onScreenStep);
  m_onScreenStep = nullptr;
  step();
}

void MainWindow::selectMailbox() { runSelect(false); }

void MainWindow::advanceScan() {
  if (!app::enablesFor(m_state).advanceScan) return;
  if (m_messages.ask(question(254, kAdvanceScanText)) != app::Answer::Yes) return;
  runSelect(true);
}

void MainWindow::runSelect(bool advance) {
  if (!app::enablesFor(m_state).selectMailbox) return;
  Q_ASSERT(partsPlugged());
  if (!partsPlugged()) return;
  SelectMailboxRequest request;
  request.previousPath = advance ? m_state.source.path : m_lastPath;
  request.autoStartAdvanceScan = advance;
  SelectMailboxResult result = m_sourceDialogs->selectMailbox(this, *this, request);
  switch (result.kind) {
    case SelectMailboxResult::Kind::NotStarted:
      return;
    case SelectMailboxResult::Kind::NoIndex:
      m_state.traverseRan = true;
      if (!result.sourcePath.empty()) m_lastPath = result.sourcePath;
      // A failed B-tree walk does not leave Advance Scan chosen.
      if (result.advanceScan || advance) m_state.source.advanceScan = false;
      m_messages.ask({113, "No record found.", app::IconKind::Error, app::Buttons::Ok});
      updateEnables();
      return;
    case SelectMailboxResult::Kind::Opened:
      if (!result.session) return;
      startScan(result);
      return;
  }
}

void MainWindow::startScan(SelectMailboxResult& result) {
  m_lastPath = result.sourcePath;
  // A save of the newly opened store starts in its own folder.
  m_lastDestination.clear();
  m_state.traverseRan = true;
  m_state.source.path = result.sourcePath;
  setOpenStore(result.sourcePath);
  m_state.source.kind = result.storeKind;
  m_state.source.advanceScan = result.advanceScan;
  m_state.source.session = std::move(result.session);
  // The state is set before the job starts: the job's first events find it.
  m_state.scanRunning = true;
  m_state.scanDone = false;
  m_folders.setInteractive(false);
  updateEnables();
  if (m_app.runLog().empty()) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(m_state.source.path, ec);
    m_app.runLog().addHeaderRows(QString::fromStdString(m_state.source.path.string()),
                                 app::formatByteSize(ec ? 0 : static_cast<std::int64_t>(size)), app::scanTimeText());
  }
  m_folders.reset(QString::fromStdString(m_state.source.path.string()));
  m_scan.clear();
  switchPage(ScanPage);
  auto job = std::make_unique<app::ScanJob>(*m_state.source.session);
  job->onEvents = [this](const app::ReportBatch& batch) { applyEvents(batch); };
  job->onFinished = [this](app::Job& finished) { scanEnded(static_cast<app::ScanJob&>(finished)); };
  m_scanJob = m_app.jobs().start(std::move(job));
}

void MainWindow::applyEvents(const app::ReportBatch& batch) {
  m_state.logRowCount += app::logScanEvents(m_app.runLog(), batch);
  auto flushRows = [this] {
    if (m_pendingRows.empty()) return;
    m_scanList->appendRows(m_pendingRows);
    m_pendingRows.clear();
  };
  for (const app::ReportEvent& event : batch) {
    if (const auto* root = std::get_if<app::event::TreeRoot>(&event)) {
      flushRows();
      const QString path = root->sourcePath.empty() ? QString::fromStdString(m_state.source.path.string())
                                                    : QString::fromStdString(root->sourcePath);
      m_folders.reset(path, root->ipmSubtree);
      m_scan.clear();
      m_nav->tree()->expand(m_folders.rootIndex());
    } else if (const auto* found = std::get_if<app::event::FolderFound>(&event)) {
      flushRows();
      const QModelIndex index = m_folders.addFolder(found->folder);
      m_scan.addFolder(found->folder);
      selectInTree(index);
    } else if (const auto* converting = std::get_if<app::event::ConvertingFolder>(&event)) {
      setStatusText(
          converting->name
              ? QStringLiteral("Converting Mails of Folder: %1").arg(QString::fromStdString(*converting->name))
              : QStringLiteral("Converting mails of folder: Lost&Found"));
    } else if (const auto* select = std::get_if<app::event::SelectFolder>(&event)) {
      flushRows();
      selectInTree(m_folders.indexOf(select->folderId));
    } else if (std::holds_alternative<app::event::ClearScanList>(event)) {
      m_pendingRows.clear();
      m_scanList->clearRows();
    } else if (const auto* listed = std::get_if<app::event::ItemListed>(&event)) {
      m_pendingRows.push_back(listed->row);
      itemListed(*listed);
    } else if (const auto* notice = std::get_if<app::event::Notice>(&event)) {
      setStatusText(QString::fromStdString(notice->text));
    }
  }
  flushRows();
}

void MainWindow::itemListed(const app::event::ItemListed& listed) {
  const jobs::ItemRow& row = listed.row;
  if (const ScanFolderEntry* placed = m_scan.place(row, listed.record)) m_folders.setCount(placed->id, placed->count);
  const int slot = countSlotOf(row.classCode);
  if (slot >= 0) {
    ++m_state.itemCounts[static_cast<std::size_t>(slot)];
    std::uint64_t sum = 0;
    for (std::uint64_t c : m_state.itemCounts) sum += c;
    if (sum % 500 == 0) updateCaptions();
  }
  // The progress bar moves one step per 500 items and starts again every 50,000.
  if (m_state.progressCount < 5) {
    m_progress->show();
    m_stopButton->show();
  }
  ++m_state.progressCount;
  if (m_state.progressCount / 500 == 100) {
    m_progress->setValue(0);
    m_state.progressCount = 0;
  }
  if (m_state.progressCount % 500 == 0) m_progress->setValue(static_cast<int>(m_state.progressCount / 500));
}

void MainWindow::scanEnded(app::ScanJob& job) {
  m_scanJob = 0;
  m_state.scanRunning = false;
  m_state.scanDone = true;
  m_addresses = job.addresses;
  app::logScanEnd(m_app.runLog(), job.outcome);
  resetStatusBar();
  updateCaptions();
  m_saveButton->show();
  if (m_state.exitRequested) {
    updateEnables();
    // Closed during the scan: the exit question comes now.
    QTimer::singleShot(0, this, &QWidget::close);
    return;
  }
  // Whatever the first folder shows, the pane now asks for an item.
  m_readingPane->setMailboxOpen(true);
  setTreeUsable();
  selectDefaultFolder();
  m_sourceDialogs->showScanNotice(this);
  showScanLosses(job.summary);
  updateEnables();
  Q_EMIT scanFinished();
}

// A scan that could not read everything says so after its notice: how many
// items were read only in part, how many could not be read at all, and how
// many losses concern the file as a whole (a file cut short shows no item
// at all when its index pages went with the missing part).
void MainWindow::showScanLosses(const jobs::ScanSummary& summary) {
  if (summary.recoveredInPart == 0 && summary.failedItems == 0 && summary.storeLosses == 0) return;
  std::string text = "Not every item of this file could be read in full:\n";
  if (summary.recoveredInPart > 0) {
    text += '\n';
    text += std::to_string(summary.recoveredInPart);
    text += summary.recoveredInPart == 1 ? " item was read only in part." : " items were read only in part.";
  }
  if (summary.failedItems > 0) {
    text += '\n';
    text += std::to_string(summary.failedItems);
    text +=
        summary.failedItems == 1 ? " item could not be read and is lost." : " items could not be read and are lost.";
  }
  if (summary.storeLosses > 0) {
    text += '\n';
    text += std::to_string(summary.storeLosses);
    text += summary.storeLosses == 1 ? " loss concerns the file as a whole." : " losses concern the file as a whole.";
  }
  text += "\n\nThe Log Report (View tab) names each of them.";
  m_messages.ask({0, text, app::IconKind::Warning, app::Buttons::Ok});
}

void MainWindow::showHelpTopics() {
  if (app::openHelpTopic(kGuideTopic)) return;
  m_messages.ask({0,
                  "The help page could not be opened:\n" + app::helpTopicUrl(kGuideTopic).toLocalFile().toStdString(),
                  app::IconKind::Warning, app::Buttons::Ok});
}

void MainWindow::showAbout() {
  ui::AboutInfo info;
  info.version = QString::fromUtf8(app::build::kVersion);
  info.dataFolder = app::Application::dataFolder();
  // Window-modal but not blocking: the window keeps handling its jobs' events.
  auto* about = new ui::AboutDialog(std::move(info), this);
  about->setAttribute(Qt::WA_DeleteOnClose);
  about->open();
}

void MainWindow::setUpdateWizard(const UpdateWizardSetup& setup, app::update::DesktopOpener* opener) {
  m_updateSetup = std::make_unique<UpdateWizardSetup>(setup);
  m_updateOpener = opener;
}

void MainWindow::updateWizard() {
  if (!app::enablesFor(m_state).selectMailbox || m_closing) return;
  const UpdateWizardSetup setup =
      m_updateSetup ? *m_updateSetup : UpdateWizardSetup::fromSettings(m_app.settings().update);
  app::update::SystemDesktopOpener system;
  app::update::DesktopOpener& opener = m_updateOpener ? *m_updateOpener : system;
  // The package's handler installs it once this program has ended.
  if (runUpdateWizard(this, setup, m_messages, opener) == UpdateCommandResult::HandedOver) exitNow();
}

void MainWindow::updateCaptions() {
  std::array<std::uint64_t, NavCount> counts{};
  for (int nav = 0; nav < NavCount; ++nav)
    counts[static_cast<std::size_t>(nav)] =
        m_state.itemCounts[static_cast<std::size_t>(kNavCountSlot[static_cast<std::size_t>(nav)])];
  m_nav->setCounts(counts);
}

int MainWindow::largeNavigationButtons() const { return m_nav->largeButtons(); }

void MainWindow::setNavigationButtonLimit(int limit) { m_nav->setButtonLimit(limit); }

QString MainWindow::navigationCaption(int navPage) const { return m_nav->caption(navPage); }

MonthCalendar* MainWindow::monthCalendar() const { return m_nav->monthCalendar(); }

QTreeView* MainWindow::folderTree() const { return m_nav->tree(); }

void MainWindow::resetStatusBar() {
  m_statusText->clear();
  m_progress->setValue(0);
  m_progress->hide();
  m_stopButton->hide();
}

void MainWindow::setStatusText(const QString& text) { m_statusText->setText(text); }

// --- Enables and busy state ----------------------------------------------------

bool MainWindow::jobRunning() const { return m_state.scanRunning || m_state.saveRunning || m_state.itemJobRunning; }
bool MainWindow::busy() const { return m_state.saveRunning || m_state.itemJobRunning || m_state.scanRunning; }

void MainWindow::updateEnables() {
  const app::CommandEnables e = app::enablesFor(m_state);
  auto set = [this](const char* name, bool on) { m_commands->setEnabled(name, on); };
  set("selectMailboxAction", e.selectMailbox);
  set("updateWizardAction", e.selectMailbox);
  set("saveAction", e.save);
  set("saveContactsCsvAction", e.save);
  set("logReportAction", e.logReport);
  set("findMessageAction", e.find);
  set("switchReadingPaneAction", e.readingPaneToggle);
  set("advanceScanAction", e.advanceScan);
  setTreeUsable();
}

void MainWindow::setTreeUsable() {
  const bool loaded = m_state.scanDone && !busy();
  m_folders.setInteractive(loaded);
  // Grey while an item or save job runs; a scan fills it live.
  const bool disabled = m_state.saveRunning || m_state.itemJobRunning;
  m_nav->tree()->setEnabled(!disabled);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (m_onScreenStep && watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed())
    QTimer::singleShot(0, this, [this] { runOnScreenStep(); });
  if (watched == m_mailSplitter && event->type() == QEvent::Resize) {
    placeReadingPane();
    sizeMailSplitter(false);
  }
  if (QTreeView* tree = m_nav ? m_nav->tree() : nullptr; tree && (watched == tree->viewport() || watched == tree)) {
    const bool loaded = m_state.scanDone && !busy();
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
        // Before a scan has completed and while a job runs the tree takes no
        // clicks or keys: it neither selects, expands nor checks.
        if (!loaded) return true;
        break;
      default:
        break;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// --- Browsing ----------------------------------------------------------------------

void MainWindow::selectInTree(const QModelIndex& index) {
  if (!index.isValid()) return;
  for (QModelIndex up = index; up.isValid(); up = up.parent()) m_nav->tree()->expand(up);
  if (m_nav->tree()->currentIndex() == index) {
    folderChosen(index);
    return;
  }
  m_nav->tree()->setCurrentIndex(index);
}

void MainWindow::selectDefaultFolder() {
  m_scanList->clearRows();
  const auto inbox = m_scan.inboxFolder();
  selectInTree(inbox ? m_folders.indexOf(*inbox) : m_folders.rootIndex());
}

void MainWindow::folderChosen(const QModelIndex& index) {
  if (!m_state.scanDone || busy()) return;
  m_treeDrivenSwitch = true;
  m_readingPane->clearItem();
  const auto id = m_folders.folderIdOf(index);
  if (!id) {
    showRoot();
    return;
  }
  // A calendar with appointments brings up the month calendar and its marks
  // in the navigation pane, from the tree too.
  const ScanFolderEntry* entry = m_scan.folder(*id);
  const bool calendar = entry && entry->kind == FolderKind::Calendar && !entry->records.empty();
  if (calendar) m_treeDrivenSwitch = false;
  showFolder(*id);
  if (calendar && currentPage() == CalendarPage) m_ribbon->setCurrentIndex(kCalendarTab);
}

void MainWindow::showRoot() {
  m_mailList->clearRows();
  switchPage(MailPage);
}

void MainWindow::showFolder(std::uint64_t folderId) {
  if (!m_state.scanDone || busy()) return;
  const ScanFolderEntry* entry = m_scan.folder(folderId);
  if (!entry) {
    showRoot();
    return;
  }
  // A typed folder that holds only items of other classes shows them as rows.
  if (entry->kind == FolderKind::Mail || (entry->records.empty() && !entry->rows.empty())) {
    m_mailList->setRows(entry->rows);
    switchPage(MailPage);
    m_mailList->selectFirstRow();
    return;
  }
  showTypedFolder(*entry);
}

void MainWindow::showTypedFolder(const ScanFolderEntry& entry) {
  const int nav = navPageOf(entry.kind);
  const int page = nav + 1;
  FolderPage* view = m_folderPages[static_cast<std::size_t>(page)];
  view->clear();
  if (entry.kind == FolderKind::Calendar) clearCalendarMarks();
  if (entry.records.empty()) return;
  // Shown from what the scan listed: the store is not read again here.
  if (entry.kind == FolderKind::Calendar) {
    std::vector<QDate> starts;
    for (const preview::ListedRecord& listed : entry.records) {
      const auto* appointment = std::get_if<preview::CalendarEntry>(&listed.details);
      if (!appointment || !appointment->start) continue;
      if (const auto seconds = usableUnixSeconds(*appointment->start))
        starts.push_back(QDateTime::fromSecsSinceEpoch(*seconds).date());
    }
    m_nav->monthCalendar()->setMarkedDates(starts);
  }
  view->showFolder(entry.name, entry.records);
  switchPage(page);
}

void MainWindow::clearCalendarMarks() {
  m_nav->monthCalendar()->clearMarks();
  m_nav->monthCalendar()->clearPicked();
}

void MainWindow::rowActivated(const jobs::ItemRow& row) {
  if (busy() || !m_state.scanDone) return;
  // Reports and items of no known class are read as mails are: the pane shows
  // the header fields they carry, as the found-mail popup does.
  const bool readAsMail = row.classCode == ItemClassCode::Mail || row.classCode == ItemClassCode::Other ||
                          row.classCode == ItemClassCode::None;
  if (!readAsMail) {
    // The summary the scan listed; an item with none names its kind.
    std::string summary = m_scan.rowSummary(row.nodeId);
    m_readingPane->showText(summary.empty() ? summaryOf(row).toStdString() : summary);
    return;
  }
  if (!m_state.source.session) return;
  m_readingPane->clearItem();
  std::filesystem::path temp;
  if (const app::RunTempDir* dir = m_app.tempDir(); dir && dir->valid()) {
    temp = dir->path();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(temp, ec)) std::filesystem::remove_all(entry, ec);
  }
  m_state.itemJobRunning = true;
  updateEnables();
  auto job = std::make_unique<app::PreviewItemJob>(*m_state.source.session, row.nodeId);
  job->onFinished = [this, temp](app::Job& finished) {
    m_previewJob = 0;
    m_state.itemJobRunning = false;
    updateEnables();
    auto& preview = static_cast<app::PreviewItemJob&>(finished);
    // A mail as the pane shows one; an item that reads as no mail, by its summary.
    const auto& item = preview.item;
    if (!item)
      m_readingPane->showText("The item could not be read.");
    else if (const auto* mail = item->preview ? std::get_if<preview::MailPreview>(&*item->preview) : nullptr;
             mail && !isBlank(*mail))
      m_readingPane->showPreview(*mail, temp);
    else
      m_readingPane->showText(item->summary);
    if (m_state.exitRequested) QTimer::singleShot(0, this, &QWidget::close);
  };
  m_previewJob = m_app.jobs().start(std::move(job));
}

int MainWindow::currentPage() const { return m_pages->currentIndex(); }
int MainWindow::navigationPage() const { return m_nav->currentPage(); }

void MainWindow::switchPage(int page) {
  if (page < 0 || page >= PageCount) return;
  // The tree shows beside the scan list and the mail list, the page's own
  // folder list beside the others; a switch a tree click caused leaves the
  // navigation pane as it is.
  if (!m_treeDrivenSwitch) m_nav->showPage(page <= MailPage ? NavMail : page - 1);
  // The month calendar needs the room of one large button.
  m_nav->setPageButtons(page == CalendarPage ? NavCount - 1 : NavCount);
  if (page == MailPage) placeReadingPane();
  if (page != CalendarPage) {
    const bool keepView = page == MailPage && m_ribbon->tabText(m_ribbon->currentIndex()) == QStringLiteral("View");
    if (!keepView) m_ribbon->setCurrentIndex(0);
  }
  m_pages->setCurrentIndex(page);
  if (page == MailPage) sizeMailSplitter(false);
  if (page >= CalendarPage) rebuildFolderLists();
  Q_EMIT pageShown(page);
}

void MainWindow::rebuildFolderLists() {
  for (int nav = NavCalendar; nav < NavCount; ++nav) {
    std::vector<NavigationPane::ListedFolder> folders;
    for (const ScanFolderEntry* entry : m_scan.foldersOfKind(kindOfNavPage(nav))) {
      QString text = QString::fromStdString(entry->name);
      if (entry->count > 0) text += QStringLiteral(" (%1)").arg(entry->count);
      folders.push_back({text, entry->id});
    }
    m_nav->setFolders(nav, folders);
  }
}

bool MainWindow::activateNavigationPage(int nav) {
  if (nav < 0 || nav >= NavCount) return false;
  // No page change during the scan or before data is loaded.
  if (m_state.scanRunning || !m_state.scanDone) return false;
  m_treeDrivenSwitch = false;
  m_nav->showPage(nav);
  if (nav == NavMail) {
    switchPage(MailPage);
    selectDefaultFolder();
    return true;
  }
  switchPage(nav + 1);
  if (nav == NavCalendar) m_ribbon->setCurrentIndex(kCalendarTab);
  const auto folders = m_scan.foldersOfKind(kindOfNavPage(nav));
  if (!folders.empty()) showFolder(folders.front()->id);
  return true;
}

// --- Saves -------------------------------------------------------------------------

std::uint64_t MainWindow::itemsToSave(const std::unordered_map<std::uint64_t, jobs::CheckState>& snapshot) const {
  std::uint64_t total = 0;
  for (const auto& entry : m_scan.folders()) {
    if (!snapshot.empty()) {
      const auto it = snapshot.find(entry->id);
      // A partly checked folder's own items are saved: they count.
      if (it == snapshot.end() || it->second == jobs::CheckState::Unchecked) continue;
    }
    total += entry->count;
  }
  return total;
}

void MainWindow::saveConvertedFile() {
  if (!app::enablesFor(m_state).save || !m_state.source.session) return;
  if (m_folders.checkState(m_folders.rootIndex()) == Qt::Unchecked) {
    m_messages.ask({197, "Please select a folder to save.", app::IconKind::Information, app::Buttons::Ok});
    return;
  }
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(m_state.source.path, ec);
  if (ec) {
    m_messages.ask({0, "Error in opening file.", app::IconKind::Error, app::Buttons::Ok});
    return;
  }
  SaveOptionsInput input;
  input.sourcePath = m_state.source.path;
  input.sourceSize = size;
  input.baseName = m_state.source.path.stem().string();
  input.destination = m_lastDestination.empty() ? storeFolder() : m_lastDestination;
  input.scanAddresses = m_addresses;
  input.previous = m_previousRequest;
  std::optional<jobs::SaveRequest> request = m_saveDialogs->chooseSaveOptions(this, input);
  if (!request) return;
  if (request->target == jobs::SaveTarget::Pst && request->layout == jobs::PstLayout::Ansi &&
      size >= kAnsiWarningBytes && !m_saveDialogs->confirmAnsiOversize(this, *request, size))
    return;
  // The checks as they are now: the save never reads the tree again.
  request->checkedFolders = m_folders.checkSnapshot();
  const std::uint64_t total = itemsToSave(request->checkedFolders);
  runSaveRequest(std::move(*request), total);
}

std::filesystem::path MainWindow::storeFolder() const {
  // A store named on the command line may be relative to the working folder.
  std::error_code ec;
  const std::filesystem::path store = std::filesystem::absolute(m_state.source.path, ec);
  return ec ? m_state.source.path.parent_path() : store.parent_path();
}

void MainWindow::saveAllContactsAsCsv() {
  if (!app::enablesFor(m_state).save || !m_state.source.session) return;
  const std::filesystem::path start = m_lastDestination.empty() ? storeFolder() : m_lastDestination;
  const auto folder = m_saveDialogs->chooseCsvFolder(this, start);
  if (!folder) return;
  jobs::SaveRequest request;
  request.target = jobs::SaveTarget::ContactsCsv;
  request.destination = *folder;
  runSaveRequest(std::move(request), m_state.itemCounts[1]);
}

void MainWindow::runSaveRequest(jobs::SaveRequest request, std::uint64_t totalItems) {
  m_previousRequest = request;
  jobs::forgetSecret(m_previousRequest);  // the password stays only with the running save
  m_lastDestination = request.target == jobs::SaveTarget::Pst ? request.destination.parent_path() : request.destination;
  const jobs::StoreSession session = *m_state.source.session;
  m_state.saveRunning = true;
  updateEnables();
  const jobs::SaveSummary summary = m_saveDialogs->runSave(this, session, request, totalItems);
  m_state.saveRunning = false;
  updateEnables();
  m_saveDialogs->showSaveResult(this, request, summary);
  // After a save the next one starts from the other selection.
  if (summary.completed()) m_folders.toggle(m_folders.rootIndex());
  if (m_state.exitRequested) QTimer::singleShot(0, this, &QWidget::close);
}

void MainWindow::saveSelectedItems(std::uint64_t nodeId, jobs::SaveTarget target) {
  // The right click that opened the row's menu also started reading the row
  // for the reading pane: the save follows once that read has ended.
  if (m_previewJob && !m_state.scanRunning && !m_state.saveRunning) {
    m_app.jobs().whenIdle([this, nodeId, target] {
      QTimer::singleShot(0, this, [this, nodeId, target] { saveSelectedItems(nodeId, target); });
    });
    return;
  }
  if (busy() || !m_state.source.session) return;
  if (!jobs::isMailFileTarget(target)) return;
  const jobs::StoreSession session = *m_state.source.session;
  m_state.itemJobRunning = true;
  updateEnables();
  m_saveDialogs->saveSingleItem(this, session, nodeId, target);
  m_state.itemJobRunning = false;
  updateEnables();
}

// --- Small commands ------------------------------------------------------------------

void MainWindow::findMessage() {
  if (!app::enablesFor(m_state).find || !m_state.source.session) return;
  // A found mail opens in a popup above the search, which stays open.
  // The search reads the rows the scan listed in the mail lists, not the store.
  m_searchDialogs->findMessage(this, *m_state.source.session, m_scan.mailSnapshot(), [this](std::uint64_t nodeId) {
    if (!m_state.source.session) return;
    const app::RunTempDir* temp = m_app.tempDir();
    QWidget* over = QApplication::activeModalWidget();
    FoundMailPopup popup(&m_app.jobs(), *m_state.source.session, nodeId, temp ? temp->path() : std::filesystem::path(),
                         over ? over : this);
    popup.setMessageService(&m_messages);
    popup.exec();
  });
}

void MainWindow::switchReadingPane() {
  if (currentPage() != MailPage) return;
  m_readingPaneRight = !m_readingPaneRight;
  switchPage(MailPage);
}

void MainWindow::showRunLog() {
  RunLogDialog dialog(m_app.runLog(), m_messages, this);
  dialog.exec();
}

void MainWindow::applyTheme(int theme) {
  if (theme < 0 || theme >= kThemeCount) theme = 0;
  m_theme = theme;
  m_app.settings().view.theme = theme;
  m_app.settings().view.themeChosen = true;
  // The palette reaches every widget and dialog; the style sheet dresses
  // the ribbon and the navigation pane.
  installThemeStyle();
  QApplication::setPalette(themePalette(theme));
  setStyleSheet(themeStyleSheet(theme));
  m_commands->checkTheme(theme);
  m_commands->showIconsFor(theme);
}

// --- Reset, stop, close and exit -------------------------------------------------------

void MainWindow::resetScanState() {
  m_app.jobs().whenIdle([this] {
    m_app.runLog().clear();
    const bool advance = m_state.source.advanceScan;
    m_state.reset();
    m_state.source.advanceScan = advance;
    setOpenStore({});
    m_scan.clear();
    // No root until the next scan names its file: a traverse that finds
    // nothing leaves the tree empty.
    m_folders.clear();
    m_folders.setInteractive(false);
    m_addresses.clear();
    m_pendingRows.clear();
    m_scanList->clearRows();
    m_mailList->clearRows();
    m_readingPane->clearItem();
    m_readingPane->setMailboxOpen(false);
    for (FolderPage* view : m_folderPages)
      if (view) view->clear();
    m_nav->clearFolders();
    clearCalendarMarks();
    m_treeDrivenSwitch = false;
    m_nav->showPage(NavMail);
    m_nav->setPageButtons(NavCount);
    updateCaptions();
    resetStatusBar();
    m_saveButton->hide();
    updateEnables();
  });
}

void MainWindow::addLogRow(const std::string& text) { m_app.runLog().addEngineRow(text); }

void MainWindow::addLogEntry(const app::LogRow& row) { m_app.runLog().addRow(row); }

void MainWindow::showFirstPage() { switchPage(ScanPage); }

app::JobId MainWindow::runningJob() const { return m_scanJob ? m_scanJob : m_previewJob; }

void MainWindow::askToStop(int id, const char* text, std::function<void()> confirmed) {
  if (m_askingStop) return;
  m_askingStop = true;
  // The question belongs to the running job: when the job ends first, the
  // box closes unanswered and nothing is stopped.
  m_messages.askFor(runningJob(), question(id, text), [this, confirmed = std::move(confirmed)](app::Answer answer) {
    m_askingStop = false;
    if (answer == app::Answer::Yes && jobRunning()) confirmed();
  });
}

void MainWindow::stop() {
  if (!jobRunning()) return;
  askToStop(135, kStopText, [this] { m_app.jobs().stopAll(); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The window closes once the jobs have ended; the UI thread never waits.
  if (m_exited) {
    event->accept();
    return;
  }
  event->ignore();
  if (m_closing) return;
  if (jobRunning()) {
    askToStop(323, kStopBeforeExitText, [this] {
      // The job's end closes the window again; the exit question comes then.
      m_state.exitRequested = true;
      m_app.jobs().stopAll();
    });
    return;
  } else {
    m_state.exitRequested = true;
  }
  if (busy() || !m_state.exitRequested) return;
  if (m_messages.ask(question(412, kExitText)) == app::Answer::Yes) {
    exitNow();
    // Ended at once (no job left): this close is the window's last.
    if (m_exited) event->accept();
  } else {
    m_state.exitRequested = false;
  }
}

void MainWindow::exitCommand() {
  if (m_closing) return;
  if (jobRunning()) {
    // Stops the job; the window stays open after it.
    askToStop(323, kStopBeforeExitText, [this] { m_app.jobs().stopAll(); });
    return;
  }
  if (m_messages.ask(question(412, kExitText)) == app::Answer::Yes) exitNow();
}

void MainWindow::exitNow() {
  m_closing = true;
  m_app.settings().view.mailView = m_readingPaneRight ? 1 : 0;
  m_app.jobs().stopAll();
  m_app.jobs().whenIdle([this] {
    // The settings are saved, the lock is released and the event loop is
    // told to end; the window's own close is accepted from now on.
    m_exited = true;
    m_app.shutdown();
    close();
  });
}

}  // namespace qm::ui
