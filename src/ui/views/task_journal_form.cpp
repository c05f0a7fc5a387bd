/*
 * Fills the caption and value grid at the top of the item popups. The three field functions copy a
 * preview's texts into QStrings and keep its times as stored times. Each show method then lays one
 * kind's six captions and values into the grid through setRows, formatting dates, status, percent
 * and duration with the popup text helpers from task_journal. A row whose caption is empty is
 * hidden together with its value.
 */
#include "ui/views/task_journal_form.h"

#include <QGridLayout>
#include <QLabel>

#include "ui/views/task_journal.h"

namespace qm::ui {

AppointmentFields appointmentFields(const preview::AppointmentPreview& p) {
  return {QString::fromStdString(p.subject), QString::fromStdString(p.location), p.start, p.end};
}

TaskFields taskFields(const preview::TaskPreview& p) {
  return {QString::fromStdString(p.subject), p.dueDate, p.status, p.startDate, p.percentComplete,
          QString::fromStdString(p.owner)};
}

JournalFields journalFields(const preview::JournalPreview& p) {
  QStringList companies;
  // Companies are joined with "; ", so an empty list gives an empty text and a single company
  // stands alone.
  for (const std::string& c : p.companies) companies << QString::fromStdString(c);
  return {QString::fromStdString(p.subject), QString::fromStdString(p.type), companies.join(QStringLiteral("; ")),
          p.start, p.durationMinutes};
}

ItemFieldsForm::ItemFieldsForm(QWidget* parent) : QWidget(parent) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->setHorizontalSpacing(12);
  // Column 1, the values, takes any spare width; the captions keep their own.
  grid->setColumnStretch(1, 1);
  QFont bold = font();
  bold.setBold(true);
  // Each label is a child of the form, so Qt deletes it with the form.
  for (int row = 0; row < kRows; ++row) {
    m_captions[static_cast<size_t>(row)] = new QLabel(this);
    m_captions[static_cast<size_t>(row)]->setFont(bold);
    m_values[static_cast<size_t>(row)] = new QLabel(this);
    for (QLabel* label : {m_captions[static_cast<size_t>(row)], m_values[static_cast<size_t>(row)]}) {
      label->setTextFormat(Qt::PlainText);  // item texts are never markup
    }
    // Values can be selected and copied with the mouse; captions cannot.
    m_values[static_cast<size_t>(row)]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(m_captions[static_cast<size_t>(row)], row, 0);
    grid->addWidget(m_values[static_cast<size_t>(row)], row, 1);
  }
  QPalette pal = palette();  // the theme's page colours, as the popup around it
  pal.setColor(QPalette::Window, pal.color(QPalette::Base));
  pal.setColor(QPalette::WindowText, pal.color(QPalette::Text));
  setPalette(pal);
  // Without autoFillBackground the Window colour set above would not be painted behind the labels.
  setAutoFillBackground(true);
}

void ItemFieldsForm::setRows(const std::array<QString, kRows>& captions, const std::array<QString, kRows>& values) {
  for (size_t row = 0; row < kRows; ++row) {
    m_captions[row]->setText(captions[row]);
    m_values[row]->setText(values[row]);
    // Visibility follows the caption alone: a row with a caption but an empty value stays shown,
    // and a row without a caption hides its value too.
    m_captions[row]->setVisible(!captions[row].isEmpty());
    m_values[row]->setVisible(!captions[row].isEmpty());
  }
}

// Captions and visibility are left as they are; only the values go blank.
void ItemFieldsForm::clearValues() {
  for (QLabel* v : m_values) v->clear();
}

void ItemFieldsForm::showAppointment(const AppointmentFields& f) {
  // An appointment fills four rows; the last two get empty captions and are hidden.
  m_caption = f.subject;
  setRows({QStringLiteral("Subject:"),
           QStringLiteral("Location:"),
           QStringLiteral("Start Time:"),
           QStringLiteral("End Time:"),
           {},
           {}},
          {f.subject, f.location, popupDateTimeText(f.start), popupDateTimeText(f.end), {}, {}});
}

void ItemFieldsForm::showTask(const TaskFields& f) {
  m_caption = f.subject;
  setRows({QStringLiteral("Subject:"), QStringLiteral("Due Date:"), QStringLiteral("Status:"),
           QStringLiteral("Start Date:"), QStringLiteral("% Complete:"), QStringLiteral("Owner:")},
          {f.subject, popupDateText(f.due), taskStatusText(f.status), popupDateText(f.start),
           taskPercentText(f.percentComplete), f.owner});
}

void ItemFieldsForm::showJournal(const JournalFields& f) {
  m_caption = f.subject;
  // The sixth row stays, empty, where a task shows its owner.
  setRows({QStringLiteral("Subject:"), QStringLiteral("Entry Type:"), QStringLiteral("Company:"),
           QStringLiteral("Start Time:"), QStringLiteral("Duration:"), QStringLiteral(" ")},
          {f.subject, f.entryType, f.company, popupDateTimeText(f.start), journalDurationText(f.durationMinutes), {}});
  // The " " caption keeps the sixth row visible through setRows; clearing it afterwards leaves it
  // blank, and since only setRows sets visibility, the empty row still holds its place.
  m_captions[kRows - 1]->clear();
}

// row must lie in 0..kRows-1.
QString ItemFieldsForm::captionText(int row) const { return m_captions[static_cast<size_t>(row)]->text(); }
QString ItemFieldsForm::valueText(int row) const { return m_values[static_cast<size_t>(row)]->text(); }

}  // namespace qm::ui
