/*
 * Searches a fixed set of mail rows by From, To, Subject and an optional day, and lists the hits
 * in a sortable table. findNow builds the criteria and starts a MailSearchJob on the shared
 * source. The job streams hit batches through m_hits into MailHitModel, which a proxy sorts by
 * kSortRole. m_job is nonzero while a search belongs to the dialog; searchDone, called from
 * onFinished, unlocks the controls and reports the count. A first close during a search asks to
 * stop, and a further close while stopping ends the dialog at once. Double-click, Return on a hit,
 * and the context menu act on hits through the caller's handlers.
 */
#include "ui/dialogs/find_message_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/dialogs/find_key_filter.h"
#include "ui/views/view_dates.h"
#include "ui/views/view_icons.h"

namespace qm::ui {

namespace {

// Caps each criterion edit at this many characters via setMaxLength.
constexpr int kMaxCriterion = 255;
const char* const kInstructions =
    "Enter criteria to find mails. Enter multiple values of parameters by using comma or semi colon as "
    "separator. Right click on a mail listed in the results pane to save it as 'MSG', 'EML', 'RTF', 'HTML' or "
    "'PDF'.";
const char* const kStopQuestion = "Do you want to stop the current process?";  // 111
const char* const kTotalStatus = "Total %1 message(s) found.";                 // 238
const char* const kTotalFound = "Total %1 record(s) Found.";                   // 166
const char* const kNoRecord = "No record found.";                              // 113

// The search runs; the dialog may be gone by the time it ends.
app::MailCriteria criteriaOf(const QLineEdit* from, const QLineEdit* to, const QLineEdit* subject,
                             const QCheckBox* dateCheck, const QDateEdit* date) {
  // Each field's text is split by splitSearchWords. The day is set only when the date box is
  // checked, so an unchecked date never narrows the search.
  app::MailCriteria c;
  c.from = app::splitSearchWords(from->text());
  c.to = app::splitSearchWords(to->text());
  c.subject = app::splitSearchWords(subject->text());
  if (dateCheck->isChecked()) c.day = date->date();
  return c;
}

}  // namespace

// --- MailHitModel ------------------------------------------------------------

int MailHitModel::rowCount(const QModelIndex& parent) const {
  // A flat list: only the invalid root index has rows or columns.
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int MailHitModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant MailHitModel::data(const QModelIndex& index, int role) const {
  // A row past the vector gives an empty value instead of an out-of-range read.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const app::MailSearchRow& r = m_rows[static_cast<std::size_t>(index.row())];
  // kSortRole gives the proxy comparable keys. Text is case-folded, so "abc" and "ABC" compare
  // equal, and counts and times are unsigned numbers. A missing date sorts as 0.
  if (role == kSortRole) {
    switch (index.column()) {
      case Attachment:
        return QVariant::fromValue<qulonglong>(r.attachments);
      case From:
        return r.from.toCaseFolded();
      case To:
        return r.to.toCaseFolded();
      case Subject:
        return r.subject.toCaseFolded();
      case Date:
        return QVariant::fromValue<qulonglong>(r.date.value_or(0));
      case Folder:
        return r.folderName.toCaseFolded();
      default:
        return {};
    }
  }
  // Only rows with at least one attachment show the clip icon; that column has no text.
  if (role == Qt::DecorationRole && index.column() == Attachment && r.attachments > 0) {
    return paperClipIcon();
  }
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    switch (index.column()) {
      case From:
        return r.from;
      case To:
        return r.to;
      case Subject:
        return r.subject;
      case Date:  // the form every list shows
        // A missing date shows as an empty cell.
        return r.date ? listDateTimeText(std::optional<FileTime>(FileTime{*r.date})) : QString();
      case Folder:
        return r.folderName;
      default:
        return {};
    }
  }
  return {};
}

QVariant MailHitModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  // A first click on any column sorts it ascending.
  if (role == Qt::InitialSortOrderRole) return static_cast<int>(Qt::AscendingOrder);
  if (role == Qt::DecorationRole && section == Attachment) {
    return paperClipIcon();
  }
  if (role != Qt::DisplayRole) return {};
  switch (section) {
    case From:
      return tr("From");
    case To:
      return tr("To");
    case Subject:
      return tr("Subject");
    case Date:
      return tr("Date");
    case Folder:
      return tr("In Folder");
    default:
      return QString();
  }
}

void MailHitModel::append(std::vector<app::MailSearchRow> rows) {
  // An empty batch returns before any insert is announced. Otherwise rows first to first + size -
  // 1 are announced; for example, 10 rows plus a batch of 3 insert rows 10 to 12.
  if (rows.empty()) return;
  const int first = rowCount();
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  for (auto& r : rows) m_rows.push_back(std::move(r));
  endInsertRows();
}

void MailHitModel::clear() {
  // A reset makes the views drop every index at once before a new search fills the model.
  beginResetModel();
  m_rows.clear();
  endResetModel();
}

// --- FindMessageDialog -------------------------------------------------------

FindMessageDialog::FindMessageDialog(app::JobRunner& runner, app::MessageService& messages,
                                     app::MailSearchJob::Source source, QWidget* parent)
    : QDialog(parent), m_runner(runner), m_messages(messages), m_source(std::move(source)) {
  setWindowTitle(tr("Find Message"));
  // Kept as a member so the popup can be replaced. The default blocks in QMenu::exec and returns
  // the chosen action, or null.
  m_runMenu = [](QMenu& menu, const QPoint& at) { return menu.exec(at); };

  auto* instructions = new QLabel(tr(kInstructions), this);
  instructions->setWordWrap(true);

  auto* criteria = new QGroupBox(tr("Look For Messages"), this);
  // Makes each criterion edit with the shared length cap.
  const auto edit = [criteria] {
    auto* e = new QLineEdit(criteria);
    e->setMaxLength(kMaxCriterion);
    return e;
  };
  m_to = edit();
  m_from = edit();
  m_subject = edit();
  m_dateCheck = new QCheckBox(tr("Select Date Field"), criteria);
  m_dateLabel = new QLabel(tr("Date :"), criteria);
  m_date = new QDateEdit(QDate::currentDate(), criteria);
  m_date->setDisplayFormat(shortDateFormat());
  m_date->setCalendarPopup(true);
  m_date->setAlignment(Qt::AlignRight);
  auto* grid = new QGridLayout(criteria);
  grid->addWidget(new QLabel(tr("To :"), criteria), 0, 0);
  grid->addWidget(m_to, 0, 1);
  grid->addWidget(new QLabel(tr("From :"), criteria), 1, 0);
  grid->addWidget(m_from, 1, 1);
  grid->addWidget(new QLabel(tr("Subject :"), criteria), 2, 0);
  grid->addWidget(m_subject, 2, 1);
  auto* line = new QFrame(criteria);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  grid->addWidget(line, 3, 0, 1, 2);
  grid->addWidget(m_dateCheck, 4, 0, 1, 2);
  auto* dateBox = new QGroupBox(criteria);
  auto* dateRow = new QHBoxLayout(dateBox);
  dateRow->addWidget(m_dateLabel);
  dateRow->addWidget(m_date, 1);
  grid->addWidget(dateBox, 5, 0, 1, 2);
  grid->setColumnStretch(1, 1);

  m_findNow = new QPushButton(tr("Find Now"), this);
  m_stop = new QPushButton(tr("Stop"), this);
  m_busyBar = new QProgressBar(this);
  m_busyBar->setRange(0, 0);
  m_busyBar->setTextVisible(false);
  m_busyBar->setVisible(false);
  auto* side = new QVBoxLayout;
  side->addWidget(m_findNow);
  side->addWidget(m_stop);
  side->addWidget(m_busyBar);
  side->addStretch();
  auto* top = new QHBoxLayout;
  top->addWidget(criteria, 1);
  top->addLayout(side);

  m_status = new QLabel(this);

  m_model = new MailHitModel(this);
  // The proxy sorts by kSortRole, so view rows can differ from model rows; hitAt maps them back.
  m_proxy = new QSortFilterProxyModel(this);
  m_proxy->setSourceModel(m_model);
  m_proxy->setSortRole(MailHitModel::kSortRole);
  m_view = new QTableView(this);
  m_view->setModel(m_proxy);
  m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_view->setSelectionMode(QAbstractItemView::SingleSelection);
  m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_view->setContextMenuPolicy(Qt::CustomContextMenu);
  m_view->verticalHeader()->setVisible(false);
  m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 6);
  m_view->setIconSize(QSize(16, 16));
  // A sort indicator of -1 leaves hits in arrival order until a header is clicked.
  m_view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  m_view->setSortingEnabled(true);
  m_view->horizontalHeader()->setStretchLastSection(true);
  m_view->setColumnWidth(MailHitModel::Attachment, 28);
  // Columns from From up to, but not including, Folder get 150 pixels; the last section stretches
  // to fill.
  for (int c = MailHitModel::From; c < MailHitModel::Folder; ++c) m_view->setColumnWidth(c, 150);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(instructions);
  layout->addLayout(top);
  layout->addWidget(m_status);
  layout->addWidget(m_view, 1);
  resize(900, 640);

  // Only Find Now is marked default; keyPressEvent handles Return itself.
  clearDefaultButtons(this);
  m_findNow->setDefault(true);
  for (QLineEdit* e : {m_to, m_from, m_subject})
    connect(e, &QLineEdit::textChanged, this, &FindMessageDialog::updateFindNow);
  connect(m_dateCheck, &QCheckBox::toggled, this, [this] {
    updateFindNow();
    // The date edit stays off while a search locks the criteria, which is read from m_to's enabled
    // state.
    m_date->setEnabled(m_dateCheck->isChecked() && m_to->isEnabled());
    m_dateLabel->setEnabled(m_dateCheck->isChecked());
  });
  connect(m_findNow, &QPushButton::clicked, this, &FindMessageDialog::findNow);
  connect(m_stop, &QPushButton::clicked, this, &FindMessageDialog::stopSearch);
  connect(m_view, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    // Ignored when no open handler is set, or while m_busy reports a preview or save running. The
    // view row goes through hitAt, so sorting does not matter.
    if (!index.isValid() || !m_open || (m_busy && m_busy())) return;
    m_open(hitAt(index.row()).nodeId);
  });
  connect(m_view, &QTableView::customContextMenuRequested, this, &FindMessageDialog::contextMenuAt);
  // Hit batches arrive on the UI thread and are appended in arrival order.
  m_hits.connect([this](std::vector<app::MailSearchRow> rows) { m_model->append(std::move(rows)); });

  m_stop->setEnabled(false);
  m_date->setEnabled(false);
  m_dateLabel->setEnabled(false);
  updateFindNow();
}

// Disconnects first so no late batch touches a dialog being destroyed, then stops a search still
// running.
FindMessageDialog::~FindMessageDialog() {
  m_hits.disconnect();
  if (m_job) m_runner.stop(m_job);
}

const app::MailSearchRow& FindMessageDialog::hitAt(int viewRow) const {
  // Maps a view row through the proxy to the model row, so a sorted view still reaches the right
  // hit.
  return m_model->hit(m_proxy->mapToSource(m_proxy->index(viewRow, 0)).row());
}

void FindMessageDialog::updateFindNow() {
  // Find Now needs a field that is not blank after trimming, or the date box checked; spaces alone
  // do not count.
  const bool any = !m_to->text().trimmed().isEmpty() || !m_from->text().trimmed().isEmpty() ||
                   !m_subject->text().trimmed().isEmpty() || m_dateCheck->isChecked();
  m_findNow->setEnabled(!m_job && any);
}

void FindMessageDialog::enableCriteria(bool on) {
  for (QWidget* w : std::initializer_list<QWidget*>{m_to, m_from, m_subject, m_dateCheck}) w->setEnabled(on);
  // The date edit follows both the lock and its own check box.
  m_date->setEnabled(on && m_dateCheck->isChecked());
}

void FindMessageDialog::findNow() {
  if (m_job) return;
  const app::MailCriteria criteria = criteriaOf(m_from, m_to, m_subject, m_dateCheck, m_date);
  // Nothing starts when the built criteria report empty.
  if (criteria.empty()) return;
  m_model->clear();
  m_status->clear();
  m_stopping = false;
  // Writes back the trimmed texts before the criteria lock.
  for (QLineEdit* e : {m_to, m_from, m_subject}) e->setText(e->text().trimmed());
  enableCriteria(false);

  // The job gets copies of the source function and the hit channel, and no pointer to the dialog.
  auto job = std::make_unique<app::MailSearchJob>(m_source, criteria, m_hits);
  QPointer<FindMessageDialog> self(this);
  job->onFinished = [self](app::Job& j) {
    // Nothing for a dialog that ended, or that was closed and let the search go.
    if (!self || self->m_job != j.id()) return;
    self->searchDone(static_cast<app::MailSearchJob&>(j).hitCount());
  };
  // m_job is set before the controls lock; the QPointer and id check in onFinished rely on it.
  m_job = m_runner.start(std::move(job));
  m_findNow->setEnabled(false);
  m_stop->setEnabled(true);
  m_busyBar->setVisible(true);
}

void FindMessageDialog::searchDone(std::size_t hits) {
  // m_job and m_stopping are cleared before the modal notice, so a close during the notice ends
  // the dialog without asking. For example, 12 hits show "Total 12 message(s) found." in the
  // status, plus notice 166.
  m_job = 0;
  m_stopping = false;
  m_busyBar->setVisible(false);
  const int n = static_cast<int>(hits);
  m_status->setText(tr(kTotalStatus).arg(n));
  enableCriteria(true);
  // Nothing runs while the notice is open: Stop is off before it shows.
  m_stop->setEnabled(false);
  updateFindNow();
  if (n > 0) {
    m_view->scrollToTop();
    m_messages.ask(
        app::UserMessage{166, tr(kTotalFound).arg(n).toStdString(), app::IconKind::Information, app::Buttons::Ok});
  } else {
    m_messages.ask(app::UserMessage{113, kNoRecord, app::IconKind::Information, app::Buttons::Ok});
  }
}

void FindMessageDialog::stopSearch() {
  // m_stopping stops a second question once stop was chosen. All conditions are checked again
  // after the modal answer, since the search may have ended meanwhile.
  if (!m_job || m_stopping) return;
  const auto answer =
      m_messages.ask(app::UserMessage{111, kStopQuestion, app::IconKind::Question, app::Buttons::YesNo});
  if (answer == app::Answer::Yes && m_job && !m_stopping) {
    m_stopping = true;
    m_runner.stop(m_job);
  }
}

bool FindMessageDialog::mayClose() {
  // With no search running, the dialog may close. The first close during a search only asks to
  // stop and keeps the dialog. After stop was chosen, a further close disconnects the channel and
  // clears m_job, so onFinished ignores the job.
  if (!m_job) return true;
  if (m_stopping) {
    // A second close while the search winds down: end now, drop what is late.
    m_hits.disconnect();
    m_job = 0;
    return true;
  }
  stopSearch();
  return false;  // the dialog stays, with the hits so far
}

void FindMessageDialog::reject() {
  if (mayClose()) QDialog::reject();
}

void FindMessageDialog::closeEvent(QCloseEvent* e) {
  if (!mayClose()) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void FindMessageDialog::contextMenuAt(const QPoint& viewportPos) {
  // Only a click on a row opens a menu. The row is selected first, so the menu visibly acts on it.
  const QModelIndex index = m_view->indexAt(viewportPos);
  if (!index.isValid()) return;
  const int row = index.row();
  m_view->selectRow(row);
  // As in the mail list: only a mail can be saved on its own.
  if (!hitAt(row).isMail) return;
  const std::uint64_t node = hitAt(row).nodeId;

  QMenu menu(this);
  // Each action carries its SaveTarget as int data, which is read back after the menu closes.
  // Separators go between entries, never before the first.
  const std::pair<const char*, jobs::SaveTarget> entries[] = {{"Save as MSG", jobs::SaveTarget::Msg},
                                                              {"Save as EML", jobs::SaveTarget::Eml},
                                                              {"Save as RTF", jobs::SaveTarget::Rtf},
                                                              {"Save as HTML", jobs::SaveTarget::Html},
                                                              {"Save as PDF", jobs::SaveTarget::Pdf}};
  bool first = true;
  for (const auto& [text, target] : entries) {
    if (!first) menu.addSeparator();
    first = false;
    QAction* a = menu.addAction(tr(text));
    a->setData(static_cast<int>(target));
  }
  // The node was read before the menu ran. A dismissed menu (null action) or a missing save
  // handler does nothing.
  QAction* chosen = m_runMenu(menu, m_view->viewport()->mapToGlobal(viewportPos));
  if (chosen && m_save) m_save(node, static_cast<jobs::SaveTarget>(chosen->data().toInt()));
}

void FindMessageDialog::keyPressEvent(QKeyEvent* e) {
  // Return on a hit opens it, as a double-click does; elsewhere it presses
  // Find Now.  Escape goes to reject, which asks first during a search.
  if (isReturnKey(e)) {
    e->accept();
    // Return opens a hit only when the table has the focus and a current index, with the same busy
    // check as a double-click.
    const QModelIndex current = m_view->currentIndex();
    if (QApplication::focusWidget() == m_view && current.isValid()) {
      if (m_open && !(m_busy && m_busy())) m_open(hitAt(current.row()).nodeId);
      return;
    }
    // Otherwise the focused button, or Find Now, is pressed, unless it is disabled or hidden.
    pressReturnButton(this, m_findNow);
    return;
  }
  QDialog::keyPressEvent(e);
}

}  // namespace qm::ui
