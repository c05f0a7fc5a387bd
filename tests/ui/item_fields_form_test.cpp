// The fields of the appointment, task and journal popups, from their previews.
#include <QLabel>
#include <QtTest>

#include "support/screenshot.h"
#include "ui/views/task_journal_form.h"

using namespace qm::ui;

namespace {

// Converts a local wall-clock date and time to a FileTime through Unix seconds; dereferencing
// assumes the conversion succeeds.
qm::FileTime localTime(QDate d, QTime t) { return *qm::unixSecondsToFileTime(QDateTime(d, t).toSecsSinceEpoch()); }

// Reads the captions or the values of all kRows rows, so the comparisons include trailing empty
// rows.
QStringList column(const ItemFieldsForm& form, bool values) {
  QStringList out;
  for (int r = 0; r < ItemFieldsForm::kRows; ++r) out << (values ? form.valueText(r) : form.captionText(r));
  return out;
}

// Task preview with only a subject; every other field keeps its default.
qm::preview::TaskPreview taskWithSubject(const std::string& subject) {
  qm::preview::TaskPreview t;
  t.subject = subject;
  return t;
}

}  // namespace

class ItemFieldsFormTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Dates in the locale these tests are written for.
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

  void appointment() {
    qm::preview::AppointmentPreview appointment;
    // A subject with markup checks that both the caption and the first value label keep the tags
    // as plain text.
    appointment.subject = "<b>Review</b>";
    appointment.location = "Room 4";
    appointment.start = localTime(QDate(2021, 7, 14), QTime(9, 0));
    ItemFieldsForm form;
    form.showAppointment(appointmentFields(appointment));
    QCOMPARE(form.caption(), QStringLiteral("<b>Review</b>"));
    // Only the first four rows are compared; End Time is empty because no end was set.
    QCOMPARE(column(form, false).mid(0, 4), (QStringList{"Subject:", "Location:", "Start Time:", "End Time:"}));
    QCOMPARE(column(form, true).mid(0, 4),
             (QStringList{"<b>Review</b>", "Room 4", "Wednesday, July 14, 2021 9:00 AM", ""}));
    QCOMPARE(form.valueLabel(0)->textFormat(), Qt::PlainText);
    form.resize(420, 140);
    form.show();
    qm::test::saveScreenshot(&form, QStringLiteral("popup_fields_appointment"));
  }

  void task() {
    auto task = taskWithSubject("Write report");
    // Status 2 reads "Completed", 0.75 reads "75 %", and a due date at midnight shows the date
    // alone.
    task.status = 2;
    task.percentComplete = 0.75;
    task.dueDate = localTime(QDate(2014, 3, 7), QTime(0, 0));
    task.owner = "Ann";
    ItemFieldsForm form;
    form.showTask(taskFields(task));
    QCOMPARE(column(form, false),
             (QStringList{"Subject:", "Due Date:", "Status:", "Start Date:", "% Complete:", "Owner:"}));
    QCOMPARE(column(form, true),
             (QStringList{"Write report", "Friday, March 7, 2014", "Completed", "", "75 %", "Ann"}));

    // No task data at all: not started, no percent, no dates.
    form.showTask(taskFields(taskWithSubject("Bare")));
    // A default task shows "Not Started" for status and leaves the due date, start date, percent
    // and owner blank.
    QCOMPARE(column(form, true), (QStringList{"Bare", "", "Not Started", "", "", ""}));
  }

  void journalAfterTask() {
    qm::preview::JournalPreview journal;
    journal.subject = "Call with Contoso";
    journal.type = "Phone call";
    journal.companies = {"Contoso", "Fabrikam"};
    journal.start = localTime(QDate(2021, 2, 4), QTime(13, 1));
    // 6 × 1440 = 8640 minutes, shown as "6 days".
    journal.durationMinutes = 6 * 1440;
    ItemFieldsForm form;
    // Showing a task first checks that the journal replaces every row, down to an empty sixth
    // caption and value.
    form.showTask(taskFields(taskWithSubject("Earlier task")));
    form.showJournal(journalFields(journal));
    QCOMPARE(column(form, false), (QStringList{"Subject:", "Entry Type:", "Company:", "Start Time:", "Duration:", ""}));
    QCOMPARE(column(form, true), (QStringList{"Call with Contoso", "Phone call", "Contoso; Fabrikam",
                                              "Thursday, February 4, 2021 1:01 PM", "6 days", ""}));
    form.resize(420, 180);
    form.show();
    qm::test::saveScreenshot(&form, QStringLiteral("popup_fields_journal"));
  }
};

QTEST_MAIN(ItemFieldsFormTest)
#include "item_fields_form_test.moc"
