// The application shell: settings ranges, one instance, the private
// temporary folder, and the command enables of the run state.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <fstream>

#include "app/application.h"
#include "app/frame_state.h"
#include "app/instance_lock.h"
#include "app/run_temp_dir.h"
#include "app/services.h"
#include "app/settings.h"
#include "support/scripted_message_service.h"

using namespace qm::app;
using qm::test::ScriptedMessageService;
namespace fs = std::filesystem;

// Every slot runs on its own: the slots that touch files make a fresh QTemporaryDir, so settings
// files, locks and temp folders never carry over from one case to the next.
class AppShellTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Each row stores one raw value under one key, then states the value loadSettings must hand
  // back. A value out of range or unreadable comes back as the row's expected value. For example,
  // mail view 7, -1 and "one" all give 0, while 2 stays 2.
  void settingsRanges_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("expected");
    QTest::newRow("mailView 7") << "view/mailView" << QVariant(7) << 0;
    QTest::newRow("mailView -1") << "view/mailView" << QVariant(-1) << 0;
    QTest::newRow("mailView 2") << "view/mailView" << QVariant(2) << 2;
    QTest::newRow("mailView text") << "view/mailView" << QVariant(QStringLiteral("one")) << 0;
    // "1.5" is stored as text. It must come back as 0, not 1, so a non-integer text is rejected
    // rather than cut down to its whole part.
    QTest::newRow("mailView 1.5") << "view/mailView" << QVariant(QStringLiteral("1.5")) << 0;
    QTest::newRow("calendarView 9") << "view/calendarView" << QVariant(9) << 3;
    QTest::newRow("calendarView 1") << "view/calendarView" << QVariant(1) << 1;
    QTest::newRow("theme 8") << "view/theme" << QVariant(8) << 0;
    QTest::newRow("theme 7") << "view/theme" << QVariant(7) << 7;
    // 932 is kept, but 12345 falls back to 1252 just as 99999 does. So a number that merely stays
    // below some upper bound is not enough to be accepted.
    QTest::newRow("codepage 99999") << "text/legacyCodePage" << QVariant(99999) << 1252;
    QTest::newRow("codepage 932") << "text/legacyCodePage" << QVariant(932) << 932;
    QTest::newRow("codepage 12345") << "text/legacyCodePage" << QVariant(12345) << 1252;
  }
  void settingsRanges() {
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(int, expected);
    // Each data row gets its own folder and so its own empty ini file, so one row's key never
    // shows up in another row's load.
    QTemporaryDir dir;
    {
      // The writer lives in its own block. It is destroyed there, and its value synced to the
      // file, before the second QSettings opens the same file to read it.
      QSettings s(dir.filePath("q.ini"), QSettings::IniFormat);
      s.setValue(key, stored);
    }
    QSettings s(dir.filePath("q.ini"), QSettings::IniFormat);
    const AppSettings v = loadSettings(s);
    // Picks the loaded field that matches the row's key. Any key other than the three view keys is
    // read as the code page, cast to int so every row compares the same way.
    const int got = key == "view/mailView"       ? v.view.mailView
                    : key == "view/calendarView" ? v.view.calendarView
                    : key == "view/theme"        ? v.view.theme
                                                 : static_cast<int>(v.legacyCodePage);
    QCOMPARE(got, expected);
  }

  // The update addresses are read (the build's constants when absent) and
  // never written back, so a later build's constants are not shadowed.
  void updateSettingsAreReadNotWritten() {
    QTemporaryDir dir;
    const QString ini = dir.filePath("q.ini");
    {
      QSettings s(ini, QSettings::IniFormat);
      // The ini file does not exist yet, so both update entries must equal the build constants.
      const AppSettings none = loadSettings(s);
      QCOMPARE(none.update.baseUrl, QString::fromUtf8(qm::app::build::kUpdateBaseUrl));
      QCOMPARE(none.update.upgradePage, QString::fromUtf8(qm::app::build::kUpgradePage));
      // The check comes right after saving, in the same QSettings session. It shows that saving
      // the loaded defaults adds neither update key.
      saveSettings(s, none);
      QVERIFY(!s.contains("update/baseUrl") && !s.contains("update/upgradePage"));
      // The stored base URL has a blank at each end, and the reload below expects it without them.
      // So loadSettings trims this value.
      s.setValue("update/baseUrl", " https://updates.example.test/quillmark/ ");
      s.setValue("update/upgradePage", "https://example.test/upgrade");
    }
    QSettings s(ini, QSettings::IniFormat);
    const AppSettings v = loadSettings(s);
    QCOMPARE(v.update.baseUrl, QString("https://updates.example.test/quillmark/"));
    QCOMPARE(v.update.upgradePage, QString("https://example.test/upgrade"));
  }

  void settingsRoundTripAndCalendar() {
    QTemporaryDir dir;
    const QString ini = dir.filePath("q.ini");
    {
      QSettings s(ini, QSettings::IniFormat);
      s.setValue("view/calendarView", 9);
    }
    // A calendar view of 9 is written before start, and calendarOptions must report 3. So the
    // range rule for stored settings also reaches the options the application hands out.
    Application app({dir.path(), ini, dir.path()});
    ScriptedMessageService messages;
    QVERIFY(app.start(messages));
    QCOMPARE(app.calendarOptions().viewType, 3);
    QVERIFY(app.tempDir() && app.tempDir()->valid());
    // The temp folder's path is copied out now because after shutdown the folder must no longer
    // exist.
    const fs::path temp = app.tempDir()->path();
    // These edits go through the live settings() object after start. The reload further down finds
    // them, so shutdown writes the settings back to the ini file.
    app.settings().view.mailView = 1;
    app.settings().view.showInGroups = true;
    // Three effects of shutdown are checked below: the run's temp folder is removed, the instance
    // lock is released, and the changed settings are on disk.
    app.shutdown();
    QVERIFY(!fs::exists(temp));
    QVERIFY(!app.instanceLock().held());
    QSettings s(ini, QSettings::IniFormat);
    const AppSettings back = loadSettings(s);
    QCOMPARE(back.view.mailView, 1);
    QVERIFY(back.view.showInGroups);
  }

  void secondInstanceRefused() {
    QTemporaryDir dir;
    InstanceLock first;
    QCOMPARE(first.acquire(dir.path()), InstanceLockResult::Acquired);
    // The folder's lock is already held by a plain InstanceLock. Starting an Application on the
    // same folder must fail, ask exactly one question with the fixed text, and leave the first
    // holder's lock in place.
    Application second({dir.path(), dir.filePath("q.ini"), dir.path()});
    ScriptedMessageService messages;
    QVERIFY(!second.start(messages));
    QCOMPARE(messages.asked.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(messages.asked[0].text),
             QStringLiteral("Another instance of this application is already running."));
    QVERIFY(first.held());
  }

  void deadHoldersLockTakenOver() {
    QTemporaryDir dir;
    // A child takes the lock and dies without releasing it.
    const pid_t child = ::fork();
    if (child == 0) {
      // The child uses QLockFile on the file name the test expects InstanceLock to use. It leaves
      // through _exit, so no destructor unlocks, and the lock file stays behind naming a process
      // that is gone.
      QLockFile lock(dir.filePath("quillmark.lock"));
      lock.setStaleLockTime(0);
      ::_exit(lock.tryLock(0) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child must have taken the lock (exit status 0) and the file must still exist. Only then
    // does the Acquired below prove a takeover of a dead holder's lock, not a free one.
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QVERIFY(QFileInfo::exists(dir.filePath("quillmark.lock")));
    InstanceLock lock;
    QCOMPARE(lock.acquire(dir.path()), InstanceLockResult::Acquired);
  }

  void noLockFolderRunsUnprotected() {
    InstanceLock lock;
    // A lock folder that does not exist gives Unprotected, not a failure, so the run goes on
    // without the single-instance guard.
    QCOMPARE(lock.acquire(QStringLiteral("/nonexistent/quillmark-test")), InstanceLockResult::Unprotected);
  }

  void tempDirIsPrivateAndRemovalFollowsNoLink() {
    QTemporaryDir outside;
    // The target folder and its file sit outside the run's temp folder. Links made inside the temp
    // folder point at them, and the file must survive the temp folder's removal.
    const fs::path target = fs::path(outside.path().toStdString()) / "keep";
    fs::create_directory(target);
    { std::ofstream(target / "precious.txt") << "keep me"; }
    fs::path made;
    {
      RunTempDir temp(outside.path().toStdString());
      QVERIFY(temp.valid());
      made = temp.path();
      // Before the block closes, RunTempDir has made a folder directly under the given parent,
      // with this name prefix and more after it.
      QVERIFY(made.filename().string().starts_with("quorvTemp_5_0-"));
      struct stat st {};
      QCOMPARE(::stat(made.c_str(), &st), 0);
      // Only the permission bits are kept. 0700 means only the owner may read, write or enter the
      // folder.
      QCOMPARE(st.st_mode & 0777, 0700u);
      fs::create_directory_symlink(target, made / "link");
      fs::create_directory(made / "sub");
      { std::ofstream(made / "sub" / "a.txt") << "x"; }
      // A second link, to a file and one level down, checks that the removal does not follow links
      // in subfolders either.
      fs::create_symlink(target / "precious.txt", made / "sub" / "filelink");
    }
    // Leaving the block destroyed RunTempDir, which removed its whole folder. The linked target
    // and its file are still there.
    QVERIFY(!fs::exists(made));
    QVERIFY(fs::exists(target / "precious.txt"));
  }

  void tempDirAreDistinct() {
    QTemporaryDir outside;
    // Two instances live at the same time under one parent. They must get different paths, so one
    // run never shares or removes the other's folder.
    RunTempDir a(outside.path().toStdString()), b(outside.path().toStdString());
    QVERIFY(a.valid() && b.valid());
    QVERIFY(a.path() != b.path());
  }

  void enables_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("expected");  // select save log find toggle advance
    // Steps build on each other. Step 2 and above mark a finished scan, 3 adds the advance scan, 4
    // and 5 add a running job on top of a finished scan, and 6 resets a finished scan. Each digit
    // is one command, in the column order noted above.
    QTest::newRow("before a scan") << 0 << "100000";
    QTest::newRow("during a scan") << 1 << "000000";
    QTest::newRow("after a scan") << 2 << "111111";
    // "111110": after an advance scan every command stays on except starting another advance scan.
    QTest::newRow("after an advance scan") << 3 << "111110";
    // A running item job or save turns every command off even though the scan is done, so a
    // running job outranks scanDone.
    QTest::newRow("item job") << 4 << "000000";
    QTest::newRow("save") << 5 << "000000";
    QTest::newRow("after reset") << 6 << "100000";
  }
  void enables() {
    QFETCH(int, step);
    QFETCH(QString, expected);
    // A default FrameState is the "before a scan" state: only mailbox selection is on.
    FrameState s;
    if (step == 1) s.scanRunning = true;
    if (step >= 2) s.scanDone = true;
    if (step == 3) s.source.advanceScan = true;
    if (step == 4) s.itemJobRunning = true;
    if (step == 5) s.saveRunning = true;
    // Step 6 also has scanDone set by the line above, so reset() must clear it to give "100000".
    if (step == 6) s.reset();
    const CommandEnables e = enablesFor(s);
    // Each bool is written as 0 or 1 in the same order as the expected string's column comment.
    const QString got = QString("%1%2%3%4%5%6")
                            .arg(int(e.selectMailbox))
                            .arg(int(e.save))
                            .arg(int(e.logReport))
                            .arg(int(e.find))
                            .arg(int(e.readingPaneToggle))
                            .arg(int(e.advanceScan));
    QCOMPARE(got, expected);
  }
};

QTEST_MAIN(AppShellTest)
#include "app_shell_test.moc"
