// The window's Help tab and Update Wizard: Help Topics opens the guide (a
// message when its page is missing), About opens the About box and from it
// the licence viewer, and Update Wizard opens the update wizard.
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "app/application.h"
#include "app/help_topic.h"
#include "app/job_runner.h"
#include "app/services.h"
#include "support/qt_fixtures.h"
#include "support/screenshot.h"
#include "support/scripted_message_service.h"
#include "support/window_harness.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/update_wizard.h"
#include "ui/frame/main_window.h"
#include "ui/frame/window_parts.h"

using namespace qm;
using qm::test::ScriptedMessageService;
using qm::ui::MainWindow;

namespace {

struct Harness : qm::test::AppWindow {
  Harness() {
    window->resize(1000, 700);
    window->show();
  }
  ~Harness() { app::setHelpOpener({}); }

  void trigger(const char* action) { window->findChild<QAction*>(QString::fromLatin1(action))->trigger(); }
};

}  // namespace

class WindowHelpAboutTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void helpTopicsOpensTheGuideOrSaysItIsMissing_data() {
    QTest::addColumn<bool>("opens");
    QTest::newRow("page opened") << true;
    QTest::newRow("page missing") << false;
  }
  void helpTopicsOpensTheGuideOrSaysItIsMissing() {
    QFETCH(bool, opens);
    Harness h;
    QList<QUrl> opened;
    app::setHelpOpener([&](const QUrl& url) {
      opened << url;
      return opens;
    });
    h.trigger("helpTopicsAction");
    QCOMPARE(opened, QList<QUrl>{app::helpTopicUrl(MainWindow::kGuideTopic)});
    QVERIFY(opened[0].toLocalFile().endsWith(QStringLiteral("/help/topic-117.html")));
    if (opens) {
      QVERIFY(h.messages.asked.empty());
    } else {
      QCOMPARE(h.messages.asked.size(), std::size_t{1});
      const auto& box = h.messages.asked[0];
      QVERIFY(box.icon == app::IconKind::Warning);
      QVERIFY(QString::fromStdString(box.text).contains(opened[0].toLocalFile()));
    }
  }

  // Without a scripted opener the page must really be there: the build's
  // data folder lacks it, so the user is told instead of nothing happening.
  void aMissingPageIsReportedByTheDesktopOpener() {
    Harness h;
    if (QFileInfo::exists(app::helpTopicUrl(MainWindow::kGuideTopic).toLocalFile()))
      QSKIP("the guide is installed beside this test");
    h.trigger("helpTopicsAction");
    QCOMPARE(h.messages.asked.size(), std::size_t{1});
  }

  // Every topic a dialog or the window opens has its page in the data folder.
  void everyTopicHasAPage() {
    for (int topic : {102, 105, 106, 107, 108, 115, 117, 127, 129}) {
      const QString page = QString::fromStdString((qm::test::sourceDir() / "data/help").string()) +
                           QStringLiteral("/topic-%1.html").arg(topic);
      QFile file(page);
      QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(page));
      const QByteArray html = file.readAll();
      QVERIFY2(html.startsWith("<!DOCTYPE html>") && html.contains("</html>"), qPrintable(page));
    }
  }

  void aboutOpensTheAboutBoxAndItsLicenceViewer() {
    Harness h;
    h.trigger("aboutAction");
    QPointer<ui::AboutDialog> about = h.window->findChild<ui::AboutDialog*>();
    QVERIFY(about);
    QVERIFY(about->isVisible());
    QCOMPARE(about->windowModality(), Qt::WindowModal);
    QVERIFY(h.messages.asked.empty());
    const auto labels = about->findChildren<QLabel*>();
    QVERIFY(std::any_of(labels.begin(), labels.end(),
                        [](QLabel* l) { return l->text().contains(QString::fromUtf8(app::build::kVersion)); }));
    qm::test::saveScreenshot(about, QStringLiteral("window_about"));

    QString viewer;
    QTimer::singleShot(0, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      viewer = modal->objectName();
      qm::test::saveScreenshot(modal, QStringLiteral("window_about_licence"));
      modal->close();
    });
    about->findChild<QPushButton*>(QStringLiteral("viewLicenseButton"))->click();
    QCOMPARE(viewer, QStringLiteral("licenceDialog"));

    about->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
    QTRY_VERIFY(about.isNull());  // closed and deleted; a second About starts afresh
    h.trigger("aboutAction");
    QCOMPARE(h.window->findChildren<ui::AboutDialog*>().size(), 1);
  }

  // Without an update server in the settings or the build, the command's
  // wizard says so on its check page, and the program stays.
  void updateWizardOpensTheWizard() {
    Harness h;
    if (*app::build::kUpdateBaseUrl && *app::build::kUpdatePublicKey) QSKIP("this build has an update server");
    QString status;
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* wizard = qobject_cast<ui::UpdateWizard*>(QApplication::activeModalWidget());
      if (!wizard) return;
      seen = true;
      wizard->next();
      status = wizard->currentPage()->findChild<QLabel*>(QStringLiteral("statusText"))->text();
      qm::test::saveScreenshot(wizard, QStringLiteral("window_update_not_configured"));
      wizard->reject();
    });
    h.trigger("updateWizardAction");
    QVERIFY(seen);
    QCOMPARE(status, QStringLiteral("No update server is configured."));
    QVERIFY(h.messages.asked.empty());
    QVERIFY(h.window->isVisible());
  }
};

QTEST_MAIN(WindowHelpAboutTest)
#include "window_help_about_test.moc"
