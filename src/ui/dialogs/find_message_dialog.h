// "Find Message": searches the loaded mailbox's mails by To, From, Subject
// and day.  The search runs as a job over a fixed copy of the mail rows; its
// hits arrive in batches and fill a sortable list.  A double-click opens a
// hit, a right-click on a row offers to save that row as MSG, EML, RTF, HTML
// or PDF.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/job_runner.h"
#include "app/mail_search.h"
#include "app/message_service.h"
#include "app/ui_channel.h"
#include "jobs/save_request.h"

class QAction;
class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace qm::ui {

// The hits of one search, in the order found.
class MailHitModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { Attachment, From, To, Subject, Date, Folder, ColumnCount };
  static constexpr int kSortRole = Qt::UserRole + 1;

  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void append(std::vector<app::MailSearchRow> rows);
  void clear();
  const app::MailSearchRow& hit(int row) const { return m_rows[static_cast<std::size_t>(row)]; }

 private:
  std::vector<app::MailSearchRow> m_rows;
};

class FindMessageDialog final : public QDialog {
  Q_OBJECT
 public:
  FindMessageDialog(app::JobRunner& runner, app::MessageService& messages, app::MailSearchJob::Source source,
                    QWidget* parent = nullptr);
  ~FindMessageDialog() override;

  // A double-clicked hit.
  void setOpenHandler(std::function<void(std::uint64_t nodeId)> open) { m_open = std::move(open); }
  // Whether a preview or a save runs now (then a double-click opens nothing).
  void setBusyCheck(std::function<bool()> busy) { m_busy = std::move(busy); }
  // "Save as ..." of a hit.
  void setSaveHandler(std::function<void(std::uint64_t nodeId, jobs::SaveTarget target)> save) {
    m_save = std::move(save);
  }
  // Runs the context menu and returns the action chosen (tests pick one).
  void setMenuRunner(std::function<QAction*(QMenu&, const QPoint& globalPos)> run) { m_runMenu = std::move(run); }

  QLineEdit* toEdit() const { return m_to; }
  QLineEdit* fromEdit() const { return m_from; }
  QLineEdit* subjectEdit() const { return m_subject; }
  QCheckBox* dateCheck() const { return m_dateCheck; }
  QDateEdit* dateEdit() const { return m_date; }
  QPushButton* findNowButton() const { return m_findNow; }
  QPushButton* stopButton() const { return m_stop; }
  QLabel* statusLabel() const { return m_status; }
  QTableView* results() const { return m_view; }
  bool searching() const { return m_job != 0; }

  void findNow();
  void stopSearch();
  void reject() override;
  // The right-click at a point of the list's viewport.
  void contextMenuAt(const QPoint& viewportPos);
  // The hit shown at a row of the list (as sorted).
  const app::MailSearchRow& hitAt(int viewRow) const;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void updateFindNow();
  void enableCriteria(bool on);
  void searchDone(std::size_t hits);
  // During a search: true when the dialog may end now.
  bool mayClose();

  app::JobRunner& m_runner;
  app::MessageService& m_messages;
  app::MailSearchJob::Source m_source;
  std::function<void(std::uint64_t)> m_open;
  std::function<bool()> m_busy;
  std::function<void(std::uint64_t, jobs::SaveTarget)> m_save;
  std::function<QAction*(QMenu&, const QPoint&)> m_runMenu;

  QLineEdit* m_to;
  QLineEdit* m_from;
  QLineEdit* m_subject;
  QCheckBox* m_dateCheck;
  QLabel* m_dateLabel;
  QDateEdit* m_date;
  QPushButton* m_findNow;
  QPushButton* m_stop;
  QProgressBar* m_busyBar;
  QLabel* m_status;
  QTableView* m_view;
  MailHitModel* m_model;
  QSortFilterProxyModel* m_proxy;

  app::JobId m_job = 0;
  bool m_stopping = false;
  app::UiChannel<std::vector<app::MailSearchRow>> m_hits;
};

}  // namespace qm::ui
