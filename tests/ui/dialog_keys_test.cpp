// The desktop's keys in every option, destination and save notice dialog:
// Escape closes it as Cancel (rejected, nothing asked), Return and Enter
// press its default button; the scan notice ends as OK by any of them.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/job_runner.h"
#include "support/screenshot.h"
#include "support/scripted_message_service.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/compaction_dialog.h"
#include "ui/dialogs/destination_dialog.h"
#include "ui/dialogs/find_mailbox_dialog.h"
#include "ui/dialogs/find_message_dialog.h"
#include "ui/dialogs/save_options_dialog.h"
#include "ui/dialogs/save_result_notice.h"
#include "ui/dialogs/scan_notice.h"
#include "ui/dialogs/split_dialog.h"

using namespace qm;

// The runner of the searches, while a test that makes search dialogs runs.
app::JobRunner* g_runner = nullptr;
// Dereferences g_runner, which escapeCancelsFromEveryField sets only while it runs. The find
// dialog factories call this, so they must only be invoked inside that test.
app::JobRunner& runner() { return *g_runner; }

using Factory = std::function<std::unique_ptr<QDialog>(app::MessageService&)>;
// Registers the std::function types so they can be QTest data columns.
Q_DECLARE_METATYPE(Factory)
// The folder an accepted dialog chose.
using Chosen = std::function<std::filesystem::path(QDialog*)>;
Q_DECLARE_METATYPE(Chosen)

class DialogKeysTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void enterAndEscape_data() {
    QTest::addColumn<Factory>("make");
    const auto tmp = std::filesystem::temp_directory_path();
    QTest::newRow("save options") << Factory([tmp](app::MessageService& m) -> std::unique_ptr<QDialog> {
      ui::SaveOptionsInput in;
      in.destination = tmp;
      in.baseName = "Mailbox";
      return std::make_unique<ui::SaveOptionsDialog>(in, m, nullptr);
    });
    QTest::newRow("compaction") << Factory(
        [](app::MessageService&) -> std::unique_ptr<QDialog> { return std::make_unique<ui::CompactionDialog>(); });
    QTest::newRow("split") << Factory([](app::MessageService& m) -> std::unique_ptr<QDialog> {
      // One sender address and an empty folder are enough for the split dialog to open.
      return std::make_unique<ui::SplitDialog>(std::set<std::string>{"a@example.org"}, std::filesystem::path{}, m);
    });
    QTest::newRow("destination") << Factory([tmp](app::MessageService& m) -> std::unique_ptr<QDialog> {
      return std::make_unique<ui::DestinationDialog>(tmp, m);
    });
    QTest::newRow("csv destination") << Factory([tmp](app::MessageService& m) -> std::unique_ptr<QDialog> {
      return std::make_unique<ui::CsvDestinationDialog>(tmp, m);
    });
    QTest::newRow("pst notice") << Factory([](app::MessageService&) -> std::unique_ptr<QDialog> {
      // Built with an empty third member; only the text and the import help link are given.
      return std::make_unique<ui::SaveResultNotice>(
          ui::SaveNotice{"File saved at : \n\n/out/a.pst", ui::SaveNotice::Link::ImportHelp, {}});
    });
  }
  void enterAndEscape() {
    QFETCH(Factory, make);
    {
      test::ScriptedMessageService messages;
      auto dialog = make(messages);
      dialog->show();
      QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
      // Falls back to the dialog itself when no child holds focus, so the key still reaches it.
      QWidget* focus = dialog->focusWidget() ? dialog->focusWidget() : dialog.get();
      QTest::keyClick(focus, Qt::Key_Escape);
      QVERIFY(!dialog->isVisible());
      QCOMPARE(dialog->result(), int(QDialog::Rejected));
      QVERIFY(messages.asked.empty());
    }
    // Each key gets a fresh dialog, because the previous key closed it.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
      test::ScriptedMessageService messages;
      auto dialog = make(messages);
      dialog->show();
      QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
      auto* fallback = dialog->findChild<QPushButton*>("okButton");
      // Dialogs without an okButton are expected to have an applyButton. Whichever is found must
      // be the default button, which Return and Enter press.
      if (!fallback) fallback = dialog->findChild<QPushButton*>("applyButton");
      QVERIFY(fallback && fallback->isDefault());
      QWidget* focus = dialog->focusWidget() ? dialog->focusWidget() : dialog.get();
      QTest::keyClick(focus, key);
      QVERIFY(!dialog->isVisible());
      QCOMPARE(dialog->result(), int(QDialog::Accepted));
      // Accepting with the given starts must not need a confirmation or warning.
      QVERIFY(messages.asked.empty());
    }
  }

  // Escape cancels wherever the keyboard is: in a text box, a date box, a
  // check box, a list or on a button.
  void escapeCancelsFromEveryField_data() {
    QTest::addColumn<Factory>("make");
    const auto tmp = std::filesystem::temp_directory_path();
    QTest::newRow("find message") << Factory([](app::MessageService& m) -> std::unique_ptr<QDialog> {
      auto d = std::make_unique<ui::FindMessageDialog>(runner(), m, [](const jobs::CancelToken&) {
        return std::make_shared<const std::vector<app::MailSearchRow>>();
      });
      // The date box only takes the keyboard once it is enabled by this check box, so this puts it
      // in the field list.
      d->dateCheck()->setChecked(true);  // so that the date box takes the keyboard
      return d;
    });
    QTest::newRow("find mailbox") << Factory([](app::MessageService& m) -> std::unique_ptr<QDialog> {
      return std::make_unique<ui::FindMailboxDialog>(runner(), m);
    });
    QTest::newRow("save options") << Factory([tmp](app::MessageService& m) -> std::unique_ptr<QDialog> {
      ui::SaveOptionsInput in;
      in.destination = tmp;
      in.baseName = "Mailbox";
      return std::make_unique<ui::SaveOptionsDialog>(in, m, nullptr);
    });
    QTest::newRow("destination") << Factory([tmp](app::MessageService& m) -> std::unique_ptr<QDialog> {
      return std::make_unique<ui::DestinationDialog>(tmp, m);
    });
    QTest::newRow("split") << Factory([](app::MessageService& m) -> std::unique_ptr<QDialog> {
      return std::make_unique<ui::SplitDialog>(std::set<std::string>{"a@example.org"}, std::filesystem::path{}, m);
    });
    QTest::newRow("about") << Factory([](app::MessageService&) -> std::unique_ptr<QDialog> {
      return std::make_unique<ui::AboutDialog>(ui::AboutInfo{});
    });
  }
  void escapeCancelsFromEveryField() {
    QFETCH(Factory, make);
    app::JobRunner jobs;
    g_runner = &jobs;
    // The guard clears g_runner even when a QVERIFY returns early, before jobs is destroyed.
    const auto reset = qScopeGuard([] { g_runner = nullptr; });
    // Iteration n opens a fresh dialog and puts focus on its n-th field, because Escape closes the
    // dialog each time. The loop ends once n reaches the field count; n > 0 there proves at least
    // one field was tried.
    for (int n = 0;; ++n) {
      test::ScriptedMessageService messages;
      auto dialog = make(messages);
      dialog->show();
      QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
      // The window must be active; otherwise setFocus does not make the field QApplication's focus
      // widget.
      QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
      QList<QWidget*> fields;
      for (QWidget* w : dialog->findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisible() && !w->focusProxy()) fields << w;
      if (n >= fields.size()) {
        QVERIFY(n > 0);
        break;
      }
      fields[n]->setFocus(Qt::TabFocusReason);
      QWidget* focus = QApplication::focusWidget();
      QVERIFY(focus && focus->window() == dialog.get());
      // Class and object name of the focused widget, shown if the check fails.
      const QByteArray where = focus->metaObject()->className() + QByteArray(" ") + focus->objectName().toUtf8();
      QTest::keyClick(focus, Qt::Key_Escape);
      QVERIFY2(!dialog->isVisible(), where.constData());
      QCOMPARE(dialog->result(), int(QDialog::Rejected));
      QVERIFY2(messages.asked.empty(), where.constData());
    }
  }

  // A destination box takes a folder typed (or pasted) into it, besides the
  // one Browse picks; Return then accepts it.
  void aTypedDestinationIsTaken_data() {
    QTest::addColumn<Factory>("make");
    QTest::addColumn<Chosen>("chosen");
    const auto start = std::filesystem::temp_directory_path();
    QTest::newRow("destination") << Factory([start](app::MessageService& m) -> std::unique_ptr<QDialog> {
      return std::make_unique<ui::DestinationDialog>(start, m);
    }) << Chosen([](QDialog* d) { return static_cast<ui::DestinationDialog*>(d)->destination().folder; });
    QTest::newRow("csv destination") << Factory([start](app::MessageService& m) -> std::unique_ptr<QDialog> {
      return std::make_unique<ui::CsvDestinationDialog>(start, m);
    }) << Chosen([](QDialog* d) { return static_cast<ui::CsvDestinationDialog*>(d)->folder(); });
    QTest::newRow("save options (PST)") << Factory([start](app::MessageService& m) -> std::unique_ptr<QDialog> {
      ui::SaveOptionsInput in;
      in.destination = start;
      in.baseName = "Mailbox";
      return std::make_unique<ui::SaveOptionsDialog>(in, m, nullptr);
    }) << Chosen([](QDialog* d) {
      return static_cast<ui::SaveOptionsDialog*>(d)->request().destination.parent_path();
    });
  }
  void aTypedDestinationIsTaken() {
    QFETCH(Factory, make);
    QFETCH(Chosen, chosen);
    QTemporaryDir typed;
    test::ScriptedMessageService messages;
    auto dialog = make(messages);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    auto* edit = dialog->findChild<QLineEdit*>("destinationEdit");
    QVERIFY(edit && !edit->isReadOnly());
    edit->setFocus();
    // Selecting all first makes the typed text replace the start folder instead of adding to it.
    edit->selectAll();
    QTest::keyClicks(edit, typed.path());
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    // Compared as strings, so the dialog must keep the typed path exactly as typed.
    QCOMPARE(QString::fromStdString(chosen(dialog.get()).string()), typed.path());
    QVERIFY(messages.asked.empty());
  }

  // The scan notice only tells: Return, Enter, Escape and the close box
  // all end it as OK.
  void scanNoticeEndsAsOk_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("return") << int(Qt::Key_Return);
    QTest::newRow("enter") << int(Qt::Key_Enter);
    QTest::newRow("escape") << int(Qt::Key_Escape);
    // 0 stands for the close box rather than a key.
    QTest::newRow("close box") << 0;
  }
  void scanNoticeEndsAsOk() {
    QFETCH(int, key);
    ui::ScanNotice notice;
    notice.show();
    QVERIFY(QTest::qWaitForWindowExposed(&notice));
    if (key == int(Qt::Key_Return)) test::saveScreenshot(&notice, "scan_notice");
    // The key travels as int in the data and is cast back to Qt::Key for the click.
    if (key)
      QTest::keyClick(&notice, Qt::Key(key));
    else
      QVERIFY(notice.close());
    QVERIFY(!notice.isVisible());
    QCOMPARE(notice.result(), int(QDialog::Accepted));
  }
};

QTEST_MAIN(DialogKeysTest)
#include "dialog_keys_test.moc"
