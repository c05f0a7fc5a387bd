// The compaction dialog's choice, its close box, its help buttons, and the
// hover button they are made of.
#include <QCheckBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "app/help_topic.h"
#include "support/screenshot.h"
#include "ui/dialogs/compaction_dialog.h"
#include "ui/dialogs/hover_button.h"

using namespace qm;

// Drives CompactionDialog only through its child widgets, found by object name. It swaps the app's
// help opener for a recorder, so help clicks are checked against the URLs they ask for and no page
// is really opened.
class CompactionDialogTest : public QObject {
  Q_OBJECT
 private:
  // URLs handed to the help opener, in call order. Tests read back() after each click, so only the
  // latest request is compared.
  std::vector<QUrl> m_opened;

 private Q_SLOTS:
  // Runs before every test function. It empties the record and installs an opener that always
  // reports success, so the dialog treats each page as shown.
  void init() {
    m_opened.clear();
    app::setHelpOpener([this](const QUrl& url) {
      m_opened.push_back(url);
      return true;
    });
  }
  // Passing an empty function removes the recorder, which captures this, before the next test
  // installs its own.
  void cleanup() { app::setHelpOpener({}); }

  void choices_data() {
    QTest::addColumn<QString>("radio");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<bool>("junk");
    QTest::addColumn<int>("compaction");
    // With nothing clicked the choice must come back as CompressAttachments with both boxes
    // unticked, which shows the dialog's starting state.
    QTest::newRow("untouched") << "" << false << false << int(jobs::Compaction::CompressAttachments);
    QTest::newRow("remove, both emptied")
        << "removeAttachments" << true << true << int(jobs::Compaction::RemoveAttachments);
    QTest::newRow("extract, junk") << "extractAttachments" << false << true
                                   << int(jobs::Compaction::ExtractAttachments);
    QTest::newRow("extract and compress")
        << "extractCompressAttachments" << true << false << int(jobs::Compaction::ExtractCompressAttachments);
  }
  void choices() {
    QFETCH(QString, radio);
    QFETCH(bool, deleted);
    QFETCH(bool, junk);
    QFETCH(int, compaction);
    ui::CompactionDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // An empty radio name leaves the starting radio selected.
    if (!radio.isEmpty()) dialog.findChild<QRadioButton*>(radio)->click();
    if (deleted) dialog.findChild<QCheckBox*>("emptyDeletedItems")->click();
    if (junk) dialog.findChild<QCheckBox*>("emptyJunkEmail")->click();
    // The data tag becomes part of the file name with spaces replaced, e.g. "extract, junk" gives
    // "compaction_extract,_junk".
    test::saveScreenshot(&dialog, QStringLiteral("compaction_%1").arg(QTest::currentDataTag()).replace(' ', '_'));
    dialog.findChild<QPushButton*>("okButton")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The whole CompactionChoice is compared at once, built as compaction, then deleted items,
    // then junk, from the row's columns.
    const ui::CompactionChoice expected{static_cast<jobs::Compaction>(compaction), deleted, junk};
    QCOMPARE(dialog.choice(), expected);
  }

  // Closing through the close box must give Rejected even after a box was ticked.
  void closeBoxRejects() {
    ui::CompactionDialog dialog;
    dialog.show();
    dialog.findChild<QCheckBox*>("emptyDeletedItems")->click();
    QVERIFY(dialog.close());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
  }

  void helpButtonsOpenTheirTopics() {
    ui::CompactionDialog dialog;
    dialog.show();
    // Each help button paired with the help topic number it must open.
    const std::pair<const char*, int> buttons[] = {{"compressAttachmentsHelp", 105},
                                                   {"extractAttachmentsHelp", 106},
                                                   {"extractCompressAttachmentsHelp", 107},
                                                   {"removeAttachmentsHelp", 108}};
    for (const auto& [name, topic] : buttons) {
      auto* help = dialog.findChild<ui::HoverButton*>(name);
      QVERIFY2(help, name);
      help->click();
      // Every click must reach the opener, since back() is read right after it.
      QCOMPARE(m_opened.back(), app::helpTopicUrl(topic));
    }
    auto* link = dialog.findChild<QLabel*>("relinkHelpLink");
    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(m_opened.back(), app::helpTopicUrl(102));
    // The topic URL resolves to a local file whose name ends in help/topic-102.html.
    QVERIFY(app::helpTopicUrl(102).toLocalFile().endsWith("/help/topic-102.html"));
    // Opening help must not close or accept the dialog.
    QVERIFY(dialog.isVisible());
  }

  // A page that cannot be shown is not a silent click: the user is told
  // where the page is, or that it is not installed.
  void helpThatCannotOpenSaysWhere() {
    // Replaces init's opener with one that always fails, so the dialog must report the failure.
    app::setHelpOpener([](const QUrl&) { return false; });
    QStringList told;
    ui::setHelpFailureNotice([&](QWidget*, const QString& text) { told << text; });
    ui::CompactionDialog dialog;
    dialog.show();
    dialog.findChild<ui::HoverButton*>("compressAttachmentsHelp")->click();
    // The hook is reset before any QCOMPARE, because a failing compare returns at once and would
    // leave it pointing at the local list.
    ui::setHelpFailureNotice({});
    QCOMPARE(told, QStringList{ui::helpFailureText(app::helpTopicUrl(105).toLocalFile())});
    QVERIFY(dialog.isVisible());

    // helpFailureText picks its wording from whether the page file exists. The fresh temporary
    // folder holds no topic-105.html, so the first text is the "not installed" one; after the
    // empty file is written, the same path gives the "no program" text.
    QTemporaryDir dir;
    const QString page = dir.filePath("topic-105.html");
    QCOMPARE(ui::helpFailureText(page), "The help page is not installed. It was looked for at:\n" + page);
    QFile file(page);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(ui::helpFailureText(page),
             "No program to show web pages was found. The help page is:\n" + page + "\nOpen it in a web browser.");
  }

  void hoverButtonFrames() {
    // Two 16x16 frames side by side: red on the left, green on the right.
    QPixmap strip(32, 16);
    strip.fill(Qt::red);
    {
      QPainter p(&strip);
      p.fillRect(16, 0, 16, 16, Qt::green);
    }
    ui::HoverButton button;
    button.setFrames(strip);
    QVERIFY(button.autoRaise());
    QCOMPARE(button.toolTip(), QString("Click here to see details."));
    // Samples the centre pixel of the icon drawn at 16x16 in the given mode.
    const auto colourOf = [](const QIcon& icon, QIcon::Mode mode) {
      return icon.pixmap(QSize(16, 16), mode).toImage().pixelColor(8, 8);
    };
    // The left frame is the normal look and the right frame is the hover (Active) look.
    QCOMPARE(colourOf(button.icon(), QIcon::Normal), QColor(Qt::red));
    QCOMPARE(colourOf(button.icon(), QIcon::Active), QColor(Qt::green));
    // Pressed: the hover frame, whatever the mouse does.
    button.show();
    QTest::mousePress(&button, Qt::LeftButton);
    // While the button is held down, the Normal icon shows the hover frame; releasing it brings
    // back the normal frame.
    QCOMPARE(colourOf(button.icon(), QIcon::Normal), QColor(Qt::green));
    QTest::mouseRelease(&button, Qt::LeftButton);
    QCOMPARE(colourOf(button.icon(), QIcon::Normal), QColor(Qt::red));
  }
};

QTEST_MAIN(CompactionDialogTest)
#include "compaction_dialog_test.moc"
