// The built program as a user starts it: --help and --version answer on
// standard output without a window; on an X server of its own (Xvfb, keys
// sent with xdotool) a second start says why it ends and ends with status 1,
// and Escape, Ctrl+Q and Return end the first with status 0 and its lock
// file gone.  Skipped where Xvfb or xdotool is not installed.
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "support/qt_fixtures.h"

namespace {

const QString kProgram = QString::fromStdString((qm::test::buildDir() / "quillmark").string());

// An environment of the test's own: settings, lock and temporary folders.
QProcessEnvironment privateEnvironment(const QTemporaryDir& dir) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* sub : {"home", "config", "run", "tmp"}) QDir().mkpath(dir.filePath(sub));
  QFile::setPermissions(dir.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  env.insert("HOME", dir.filePath("home"));
  env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
  env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
  env.insert("TMPDIR", dir.filePath("tmp"));
  env.insert("LC_ALL", "C.UTF-8");
  return env;
}

struct Result {
  int code = -1;
  QString out, err;
};

Result runToEnd(const QStringList& args, const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(kProgram, args);
  Result r;
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

// An X server on a free display, for as long as the object lives.
class XServer {
 public:
  bool start() {
    // No key repeat: under load xdotool's release of a key can come late
    // enough for the server to repeat the key, and a repeated Return lands in
    // whatever window has the keyboard once the box it was meant for closed.
    m_server.start(QStringLiteral("Xvfb"),
                   {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-r"});
    if (!m_server.waitForStarted(10000)) return false;
    QByteArray number;
    while (!number.contains('\n') && m_server.waitForReadyRead(20000)) number += m_server.readAllStandardOutput();
    bool ok = false;
    const int n = number.trimmed().toInt(&ok);
    if (!ok) return false;
    m_display = QStringLiteral(":%1").arg(n);
    return true;
  }
  ~XServer() {
    m_server.terminate();
    if (!m_server.waitForFinished(10000)) m_server.kill();
  }
  const QString& display() const { return m_display; }

  // xdotool on this display; its standard output.
  QString xdotool(const QStringList& args, int timeoutMs = 30000) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(timeoutMs)) {
      p.kill();
      p.waitForFinished();
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }
  // The visible windows whose name is `name` exactly; of one process only
  // when `pid` is given.
  QStringList windows(const QString& name, qint64 pid = 0) const {
    // --all: xdotool's search otherwise takes a window that meets either
    // condition, and the first program's main window has the same name.
    QStringList args{"search", "--all", "--onlyvisible"};
    if (pid) args << "--pid" << QString::number(pid);
    args << "--name"
         << "^" + QRegularExpression::escape(name) + "$";
    return xdotool(args).split('\n', Qt::SkipEmptyParts);
  }
  bool waitForWindow(const QString& name) const {
    return QTest::qWaitFor([&] { return !windows(name).isEmpty(); }, 60000);
  }
  // Gives the window the keyboard and types `keys` into it.  The wait for the
  // focus is bounded: with no window manager it can wait for a focus change
  // that never comes, and the callers type again until the window reacts.
  // Nothing is typed unless the window has the keyboard: a window that went
  // meanwhile (a box closed by the last key) leaves the focus elsewhere, and
  // a Return there would press another window's default button.
  void keys(const QString& window, const QStringList& keys) const {
    xdotool({"windowfocus", "--sync", window}, 3000);
    if (xdotool({"getwindowfocus", "-f"}) != window) return;
    xdotool(QStringList{"key", "--clearmodifiers"} + keys);
  }

 private:
  QProcess m_server;
  QString m_display;
};

}  // namespace

class ProgramRunTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void helpAndVersionOpenNoWindow() {
    QTemporaryDir dir;
    QProcessEnvironment env = privateEnvironment(dir);
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");  // no window system at all: a window would fail to open
    const Result version = runToEnd({"--version"}, env);
    QCOMPARE(version.code, 0);
    QVERIFY2(version.out.contains(QStringLiteral(QM_VERSION)), qPrintable(version.out));
    const Result help = runToEnd({"--help"}, env);
    QCOMPARE(help.code, 0);
    QVERIFY2(help.out.contains("Usage:") && help.out.contains("FILE"), qPrintable(help.out));
    // An unknown option is told once the toolkit has taken its own.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const Result wrong = runToEnd({"--no-such-option"}, env);
    QVERIFY(wrong.code != 0);
    QVERIFY2(wrong.err.contains("no-such-option"), qPrintable(wrong.err));
  }

  void aUserEndsTheProgramWithItsKeys() {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
      QSKIP("Xvfb and xdotool are needed to type into the program");
    XServer x;
    QVERIFY(x.start());
    // The pointer away from every window: a key typed while the focus has
    // fallen back to the screen goes to the window under the pointer.
    x.xdotool({"mousemove", "1279", "799"});
    QTemporaryDir dir;
    QProcessEnvironment env = privateEnvironment(dir);
    env.insert("DISPLAY", x.display());
    env.insert("QT_QPA_PLATFORM", "xcb");

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(kProgram, {dir.filePath("none.ost")});
    QVERIFY(program.waitForStarted(10000));
    QVERIFY(x.waitForWindow("Select Outlook Mailbox"));
    const QString lock = dir.filePath("run/quillmark.lock");
    QVERIFY(QFileInfo::exists(lock));

    // A second start says why on standard error, shows its box and ends with 1.
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(kProgram);
    QVERIFY(second.waitForStarted(10000));
    QString secondErr;
    QVERIFY(QTest::qWaitFor(
        [&] {
          second.setReadChannel(QProcess::StandardError);
          secondErr += QString::fromUtf8(second.readAllStandardError());
          if (secondErr.contains("Another instance")) return true;
          second.waitForReadyRead(200);
          return false;
        },
        60000));
    // Its box: Enter presses OK.  Typed into the second's windows only: the
    // first's main window has the same name, and a Return that reaches the
    // first's start-up dialog starts a scan of the missing file, whose error
    // box then holds every later key.
    const qint64 secondPid = second.processId();
    QVERIFY(QTest::qWaitFor(
        [&] {
          const QStringList boxes = x.windows("Quillmark", secondPid);
          for (const QString& w : boxes) x.keys(w, {"Return"});
          return second.waitForFinished(3000);  // slow to end under load: typed again only then
        },
        60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(QFileInfo::exists(lock));  // the first keeps its lock

    // Escape closes the start-up dialog; Ctrl+Q asks "Do you want to exit?",
    // Return answers Yes.
    // (Typed again until it closes: a key that comes before the toolkit has
    // made the dialog its active window goes nowhere.)
    QVERIFY(QTest::qWaitFor(
        [&] {
          const QStringList dialogs = x.windows("Select Outlook Mailbox");
          for (const QString& w : dialogs) x.keys(w, {"Escape"});
          return dialogs.isEmpty();
        },
        30000));
    const QStringList main = x.windows("Quillmark");
    QCOMPARE(main.size(), 1);
    x.keys(main.front(), {"ctrl+q"});
    QVERIFY(QTest::qWaitFor([&] { return x.windows("Quillmark").size() == 2; }, 30000));  // the question
    const QStringList now = x.windows("Quillmark");
    const QString question = now.front() == main.front() ? now.back() : now.front();
    x.keys(question, {"Return"});
    const bool ended = program.waitForFinished(30000);
    if (!ended) program.kill();
    QVERIFY2(ended, "the program did not end after Exit");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(lock));
  }
};

QTEST_GUILESS_MAIN(ProgramRunTest)
#include "program_run_test.moc"
