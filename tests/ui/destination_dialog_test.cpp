// The destination dialogs of the single-item and contacts CSV saves: the
// naming combo's order, the folder check, Browse, and the close box.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>

#include "support/screenshot.h"
#include "support/scripted_message_service.h"
#include "ui/dialogs/destination_dialog.h"
#include "ui/dialogs/save_options_dialog.h"

using namespace qm;

// Each test builds its own ScriptedMessageService. Its asked list shows whether the dialog raised
// a message before closing or refusing to close.
class DestinationDialogTest : public QObject {
  Q_OBJECT
 private:
  // One temporary folder kept for the whole test object; it is an existing folder, so it serves as
  // a valid destination.
  QTemporaryDir m_tmp;

 private Q_SLOTS:
  void namingByIndex_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("naming");
    // Maps combo index to naming value; the combo's order is not the enum's. For example, index 0
    // gives 1, index 2 gives 7, and index 3 gives 3.
    const int expected[] = {1, 2, 7, 3, 4, 5, 6};
    for (int i = 0; i < 7; ++i) QTest::addRow("index %d", i) << i << expected[i];
  }
  void namingByIndex() {
    QFETCH(int, index);
    QFETCH(int, naming);
    test::ScriptedMessageService messages;
    ui::DestinationDialog dialog(m_tmp.path().toStdString(), messages);
    dialog.show();
    auto* combo = dialog.findChild<QComboBox*>("namingCombo");
    // The combo takes no typed text and starts on its first entry.
    QVERIFY(!combo->isEditable());
    QCOMPARE(combo->currentIndex(), 0);
    combo->setCurrentIndex(index);
    if (index == 2) test::saveScreenshot(&dialog, "destination_dialog");
    dialog.findChild<QPushButton*>("okButton")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(int(dialog.destination().naming), naming);
    // The folder is left as the dialog opened with it, because only the combo was changed.
    QCOMPARE(dialog.destination().folder, std::filesystem::path(m_tmp.path().toStdString()));
  }

  void folderChecks_data() {
    QTest::addColumn<bool>("csv");
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("accepted");
    // An empty or missing folder must be refused with one message; an existing folder must be
    // accepted without any. "TMP" is replaced by the temporary folder when the test runs.
    QTest::newRow("items, empty") << false << "" << false;
    QTest::newRow("items, missing") << false << "/nonexistent/q" << false;
    QTest::newRow("csv, empty") << true << "" << false;
    QTest::newRow("csv, folder") << true << "TMP" << true;
  }
  void folderChecks() {
    QFETCH(bool, csv);
    QFETCH(QString, start);
    QFETCH(bool, accepted);
    if (start == "TMP") start = m_tmp.path();
    test::ScriptedMessageService messages;
    // Held through the FolderDialog base, so both dialog kinds go through the same steps.
    std::unique_ptr<ui::FolderDialog> dialog;
    if (csv)
      dialog = std::make_unique<ui::CsvDestinationDialog>(start.toStdString(), messages);
    else
      dialog = std::make_unique<ui::DestinationDialog>(start.toStdString(), messages);
    dialog->show();
    if (csv && accepted) test::saveScreenshot(dialog.get(), "csv_destination_dialog");
    dialog->findChild<QPushButton*>("okButton")->click();
    QCOMPARE(dialog->result() == QDialog::Accepted, accepted);
    // A refused OK leaves the dialog open.
    QCOMPARE(dialog->isVisible(), !accepted);
    QCOMPARE(messages.asked.size(), accepted ? 0u : 1u);
  }

  // After a save into an existing store the last destination is that
  // store's path: the box starts from the folder holding it.
  void aFileStartsFromItsFolder() {
    // A real, empty file, so the start path names an existing file rather than a folder.
    const QString store = m_tmp.filePath("Outlook.pst");
    QFile file(store);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    test::ScriptedMessageService messages;
    ui::CsvDestinationDialog dialog(store.toStdString(), messages);
    QCOMPARE(dialog.findChild<QLineEdit*>("destinationEdit")->text(), m_tmp.path());
    // startFolderOf returns an existing folder as it is. It returns the parent of a file name
    // whose folder exists, even when the file itself does not. A path whose parent is missing
    // comes back unchanged.
    QCOMPARE(ui::startFolderOf(m_tmp.path().toStdString()), std::filesystem::path(m_tmp.path().toStdString()));
    QCOMPARE(ui::startFolderOf(m_tmp.filePath("new Converted.pst").toStdString()),
             std::filesystem::path(m_tmp.path().toStdString()));
    QCOMPARE(ui::startFolderOf("/nonexistent/q"), std::filesystem::path("/nonexistent/q"));
  }

  void browseFillsTheFolderAndCloseRejects() {
    test::ScriptedMessageService messages;
    ui::CsvDestinationDialog dialog({}, messages);
    int picks = 0;
    // The first call returns an empty string, which stands for a cancelled picker; the second
    // returns the temporary folder.
    dialog.folderPicker = [&](QWidget*, const QString&) { return ++picks == 1 ? QString() : m_tmp.path(); };
    dialog.show();
    auto* browse = dialog.findChild<QPushButton*>("browseButton");
    browse->click();  // cancelled: nothing changes
    QCOMPARE(dialog.findChild<QLineEdit*>("destinationEdit")->text(), QString());
    browse->click();
    QCOMPARE(dialog.folder(), std::filesystem::path(m_tmp.path().toStdString()));
    QVERIFY(dialog.close());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
  }

  // Browse opens where a destination was last picked or used, else in the
  // store's folder, else in the home folder: never in the working folder.
  void browseOpensInTheLastFolderUsed() {
    // The remembered folders are shared by all destination and save options dialogs. They are
    // cleared here and again in the guard, so no other test sees what this one picked.
    ui::forgetRememberedFolders();
    QTemporaryDir home, store, picked, saved;
    const QByteArray oldHome = qgetenv("HOME");
    // HOME points at a temporary folder, so the home fallback can be told apart from the working
    // folder; the guard puts the old value back.
    qputenv("HOME", home.path().toUtf8());
    auto restore = qScopeGuard([&] {
      qputenv("HOME", oldHome);
      ui::forgetRememberedFolders();
    });
    const std::filesystem::path storeFile = (store.path() + "/Outlook.ost").toStdString();
    // Written so the store path exists as a file and its folder can be found.
    std::ofstream(storeFile) << "x";
    struct Step {
      const char* name;
      std::filesystem::path start;  // what the dialog is opened with
      QString typed;                // typed into the box; null: left as it opened
      QString opensIn;
      QString picks;  // what the picker returns; empty: cancelled
      bool ok;        // OK pressed after
    };
    // The steps run in order and build on each other. The path picked in "a relative name" is
    // remembered, so the next step opens there. The typed folder accepted with OK in "a folder
    // typed" is remembered in turn, so the last step, with no start path, opens in it. A relative
    // name typed into the box is not used as the picker's start.
    const Step steps[] = {
        {"nothing known", {}, {}, home.path(), {}, false},
        {"the store's folder", storeFile, {}, store.path(), {}, false},
        {"a relative name", storeFile, "relative/name", store.path(), picked.path(), false},
        {"the folder last picked", storeFile, {}, picked.path(), {}, false},
        {"a folder typed", storeFile, saved.path(), saved.path(), {}, true},
        {"the folder last saved to", {}, {}, saved.path(), {}, false},
    };
    test::ScriptedMessageService messages;
    for (const Step& step : steps) {
      // One message service serves every step; no step is expected to raise a message.
      ui::CsvDestinationDialog dialog(step.start, messages);
      // isNull, not isEmpty: a null QString leaves the box as it opened.
      if (!step.typed.isNull()) dialog.findChild<QLineEdit*>("destinationEdit")->setText(step.typed);
      QString opened;
      dialog.folderPicker = [&](QWidget*, const QString& start) {
        opened = start;
        return step.picks;
      };
      dialog.findChild<QPushButton*>("browseButton")->click();
      QVERIFY2(opened == step.opensIn, step.name);
      if (step.ok) {
        dialog.findChild<QPushButton*>("okButton")->click();
        QVERIFY2(dialog.result() == QDialog::Accepted, step.name);
      }
    }
    // The save options' Browse follows the same rule.
    ui::SaveOptionsInput input;
    // The store file is passed as the destination, yet Browse must open in the folder last saved
    // to. So the remembered folder wins over the store's folder here too.
    input.destination = storeFile;
    input.baseName = "Outlook";
    ui::SaveOptionsDialog options(input, messages, nullptr);
    QString opened;
    options.folderPicker = [&](QWidget*, const QString& start) {
      opened = start;
      return QString();
    };
    options.findChild<QPushButton*>("browseButton")->click();
    QCOMPARE(opened, saved.path());
  }
};

QTEST_MAIN(DestinationDialogTest)
#include "destination_dialog_test.moc"
