/*
 * Collects the split settings for one store file and turns them into a `jobs::SplitRule`.
 * `AddressCheckModel` holds the addresses in sorted set order, with a check flag per row and a
 * running checked count. `SplitDialog` reads that count to enable Select All and Unselect All. The
 * update slots enable controls from the check boxes and radio buttons. `apply` checks each enabled
 * part, then either fills the rule and accepts, or shows a message and leaves the dialog open.
 * `ask` builds the dialog with the current date and returns the rule only when the dialog was
 * accepted.
 */
#include "ui/dialogs/split_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <system_error>
#include <utility>

#include "app/help_topic.h"
#include "ui/dialogs/hover_button.h"
#include "ui/views/view_dates.h"

namespace qm::ui {

namespace {
constexpr int kSplitHelpTopic = 129;
// Upper bound enforced in `apply`. The months validator admits up to 999, so values from 481 to
// 999 can be typed and are refused only there.
constexpr int kMaxMonths = 480;

// Every section's help button opens the same topic. The lambda's context object is the button
// itself, so the connection ends with it.
HoverButton* helpButton(QWidget* parent, const char* name) {
  auto* help = new HoverButton(parent);
  help->setObjectName(QString::fromUtf8(name));
  QObject::connect(help, &QToolButton::clicked, help, [help] { showHelpTopic(help->window(), kSplitHelpTopic); });
  return help;
}

// Copies the calendar fields as they are, with no time of day or time zone involved.
writers::CalendarDay dayOf(QDate d) { return {d.year(), d.month(), d.day()}; }
}  // namespace

// Steps back `months % 12` months and borrows a year when the month drops to 0 or below. For
// example, 5 months back from March gives 3 - 5 = -2, plus 12 is 10, so October of the year
// before.
QDate monthsAgo(int months, QDate today) {
  int month = today.month() - months % 12;
  int borrow = 0;
  if (month <= 0) {
    month += 12;
    borrow = 1;
  }
  // Example: 14 months back: 14 / 12 takes one year and 14 % 12 takes two months. Day 31 counted
  // from day 1 of a 30-day month lands on day 1 of the next month.
  const int year = today.year() - months / 12 - borrow;
  // Day 1 of the month, then forward: a day past the month's end rolls over.
  return QDate(year, month, 1).addDays(today.day() - 1);
}

// --- Address list -----------------------------------------------------------

AddressCheckModel::AddressCheckModel(const std::set<std::string>& addresses, QObject* parent)
    : QAbstractListModel(parent),
      m_addresses(addresses.begin(), addresses.end()),
      m_checked(addresses.size(), 1),
      m_checkedCount(addresses.size()) {}

// Flat list: any valid parent has no children.
int AddressCheckModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_addresses.size());
}

// Rows past the end give an empty variant. Display and tooltip both show the full address.
QVariant AddressCheckModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto row = static_cast<std::size_t>(index.row());
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return QString::fromStdString(m_addresses[row]);
  if (role == Qt::CheckStateRole) return m_checked[row] ? Qt::Checked : Qt::Unchecked;
  return {};
}

// Only the check state is editable. Setting the value a row already has returns true without
// signals, so `m_checkedCount` moves only on a real change.
bool AddressCheckModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::CheckStateRole || index.row() >= rowCount()) return false;
  const auto row = static_cast<std::size_t>(index.row());
  // Any value other than `Qt::Checked`, partial included, counts as unchecked.
  const char checked = value.toInt() == Qt::Checked ? 1 : 0;
  if (m_checked[row] == checked) return true;
  m_checked[row] = checked;
  m_checkedCount = checked ? m_checkedCount + 1 : m_checkedCount - 1;
  Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
  Q_EMIT checksChanged();
  return true;
}

Qt::ItemFlags AddressCheckModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

// The early return on an empty list keeps `index(rowCount() - 1)` from asking for row -1. A single
// `dataChanged` covers all rows.
void AddressCheckModel::setAllChecked(bool checked) {
  if (m_addresses.empty()) return;
  std::fill(m_checked.begin(), m_checked.end(), checked ? 1 : 0);
  m_checkedCount = checked ? m_addresses.size() : 0;
  Q_EMIT dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
  Q_EMIT checksChanged();
}

// The output keeps model order; only rows flagged as checked are copied.
std::vector<std::string> AddressCheckModel::checkedAddresses() const {
  std::vector<std::string> out;
  out.reserve(m_checkedCount);
  for (std::size_t i = 0; i < m_addresses.size(); ++i)
    if (m_checked[i]) out.push_back(m_addresses[i]);
  return out;
}

// --- The dialog ----------------------------------------------------------------

SplitDialog::SplitDialog(const std::set<std::string>& addresses, std::filesystem::path sourcePath,
                         app::MessageService& messages, QDate today, QWidget* parent)
    : ProgramDialog(parent),
      m_sourcePath(std::move(sourcePath)),
      m_messages(messages),
      m_today(today),
      m_model(new AddressCheckModel(addresses, this)) {
  setObjectName(QStringLiteral("splitDialog"));
  auto* layout = new QVBoxLayout(this);
  auto* outer = new QGroupBox(QStringLiteral("Split PST File"), this);
  auto* outerLayout = new QVBoxLayout(outer);
  layout->addWidget(outer);

  // By address: always on.
  auto* mailBox = new QGroupBox(QStringLiteral("By Mail ID"), outer);
  auto* mailGrid = new QGridLayout(mailBox);
  auto* byMail = new QCheckBox(QStringLiteral("Split By Mail ID"), mailBox);
  byMail->setObjectName(QStringLiteral("byMailIdCheck"));
  byMail->setChecked(true);
  // Checked and disabled, so the user cannot turn the address part off; `apply` always validates
  // the address list.
  byMail->setEnabled(false);
  auto* mailHead = new QHBoxLayout;
  mailHead->addWidget(byMail);
  mailHead->addWidget(helpButton(mailBox, "byMailIdHelp"));
  mailHead->addStretch();
  mailGrid->addLayout(mailHead, 0, 0, 1, 2);
  m_list = new QListView(mailBox);
  m_list->setObjectName(QStringLiteral("addressList"));
  m_list->setModel(m_model);
  m_list->setUniformItemSizes(true);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  mailGrid->addWidget(m_list, 1, 0, 3, 1);
  m_selectAll = new QPushButton(QStringLiteral("Select All"), mailBox);
  m_selectAll->setObjectName(QStringLiteral("selectAllButton"));
  m_unselectAll = new QPushButton(QStringLiteral("Unselect All"), mailBox);
  m_unselectAll->setObjectName(QStringLiteral("unselectAllButton"));
  mailGrid->addWidget(m_selectAll, 1, 1);
  mailGrid->addWidget(m_unselectAll, 2, 1);
  outerLayout->addWidget(mailBox);

  // By date.
  auto* dateBox = new QGroupBox(QStringLiteral("By Date Range"), outer);
  auto* dateGrid = new QGridLayout(dateBox);
  m_byDate = new QCheckBox(QStringLiteral("Split By Date Range"), dateBox);
  m_byDate->setObjectName(QStringLiteral("byDateCheck"));
  auto* dateHead = new QHBoxLayout;
  dateHead->addWidget(m_byDate);
  dateHead->addWidget(helpButton(dateBox, "byDateHelp"));
  dateHead->addStretch();
  dateGrid->addLayout(dateHead, 0, 0, 1, 5);
  m_inTheLast = new QRadioButton(QStringLiteral("in the last "), dateBox);
  m_inTheLast->setObjectName(QStringLiteral("inTheLastRadio"));
  m_inTheLast->setChecked(true);
  m_months = new QLineEdit(QStringLiteral("1"), dateBox);
  m_months->setObjectName(QStringLiteral("monthsEdit"));
  // The validator still admits 0 and values above the month limit; `apply` does the real range
  // check.
  m_months->setValidator(new QIntValidator(0, 999, m_months));
  m_monthsLabel = new QLabel(QStringLiteral("month(s)"), dateBox);
  m_between = new QRadioButton(QStringLiteral("between"), dateBox);
  m_between->setObjectName(QStringLiteral("betweenRadio"));
  // Both dates start at the injected `m_today`, not the system clock.
  m_from = new QDateEdit(m_today, dateBox);
  m_from->setObjectName(QStringLiteral("fromDate"));
  m_from->setCalendarPopup(true);
  m_from->setDisplayFormat(shortDateFormat());
  m_andLabel = new QLabel(QStringLiteral("and"), dateBox);
  m_to = new QDateEdit(m_today, dateBox);
  m_to->setObjectName(QStringLiteral("toDate"));
  m_to->setCalendarPopup(true);
  m_to->setDisplayFormat(shortDateFormat());
  dateGrid->addWidget(m_inTheLast, 1, 0);
  dateGrid->addWidget(m_months, 1, 1);
  dateGrid->addWidget(m_monthsLabel, 1, 2);
  dateGrid->addWidget(m_between, 2, 0);
  dateGrid->addWidget(m_from, 2, 1);
  dateGrid->addWidget(m_andLabel, 2, 2);
  dateGrid->addWidget(m_to, 2, 3);
  dateGrid->setColumnStretch(4, 1);
  outerLayout->addWidget(dateBox);

  // By size.
  auto* sizeBox = new QGroupBox(QStringLiteral("By Size"), outer);
  auto* sizeGrid = new QGridLayout(sizeBox);
  m_bySize = new QCheckBox(QStringLiteral("By Size"), sizeBox);
  m_bySize->setObjectName(QStringLiteral("bySizeCheck"));
  auto* sizeHead = new QHBoxLayout;
  sizeHead->addWidget(m_bySize);
  sizeHead->addWidget(helpButton(sizeBox, "bySizeHelp"));
  sizeHead->addStretch();
  sizeGrid->addLayout(sizeHead, 0, 0, 1, 5);
  m_sizeLabel = new QLabel(QStringLiteral("Select size:"), sizeBox);
  m_size = new QComboBox(sizeBox);
  m_size->setObjectName(QStringLiteral("sizeCombo"));
  // Sizes are megabytes stored as item text; both `updateSizeControls` and `apply` parse this
  // text.
  m_size->addItems({QStringLiteral("500"), QStringLiteral("1000"), QStringLiteral("1500"), QStringLiteral("2000")});
  m_mbLabel = new QLabel(QStringLiteral("MB"), sizeBox);
  m_gbLabel = new QLabel(sizeBox);
  m_gbLabel->setObjectName(QStringLiteral("sizeGbLabel"));
  sizeGrid->addWidget(m_sizeLabel, 1, 0);
  sizeGrid->addWidget(m_size, 1, 1);
  sizeGrid->addWidget(m_mbLabel, 1, 2);
  sizeGrid->addWidget(m_gbLabel, 1, 3);
  sizeGrid->setColumnStretch(4, 1);
  outerLayout->addWidget(sizeBox);

  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  auto* applyButton = new QPushButton(QStringLiteral("Apply Settings"), this);
  applyButton->setObjectName(QStringLiteral("applyButton"));
  applyButton->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addWidget(applyButton);
  layout->addLayout(buttons);

  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(applyButton, &QPushButton::clicked, this, &SplitDialog::apply);
  connect(m_selectAll, &QPushButton::clicked, this, [this] { m_model->setAllChecked(true); });
  connect(m_unselectAll, &QPushButton::clicked, this, [this] { m_model->setAllChecked(false); });
  connect(m_model, &AddressCheckModel::checksChanged, this, &SplitDialog::updateListButtons);
  connect(m_byDate, &QCheckBox::toggled, this, &SplitDialog::updateDateControls);
  connect(m_inTheLast, &QRadioButton::toggled, this, &SplitDialog::updateDateControls);
  connect(m_bySize, &QCheckBox::toggled, this, &SplitDialog::updateSizeControls);
  connect(m_size, &QComboBox::currentIndexChanged, this, &SplitDialog::updateSizeControls);

  // Run once so the enabled states match the defaults before any signal fires.
  updateListButtons();
  updateDateControls();
  updateSizeControls();
  resize(sizeHint().width() + 120, sizeHint().height());
}

// With an empty list the checked count is 0 and equals the row count, so both buttons are
// disabled.
void SplitDialog::updateListButtons() {
  const std::size_t rows = static_cast<std::size_t>(m_model->rowCount());
  m_selectAll->setEnabled(m_model->checkedCount() < rows);
  m_unselectAll->setEnabled(m_model->checkedCount() > 0);
}

// Only `m_inTheLast` is connected because the two radio buttons share a parent and are
// auto-exclusive: toggling one always toggles the other. With By Date unchecked every date control
// is off.
void SplitDialog::updateDateControls() {
  const bool on = m_byDate->isChecked();
  const bool last = m_inTheLast->isChecked();
  m_inTheLast->setEnabled(on);
  m_between->setEnabled(on);
  m_months->setEnabled(on && last);
  m_monthsLabel->setEnabled(on && last);
  m_from->setEnabled(on && !last);
  m_andLabel->setEnabled(on && !last);
  m_to->setEnabled(on && !last);
}

void SplitDialog::updateSizeControls() {
  const bool on = m_bySize->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(m_size), static_cast<QWidget*>(m_sizeLabel),
                     static_cast<QWidget*>(m_mbLabel), static_cast<QWidget*>(m_gbLabel)})
    w->setEnabled(on);
  // Example: 1500 / 1024 = 1.46484375, shown with three decimals as "(1.465 GB)"; 500 shows
  // "(0.488 GB)".
  const float gb = static_cast<float>(m_size->currentText().toInt()) / 1024.0f;
  m_gbLabel->setText(QStringLiteral("(%1 GB)").arg(static_cast<double>(gb), 0, 'f', 3));
}

void SplitDialog::apply() {
  jobs::SplitRule rule;

  // Addresses: at least one must be checked; all checked keeps every mail.
  if (m_model->checkedCount() == 0) {
    askUser(m_messages, 236,
            QStringLiteral("Please select at least one email id to use this option. If there are no email ids "
                           "listed, split options can't be applied."),
            app::IconKind::Information, app::Buttons::Ok);
    return;
  }
  // A partial check passes only the checked addresses, in list order; with every row checked
  // `rule.addresses` keeps its default.
  if (m_model->checkedCount() < static_cast<std::size_t>(m_model->rowCount()))
    rule.addresses = m_model->checkedAddresses();

  // Dates: both ends included, by the local calendar day.
  if (m_byDate->isChecked()) {
    if (m_inTheLast->isChecked()) {
      bool ok = false;
      // Empty or non-numeric text fails `ok`. On any rejected value the field is reset to 1 and
      // the dialog stays open.
      const int months = m_months->text().toInt(&ok);
      if (!ok || months < 1 || months > kMaxMonths) {
        askUser(m_messages, 245, QStringLiteral("Select value of months between 1 to 480"), app::IconKind::Error,
                app::Buttons::Ok);
        m_months->setText(QStringLiteral("1"));
        return;
      }
      // The range runs from `monthsAgo` up to `m_today` itself.
      rule.from = dayOf(monthsAgo(months, m_today));
      rule.to = dayOf(m_today);
    } else {
      QDate from = m_from->date();
      QDate to = m_to->date();
      // A reversed range is swapped rather than refused.
      if (from > to) std::swap(from, to);
      rule.from = dayOf(from);
      rule.to = dayOf(to);
    }
  }

  // Size: parts of at most the chosen megabytes, never more than the source.
  if (m_bySize->isChecked()) {
    // Shifting by 20 turns megabytes into bytes: 500 becomes 524,288,000.
    const std::uint64_t bytes = static_cast<std::uint64_t>(m_size->currentText().toULongLong()) << 20;
    std::error_code ec;
    // If the file size cannot be read, `ec` is set, the comparison is skipped and the chosen size
    // is used anyway.
    const auto sourceSize = std::filesystem::file_size(m_sourcePath, ec);
    // A part size exactly equal to the source size is allowed; only a larger one is refused.
    if (!ec && bytes > sourceSize) {
      askUser(m_messages, 241, QStringLiteral("Split size can't exceed OST size."), app::IconKind::Information,
              app::Buttons::Ok);
      return;
    }
    rule.maxPartBytes = bytes;
  }

  // `m_rule` is set only on this success path, and `ask` reads it only after an accepted exec.
  m_rule = std::move(rule);
  accept();
}

std::optional<jobs::SplitRule> SplitDialog::ask(QWidget* parent, const std::set<std::string>& addresses,
                                                const std::filesystem::path& sourcePath,
                                                app::MessageService& messages) {
  // The real current date is passed here; other callers of the constructor can pass a fixed one.
  SplitDialog dialog(addresses, sourcePath, messages, QDate::currentDate(), parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.rule();
}

}  // namespace qm::ui
