// The fields at the top of the item popups: bold captions and plain-text
// values for an appointment ("Subject:", "Location:", "Start Time:", "End
// Time:"), a task and a journal entry.  The popup puts the body and the
// attachments below.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>

#include "base/file_time.h"
#include "preview/records.h"

class QLabel;

namespace qm::ui {

struct AppointmentFields {
  QString subject;
  QString location;
  std::optional<FileTime> start;
  std::optional<FileTime> end;
};

struct TaskFields {
  QString subject;
  std::optional<FileTime> due;
  std::optional<int> status;
  std::optional<FileTime> start;
  std::optional<double> percentComplete;  // 0..1
  QString owner;
};

struct JournalFields {
  QString subject;
  QString entryType;
  QString company;
  std::optional<FileTime> start;
  std::int64_t durationMinutes = 0;
};

// The fields from the previews a preview job builds.
AppointmentFields appointmentFields(const preview::AppointmentPreview& preview);
TaskFields taskFields(const preview::TaskPreview& preview);
JournalFields journalFields(const preview::JournalPreview& preview);

// Six caption and value rows; every text is shown as plain text.
class ItemFieldsForm final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRows = 6;
  explicit ItemFieldsForm(QWidget* parent = nullptr);

  void showAppointment(const AppointmentFields& fields);
  void showTask(const TaskFields& fields);
  void showJournal(const JournalFields& fields);
  void clearValues();

  // The popup's caption: the item's subject.
  QString caption() const { return m_caption; }
  QString captionText(int row) const;
  QString valueText(int row) const;
  QLabel* valueLabel(int row) const { return m_values[static_cast<size_t>(row)]; }
  QLabel* captionLabel(int row) const { return m_captions[static_cast<size_t>(row)]; }

 private:
  void setRows(const std::array<QString, kRows>& captions, const std::array<QString, kRows>& values);
  std::array<QLabel*, kRows> m_captions{};
  std::array<QLabel*, kRows> m_values{};
  QString m_caption;
};

}  // namespace qm::ui
