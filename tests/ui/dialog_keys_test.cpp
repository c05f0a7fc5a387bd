// The desktop's keys in every option, destination and save notice dialog:
// Escape closes it as Cancel (rejected, nothing asked), Return and Enter
// press its default button; the scan notice ends as OK by any of them.
#include <QPushButton>
#include <QtTest>
#include <functional>
#include <memory>

#include "support/screenshot.h"
#include "support/scripted_message_service.h"
#include "ui/dialogs/compaction_dialog.h"
#include "ui/dialogs/destination_dialog.h"
#include "ui/dialogs/save_options_dialog.h"
#include "ui/dialogs/save_result_notice.h"
#include "ui/dialogs/scan_notice.h"
#include "ui/dialogs/split_dialog.h"

using namespace qm;

using Factory = std::function<std::unique_ptr<QDialog>(app::MessageService&)>;
Q_DECLARE_METATYPE(Factory)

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
      return std::make_unique<ui::SplitDialog>(std::set<std::string>{"a@example.org"}, std::filesystem::path{}, m);
    });
    QTest::newRow("destination") << Factory([tmp](app::MessageService& m) -> std::unique_ptr<QDialog> {
      return std::make_unique<ui::DestinationDialog>(tmp, m);
    });
    QTest::newRow("csv destination") << Factory([tmp](app::MessageService& m) -> std::unique_ptr<QDialog> {
      return std::make_unique<ui::CsvDestinationDialog>(tmp, m);
    });
    QTest::newRow("pst notice") << Factory([](app::MessageService&) -> std::unique_ptr<QDialog> {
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
      QWidget* focus = dialog->focusWidget() ? dialog->focusWidget() : dialog.get();
      QTest::keyClick(focus, Qt::Key_Escape);
      QVERIFY(!dialog->isVisible());
      QCOMPARE(dialog->result(), int(QDialog::Rejected));
      QVERIFY(messages.asked.empty());
    }
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
      test::ScriptedMessageService messages;
      auto dialog = make(messages);
      dialog->show();
      QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
      auto* fallback = dialog->findChild<QPushButton*>("okButton");
      if (!fallback) fallback = dialog->findChild<QPushButton*>("applyButton");
      QVERIFY(fallback && fallback->isDefault());
      QWidget* focus = dialog->focusWidget() ? dialog->focusWidget() : dialog.get();
      QTest::keyClick(focus, key);
      QVERIFY(!dialog->isVisible());
      QCOMPARE(dialog->result(), int(QDialog::Accepted));
      QVERIFY(messages.asked.empty());
    }
  }

  // The scan notice only tells: Return, Enter, Escape and the close box
  // all end it as OK.
  void scanNoticeEndsAsOk_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("return") << int(Qt::Key_Return);
    QTest::newRow("enter") << int(Qt::Key_Enter);
    QTest::newRow("escape") << int(Qt::Key_Escape);
    QTest::newRow("close box") << 0;
  }
  void scanNoticeEndsAsOk() {
    QFETCH(int, key);
    ui::ScanNotice notice;
    notice.show();
    QVERIFY(QTest::qWaitForWindowExposed(&notice));
    if (key == int(Qt::Key_Return)) test::saveScreenshot(&notice, "scan_notice");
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
