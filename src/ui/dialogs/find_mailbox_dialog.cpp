/*
 * Lets the user pick a folder, walk it for data files on a job thread, and choose one found file.
 * start moves the set of already listed paths into a FindMailboxJob; the job's walker sends row
 * batches through the UI channel to addRows. onFinished hands that set back and calls searchDone,
 * which reports the outcome. m_job is nonzero from start until searchDone or an early end clears
 * it, and updateButtons derives every control state from it. Ending during a walk first asks, then
 * disconnects the channel and stops the job, so late rows and its end never reach the dialog.
 */
#include "ui/dialogs/find_mailbox_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <set>

#include "app/services.h"
#include "ui/dialogs/find_key_filter.h"

namespace qm::ui {

namespace {

const char* const kStopQuestion = "Do you want to stop the current process?";                  // 111
const char* const kSelectItem = "Please select an item to proceed.";                           // 112
const char* const kNoNewMailbox = "Search completed. No new mailbox found.";                   // 119
const char* const kNoneFound = "Search completed. No Microsoft Outlook Mailbox (OST) found.";  // 126
const char* const kFound = "Found %1 Microsoft Outlook Data File(s).";                         // 481
const char* const kTotal = "Total %1 Outlook Data File(s) Found.";

// The walk on its own thread.  It holds the finder (with the paths listed so
// far) and a channel for its rows; nothing of the dialog.
class FindMailboxJob final : public app::Job {
 public:
  // The listed set is taken by value, so while the walk runs only the finder holds it and the
  // dialog's own set is empty. The channel copy lets the job send rows without any pointer to the
  // dialog.
  FindMailboxJob(FindMailboxDialog::Walker walker, std::string root, bool subfolders,
                 std::unordered_set<std::string> listed, app::UiChannel<std::vector<app::FoundStoreFile>> rows)
      : m_walker(std::move(walker)),
        m_root(std::move(root)),
        m_subfolders(subfolders),
        m_finder(std::move(listed)),
        m_rows(std::move(rows)) {}

  // Runs on the job thread. Each batch the walker reports is sent over the channel, so rows reach
  // addRows on the UI thread while the walk goes on. The walker is given the job's cancel flag to
  // watch.
  void run() override {
    const auto batch = [this](std::vector<app::FoundStoreFile> files) { m_rows.send(std::move(files)); };
    m_outcome = m_walker(m_finder, m_root, m_subfolders, cancelToken().flag(), batch);
  }

  app::MailboxFinder::Outcome outcome() const { return m_outcome; }
  // Moves the finder's set out. onFinished calls it once, so the next search starts knowing every
  // path listed so far.
  std::unordered_set<std::string> takeListed() { return m_finder.takeListed(); }

 private:
  FindMailboxDialog::Walker m_walker;
  std::string m_root;
  bool m_subfolders;
  app::MailboxFinder m_finder;
  app::UiChannel<std::vector<app::FoundStoreFile>> m_rows;
  app::MailboxFinder::Outcome m_outcome;
};

// Reads this process's mount table. An unreadable file gives an empty text, so only "/" and the
// home folder are offered.
QString mountInfoText() {
  QFile f(QStringLiteral("/proc/self/mountinfo"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

}  // namespace

// A std::set keeps the entries sorted and unique. For example, home /home/u with mount points /
// and /mnt/d gives /, /home/u, /mnt/d, with "/" listed once.
QStringList lookInFolders(const QString& home, std::string_view mountinfo) {
  std::set<QString> folders{QStringLiteral("/")};
  if (!home.isEmpty()) folders.insert(home);
  for (const std::string& p : app::realMountPoints(mountinfo)) folders.insert(QString::fromStdString(p));
  return {folders.begin(), folders.end()};
}

// Converts with localtime_r into the local zone. A failed conversion or an empty strftime result
// gives an empty cell, the same as a missing time.
QString FindMailboxDialog::fileTimeText(const std::optional<std::time_t>& t) {
  // 1900-01-01 00:00 UTC.
  constexpr std::time_t kYear1900 = -2208988800;
  if (!t || *t < kYear1900) return {};
  std::tm local{};
  if (!::localtime_r(&*t, &local)) return {};
  char buf[64];
  if (std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &local) == 0) return {};
  return QString::fromLatin1(buf);
}

FindMailboxDialog::FindMailboxDialog(app::JobRunner& runner, app::MessageService& messages, QWidget* parent)
    : QDialog(parent), m_runner(runner), m_messages(messages) {
  setWindowTitle(tr("Find Mailbox"));
  // The default walker runs the real finder; setWalker may replace it before start.
  m_walker = [](app::MailboxFinder& finder, const std::string& root, bool subfolders, const std::atomic<bool>& stop,
                const std::function<void(std::vector<app::FoundStoreFile>)>& batch) {
    return finder.run(root, subfolders, stop, batch);
  };
  // The default browser starts at the home folder. Cancelling yields an empty string, which the
  // Look in handler ignores.
  m_browse = [](QWidget* owner) {
    return QFileDialog::getExistingDirectory(owner, tr("Select Source"), QDir::homePath());
  };

  auto* options = new QGroupBox(tr("Find Options"), this);
  m_lookIn = new QComboBox(options);
  m_lookIn->setMinimumContentsLength(24);
  m_lookIn->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  m_fileType = new QComboBox(options);
  m_fileType->addItem(tr("Outlook Data File (*.ost, *.pst)"));
  m_subfolders = new QCheckBox(tr("Search Subfolders"), options);
  m_subfolders->setChecked(true);
  m_lookInButton = new QPushButton(tr("Look in"), options);
  auto* grid = new QGridLayout(options);
  grid->addWidget(new QLabel(tr("Look in"), options), 0, 0);
  grid->addWidget(m_lookIn, 0, 1, 1, 2);
  grid->addWidget(new QLabel(tr("File Type"), options), 1, 0);
  grid->addWidget(m_fileType, 1, 1, 1, 2);
  grid->addWidget(m_subfolders, 2, 0, 1, 2);
  grid->addWidget(m_lookInButton, 2, 2);
  grid->setColumnStretch(1, 1);

  m_start = new QPushButton(tr("Start"), this);
  m_stop = new QPushButton(tr("Stop"), this);
  m_busy = new QProgressBar(this);
  // A range of 0 to 0 draws a busy bar with no progress value. updateButtons shows it only while a
  // walk runs.
  m_busy->setRange(0, 0);
  m_busy->setTextVisible(false);
  m_busy->setVisible(false);
  auto* side = new QVBoxLayout;
  side->addWidget(m_start);
  side->addWidget(m_stop);
  side->addWidget(m_busy);
  side->addStretch();

  auto* top = new QHBoxLayout;
  top->addWidget(options, 1);
  top->addLayout(side);

  m_total = new QLabel(this);
  auto* resultsLine = new QHBoxLayout;
  resultsLine->addWidget(new QLabel(tr("Find Results:"), this));
  resultsLine->addWidget(m_total, 1);

  m_list = new QTreeWidget(this);
  m_list->setRootIsDecorated(false);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setHeaderLabels({tr("Name"), tr("Size"), tr("Created"), tr("Accessed"), tr("Modified")});
  m_list->header()->setSectionsClickable(false);
  m_list->setTextElideMode(Qt::ElideMiddle);
  m_list->setColumnWidth(0, 340);
  m_list->setColumnWidth(1, 80);
  for (int c = 2; c < 5; ++c) m_list->setColumnWidth(c, 175);

  m_ok = new QPushButton(tr("OK"), this);
  m_clear = new QPushButton(tr("Clear List"), this);
  m_cancel = new QPushButton(tr("Cancel"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_ok);
  buttons->addStretch();
  buttons->addWidget(m_clear);
  buttons->addStretch();
  buttons->addWidget(m_cancel);
  buttons->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(resultsLine);
  layout->addWidget(m_list, 1);
  layout->addLayout(buttons);
  resize(1040, 480);

  const QString home = QDir::homePath();
  m_lookIn->addItems(lookInFolders(home, mountInfoText().toStdString()));
  // Selects the home folder when it is listed; findText then gives -1 otherwise, and max turns
  // that into the first entry.
  m_lookIn->setCurrentIndex(std::max(0, m_lookIn->findText(home, Qt::MatchExactly | Qt::MatchCaseSensitive)));

  // Stops buttons from becoming default by taking the focus. updateButtons marks Start or OK
  // itself, and keyPressEvent presses it.
  clearDefaultButtons(this);
  connect(m_start, &QPushButton::clicked, this, &FindMailboxDialog::start);
  connect(m_stop, &QPushButton::clicked, this, &FindMailboxDialog::stopSearch);
  connect(m_clear, &QPushButton::clicked, this, &FindMailboxDialog::clearList);
  connect(m_ok, &QPushButton::clicked, this, &FindMailboxDialog::accept);
  connect(m_cancel, &QPushButton::clicked, this, &FindMailboxDialog::reject);
  connect(m_lookInButton, &QPushButton::clicked, this, [this] {
    const QString folder = m_browse ? m_browse(this) : QString();
    if (!folder.isEmpty()) addLookInFolder(folder);
  });
  connect(m_list, &QTreeWidget::itemSelectionChanged, this, &FindMailboxDialog::updateButtons);
  // A click counts even when it leaves the selection unchanged, so OK may come on with no row
  // selected; accept then shows the select notice.
  connect(m_list, &QTreeWidget::itemClicked, this, [this] {
    m_listClicked = true;
    updateButtons();
  });
  // Batches arrive here on the UI thread. The destructor and confirmEndWhileSearching disconnect
  // this, dropping any batch still in flight.
  m_rows.connect([this](std::vector<app::FoundStoreFile> files) { addRows(files); });
  updateButtons();
}

// Disconnects first, so no batch reaches a dialog being destroyed, then stops a walk still
// running. That job's onFinished finds the QPointer null and does nothing.
FindMailboxDialog::~FindMailboxDialog() {
  m_rows.disconnect();
  if (m_job) m_runner.stop(m_job);
}

void FindMailboxDialog::addLookInFolder(const QString& folder) {
  // Linux paths are case-sensitive: only an exact equal is the same folder.
  for (int i = m_lookIn->count() - 1; i >= 0; --i) {
    if (m_lookIn->itemText(i) == folder) {
      m_lookIn->setCurrentIndex(i);
      return;
    }
  }
  // A linear scan keeps the sorted order by inserting before the first entry not less than the
  // folder. For example, /data goes between / and /home.
  int at = 0;
  while (at < m_lookIn->count() && m_lookIn->itemText(at) < folder) ++at;
  m_lookIn->insertItem(at, folder);
  m_lookIn->setCurrentIndex(at);
}

void FindMailboxDialog::updateButtons() {
  // Every enabled state follows from whether a job runs and whether rows exist. It is called after
  // each change, so the default-button mark follows too.
  const bool idle = m_job == 0;
  const bool rows = m_list->topLevelItemCount() > 0;
  m_start->setEnabled(idle && m_lookIn->currentIndex() >= 0);
  m_stop->setEnabled(!idle);
  m_clear->setEnabled(idle && rows);
  // OK needs an idle dialog, at least one row, and a selection or a click on the list.
  m_ok->setEnabled(idle && rows && (!m_list->selectedItems().isEmpty() || m_listClicked));
  m_lookIn->setEnabled(idle);
  m_lookInButton->setEnabled(idle);
  m_subfolders->setEnabled(idle);
  m_busy->setVisible(!idle);
  markDefaultButton(this, defaultButton());
}

void FindMailboxDialog::start() {
  // Ignores a second start while a walk runs, and an empty Look in list.
  if (m_job || m_lookIn->currentIndex() < 0) return;
  m_total->clear();
  auto job = std::make_unique<FindMailboxJob>(m_walker, m_lookIn->currentText().toStdString(),
                                              m_subfolders->isChecked(), std::move(m_listed), m_rows);
  // Clearing after the move puts the moved-from set in a known empty state until onFinished hands
  // the real one back.
  m_listed.clear();
  QPointer<FindMailboxDialog> self(this);
  // The QPointer becomes null if the dialog is destroyed. The id check skips a job the dialog gave
  // up on, because confirmEndWhileSearching sets m_job to 0.
  job->onFinished = [self](app::Job& j) {
    // Nothing for a dialog that ended, or that was closed during the walk.
    if (!self || self->m_job != j.id()) return;
    auto& walk = static_cast<FindMailboxJob&>(j);
    // Takes the set back so the next walk skips paths already in the list.
    self->m_listed = walk.takeListed();
    self->searchDone(walk.outcome());
  };
  // The returned id becomes m_job before updateButtons, so the controls switch to the searching
  // state.
  m_job = m_runner.start(std::move(job));
  updateButtons();
}

// Adds a whole batch in one call. m_newFound counts only this walk's rows; searchDone and
// clearList reset it.
void FindMailboxDialog::addRows(const std::vector<app::FoundStoreFile>& files) {
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(files.size()));
  for (const auto& f : files) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdString(f.path));
    item->setText(1, app::formatFileSize(f.size));
    item->setText(2, fileTimeText(f.created));
    item->setText(3, fileTimeText(f.accessed));
    item->setText(4, fileTimeText(f.modified));
    items.push_back(item);
  }
  m_list->addTopLevelItems(items);
  m_newFound += static_cast<int>(files.size());
}

void FindMailboxDialog::notify(int stringId, const QString& text) {
  m_messages.ask(app::UserMessage{stringId, text.toStdString(), app::IconKind::Information, app::Buttons::Ok});
}

// Clears m_job and updates the buttons before any notice, so the controls are idle while it shows.
// New rows give the found count. Only older rows plus duplicateSeen give "no new mailbox". Every
// other case, including an empty list, gives the none-found notice. For example, a second walk
// over the same three files leaves m_newFound at 0 with rows 3, so notice 119 shows if the walker
// set duplicateSeen.
void FindMailboxDialog::searchDone(const app::MailboxFinder::Outcome& outcome) {
  m_job = 0;
  const int rows = m_list->topLevelItemCount();
  if (rows > 0) m_total->setText(QString::fromLatin1(kTotal).arg(rows));
  updateButtons();
  if (rows > 0 && m_newFound > 0)
    notify(481, QString::fromLatin1(kFound).arg(m_newFound));
  else if (rows > 0 && outcome.duplicateSeen)
    notify(119, QString::fromLatin1(kNoNewMailbox));
  else
    notify(126, QString::fromLatin1(kNoneFound));
  m_newFound = 0;
}

// Asks Yes/No. m_job is checked again after the answer because searchDone may have cleared it
// meanwhile. Stopping does not clear m_job; that happens when the job ends.
void FindMailboxDialog::stopSearch() {
  if (!m_job) return;
  const auto answer =
      m_messages.ask(app::UserMessage{111, kStopQuestion, app::IconKind::Question, app::Buttons::YesNo});
  if (answer == app::Answer::Yes && m_job) m_runner.stop(m_job);
}

// Refused during a walk, because m_listed belongs to the job then. It also forgets the known
// paths, so a later walk lists the same files again as new.
void FindMailboxDialog::clearList() {
  if (m_job) return;
  m_list->clear();
  m_listed.clear();
  m_total->clear();
  m_newFound = 0;
  m_listClicked = false;
  updateButtons();
}

// OK/Cancel question; Cancel keeps both the dialog and the walk.
bool FindMailboxDialog::confirmEndWhileSearching() {
  if (!m_job) return true;
  const auto answer =
      m_messages.ask(app::UserMessage{111, kStopQuestion, app::IconKind::Question, app::Buttons::OkCancel});
  if (answer != app::Answer::Ok) return false;
  // The walk stops at its next entry; its late rows and its end are dropped.
  m_rows.disconnect();
  if (m_job) m_runner.stop(m_job);
  // Clearing m_job makes the job's onFinished ignore it, and the dialog may end right away.
  m_job = 0;
  return true;
}

// Refused during a walk. With no selection it shows the select notice and stays open. The chosen
// path is the Name cell text of the first selected row; the list allows only one.
void FindMailboxDialog::accept() {
  if (m_job) return;
  const auto selected = m_list->selectedItems();
  if (selected.isEmpty()) {
    notify(112, QString::fromLatin1(kSelectItem));
    return;
  }
  m_chosen = std::filesystem::path(selected.front()->text(0).toStdString());
  QDialog::accept();
}

void FindMailboxDialog::reject() {
  if (!confirmEndWhileSearching()) return;
  QDialog::reject();
}

void FindMailboxDialog::closeEvent(QCloseEvent* e) {
  // Ignoring the event keeps the window open and the walk running.
  if (!confirmEndWhileSearching()) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void FindMailboxDialog::keyPressEvent(QKeyEvent* e) {
  // Return presses the default button (Start, or OK once a found store is
  // chosen); Escape goes to reject, which asks first during a search.
  if (isReturnKey(e)) {
    e->accept();
    pressReturnButton(this, defaultButton());
    return;
  }
  QDialog::keyPressEvent(e);
}

// OK is the default only when it is enabled and a row is selected. A click that left no selection
// keeps Start as the default.
QPushButton* FindMailboxDialog::defaultButton() const {
  return m_ok->isEnabled() && !m_list->selectedItems().isEmpty() ? m_ok : m_start;
}

}  // namespace qm::ui
