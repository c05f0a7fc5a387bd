// "Split and Save PST": which mails the new PST keeps (by address, by date)
// and the size at which it starts a new part.  Apply checks the choices in
// order (addresses, months, size) and stays open at the first refusal; the
// result is the split rule of the save request.
#pragma once

#include <QAbstractListModel>
#include <QDate>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/message_service.h"
#include "jobs/save_request.h"
#include "ui/dialogs/dialog_common.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QRadioButton;

namespace qm::ui {

// The date `months` calendar months before `today`, keeping today's day
// number: a day the month lacks rolls over into the next month (three months
// before 31 May is 3 March, or 2 March in a leap year).
QDate monthsAgo(int months, QDate today);

// A checkable list of the scan's addresses, in the set's order, all checked.
class AddressCheckModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit AddressCheckModel(const std::set<std::string>& addresses, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  void setAllChecked(bool checked);
  std::size_t checkedCount() const { return m_checkedCount; }
  std::vector<std::string> checkedAddresses() const;

 Q_SIGNALS:
  void checksChanged();

 private:
  std::vector<std::string> m_addresses;
  std::vector<char> m_checked;
  std::size_t m_checkedCount = 0;
};

class SplitDialog final : public ProgramDialog {
  Q_OBJECT
 public:
  // `today` is the local date the month count starts from.
  SplitDialog(const std::set<std::string>& addresses, std::filesystem::path sourcePath, app::MessageService& messages,
              QDate today = QDate::currentDate(), QWidget* parent = nullptr);

  // The rule Apply made (valid once the dialog was accepted).
  const jobs::SplitRule& rule() const { return m_rule; }
  AddressCheckModel& addressModel() { return *m_model; }

  // Runs the dialog: the rule on Apply, nullopt when cancelled or closed.
  static std::optional<jobs::SplitRule> ask(QWidget* parent, const std::set<std::string>& addresses,
                                            const std::filesystem::path& sourcePath, app::MessageService& messages);

 private:
  void apply();
  void updateDateControls();
  void updateSizeControls();
  void updateListButtons();

  std::filesystem::path m_sourcePath;
  app::MessageService& m_messages;
  QDate m_today;
  jobs::SplitRule m_rule;

  AddressCheckModel* m_model;
  QListView* m_list;
  QPushButton* m_selectAll;
  QPushButton* m_unselectAll;
  QCheckBox* m_byDate;
  QRadioButton* m_inTheLast;
  QLineEdit* m_months;
  QLabel* m_monthsLabel;
  QRadioButton* m_between;
  QDateEdit* m_from;
  QLabel* m_andLabel;
  QDateEdit* m_to;
  QCheckBox* m_bySize;
  QLabel* m_sizeLabel;
  QComboBox* m_size;
  QLabel* m_mbLabel;
  QLabel* m_gbLabel;
};

}  // namespace qm::ui
