// The About box (version, system, the support link and what it may open)
// and the licence viewer (one row per line of eula.dat).
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSysInfo>
#include <QtTest>
#include <fstream>

#include "app/data_folder.h"
#include "app/services.h"
#include "support/screenshot.h"
#include "support/temp_dir.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/licence_dialog.h"

using qm::ui::AboutDialog;
using qm::ui::AboutInfo;
using qm::ui::LicenceDialog;

// Each private slot is one test; a slot ending in _data supplies the rows for the slot of the same
// name.
class AboutDialogTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void showsVersionAndSystem() {
    // The fourth member of the info is left empty here and in every other construction in this
    // file.
    AboutDialog d({QString::fromUtf8(qm::app::build::kVersion), "Support", "https://support.example.test/", {}});
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    qm::test::saveScreenshot(&d, "about");
    QCOMPARE(d.windowTitle(), QString("Quillmark"));
    // One size, at least 440 wide: nothing to maximise.
    QCOMPARE(d.minimumSize(), d.maximumSize());
    QVERIFY(d.width() >= 440);
    QCOMPARE(d.findChild<QLabel*>("productName")->text(), QString("Quillmark"));
    QCOMPARE(d.findChild<QLabel*>("productVersion")->text(), QString::fromUtf8(qm::app::build::kVersion));
    QCOMPARE(d.findChild<QLabel*>("systemName")->text(), QSysInfo::prettyProductName());
    QCOMPARE(d.findChild<QLabel*>("systemVersion")->text(), QSysInfo::kernelVersion());
    bool shown = false;
    // The button calls the injected shower, so the test sees the click without opening a licence
    // window.
    d.setLicenceShower([&] { shown = true; });
    QTest::mouseClick(d.findChild<QPushButton*>("viewLicenseButton"), Qt::LeftButton);
    QVERIFY(shown);
  }

  void supportLink_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("link");
    // Stands for the desktop's answer: the injected opener returns it.
    QTest::addColumn<bool>("opens");  // what the desktop answers
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("reachesOpener");
    QTest::addRow("https") << "Support"
                           << "https://support.example.test/" << true << true << true;
    QTest::addRow("http, browser fails") << "Support"
                                         << "http://support.example.test/" << false << true << true;
    // An empty address, empty text, or a file or javascript link hides the label and must never
    // reach the opener.
    QTest::addRow("no address") << "Support"
                                << "" << true << false << false;
    QTest::addRow("no text") << ""
                             << "https://support.example.test/" << true << false << false;
    QTest::addRow("file") << "Support"
                          << "file:///etc/passwd" << true << false << false;
    QTest::addRow("javascript") << "Support"
                                << "javascript:alert(1)" << true << false << false;
  }
  void supportLink() {
    QFETCH(QString, text);
    QFETCH(QString, link);
    QFETCH(bool, opens);
    QFETCH(bool, visible);
    QFETCH(bool, reachesOpener);
    AboutDialog d({"1.0", text, link, {}});
    QList<QUrl> opened;
    d.setUrlOpener([&](const QUrl& url) {
      opened.push_back(url);
      return opens;
    });
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(d.supportLabel()->isVisible(), visible);
    const QColor blue(0, 0, 255), purple(128, 0, 128);
    // Blue before any click, whether the label is shown or hidden.
    QCOMPARE(d.supportLabel()->palette().color(QPalette::WindowText), blue);
    if (visible)
      QTest::mouseClick(d.supportLabel(), Qt::LeftButton);
    else
      d.openSupportLink();
    QCOMPARE(opened.size(), reachesOpener ? 1 : 0);
    if (reachesOpener) QCOMPARE(opened[0], QUrl(link));
    // Visited and purple only when the opener was reached and answered true; the http row, whose
    // browser fails, stays blue and unvisited.
    QCOMPARE(d.linkVisited(), reachesOpener && opens);
    QCOMPARE(d.supportLabel()->palette().color(QPalette::WindowText), reachesOpener && opens ? purple : blue);
  }

  void licenceRows_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("rows");
    // A blank line keeps its empty row; the final newline adds none.
    QTest::addRow("lines") << QByteArray("One\nTwo\n\nFour\n") << QStringList{"One", "Two", "", "Four"};
    // The carriage return is dropped, and a last line without an end still becomes a row.
    QTest::addRow("crlf, no last end") << QByteArray("One\r\nTwo") << QStringList{"One", "Two"};
    // The lone byte 0xE9 is not valid UTF-8 and becomes U+FFFD, while the valid two-byte ä is
    // kept.
    QTest::addRow("bad byte") << QByteArray("Caf\xe9 \xc3\xa4\n")
                              << QStringList{QString::fromUtf8("Caf\xef\xbf\xbd \xc3\xa4")};
    QTest::addRow("empty") << QByteArray() << QStringList{};
  }
  void licenceRows() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, rows);
    qm::test::TempDir dir;
    // Written in binary so the CRLF and invalid bytes reach the dialog unchanged.
    std::ofstream(dir / "eula.dat", std::ios::binary).write(bytes.constData(), bytes.size());
    // The dialog is given the folder and reads eula.dat inside it.
    LicenceDialog d(QString::fromStdString(dir.path.string()));
    QCOMPARE(d.list()->count(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
      QCOMPARE(d.list()->item(i)->text(), rows[i]);
      QCOMPARE(d.list()->item(i)->foreground().color(), QColor(Qt::black));
      // Every row is black text on grey 170.
      QCOMPARE(d.list()->item(i)->background().color(), QColor(170, 170, 170));
    }
    // Only the "lines" row has four rows, so just it is captured.
    if (rows.size() == 4) {
      d.show();
      QVERIFY(QTest::qWaitForWindowExposed(&d));
      qm::test::saveScreenshot(&d, "licence");
    }
  }

  // The data folder from the executable's place: an install's share folder,
  // a build folder's source tree, or none.
  void dataFolderFromTheExecutable_data() {
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QStringList>("folders");  // made before the look-up
    QTest::addColumn<QString>("found");
    QTest::addRow("installed") << "prefix/bin" << QStringList{"prefix/bin", "prefix/share/quillmark"}
                               << "prefix/share/quillmark";
    QTest::addRow("build folder, any depth")
        << "build/release/sub" << QStringList{"build/release/sub", "src/data/help"} << "src/data";
    QTest::addRow("build folder, no source data") << "build/release" << QStringList{"build/release"} << "";
    QTest::addRow("none") << "elsewhere/bin" << QStringList{"elsewhere/bin"} << "";
  }
  void dataFolderFromTheExecutable() {
    QFETCH(QString, exe);
    QFETCH(QStringList, folders);
    QFETCH(QString, found);
    qm::test::TempDir dir;
    const QString root = QString::fromStdString(dir.path.string());
    for (const QString& f : folders) QVERIFY(QDir(root).mkpath(f));
    qm::app::DataFolderPlaces places;
    // root/prefix/bin/../share/quillmark cleans to root/prefix/share/quillmark, which the
    // installed row creates.
    places.installed = QDir::cleanPath(root + "/" + exe + "/../share/quillmark");
    // An executable anywhere below build, such as build/release/sub, falls back to sourceData, but
    // only when that folder exists.
    places.buildTree = root + "/build";
    places.sourceData = root + "/src/data";
    const QString got = qm::app::findDataFolder(root + "/" + exe, places);
    // An empty expected folder means the look-up must return a null QString.
    QCOMPARE(got, found.isEmpty() ? QString() : root + "/" + found);
  }

  // No licence file: the list says so and where it was looked for, grey
  // like the rows; no data folder at all: says that.
  void missingLicenceIsNamed() {
    qm::test::TempDir dir;
    const QString folder = QString::fromStdString((dir.path / "nowhere").string());
    {
      // An empty folder stands for no data folder found: two rows, the first saying so.
      LicenceDialog none(QString{});
      QCOMPARE(none.list()->count(), 2);
      QCOMPARE(none.list()->item(0)->text(),
               QString("The licence agreement cannot be shown: the program's data folder was not found."));
    }
    LicenceDialog d(folder);
    QCOMPARE(d.list()->count(), 2);
    // The second row names the full path that was tried.
    QCOMPARE(d.list()->item(1)->text(), QString("It was looked for at %1/eula.dat.").arg(folder));
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    qm::test::saveScreenshot(&d, "licence_missing");
    const QImage shown = d.list()->viewport()->grab().toImage();
    // The middle of the viewport must show the same grey as the rows.
    QCOMPARE(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)), QColor(170, 170, 170));
  }
};

// The moc include below is needed because a Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(AboutDialogTest)
#include "about_dialog_test.moc"
