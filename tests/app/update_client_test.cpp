// The update client against an HTTPS server of the test's own
// (support/update_server.h): the check's results, and downloads that keep
// only a verified package.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "app/update/update_client.h"
#include "support/update_server.h"

using namespace qm::app::update;
// CheckResult and DownloadResult are columns of the data tables below, which QFETCH can only carry
// for types known to QMetaType.
Q_DECLARE_METATYPE(CheckResult)
Q_DECLARE_METATYPE(DownloadResult)

namespace {

// QVERIFY in a helper returns only from the helper, so a failed open is recorded but the calling
// test row goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

}  // namespace

class UpdateClientTest : public QObject {
  Q_OBJECT

  qm::test::UpdateServer m_server;
  // A second signer whose public key is not in the client's configuration; the download row "other
  // key" has the manifest signed with it.
  qm::test::UpdateSigner m_otherKey;

  QString root() const { return m_server.root(); }
  QStringList requestLog() const { return m_server.requests(); }

  // With trusted false the CA list is emptied, so the server's certificate cannot be verified and
  // the check fails before any request reaches the log.
  UpdateConfig config(const QString& downloads, bool trusted = true) const {
    UpdateConfig c = m_server.config(downloads);
    if (!trusted) c.ssl.setCaCertificates({});
    return c;
  }

  // The spy exists before check() so a signal sent during the call is still caught; a default
  // CheckOutcome stands for no signal within 20 seconds.
  CheckOutcome runCheck(UpdateClient& client) {
    QSignalSpy spy(&client, &UpdateClient::checked);
    client.check();
    if (spy.isEmpty()) spy.wait(20000);
    return spy.isEmpty() ? CheckOutcome{} : spy.takeFirst().at(0).value<CheckOutcome>();
  }
  DownloadOutcome runDownload(UpdateClient& client) {
    QSignalSpy spy(&client, &UpdateClient::downloaded);
    client.download();
    if (spy.isEmpty()) spy.wait(20000);
    // Without a signal a Failed outcome with the text "no answer" is returned, so the comparison
    // with the expected result fails visibly.
    return spy.isEmpty() ? DownloadOutcome{DownloadResult::Failed, {}, "no answer"}
                         : spy.takeFirst().at(0).value<DownloadOutcome>();
  }

 private Q_SLOTS:
  void initTestCase() {
    qRegisterMetaType<CheckOutcome>();
    qRegisterMetaType<DownloadOutcome>();
    QString why;
    // A server that cannot start skips every test of the class instead of failing them, with the
    // reason as the message.
    if (!m_server.start(why)) QSKIP(qPrintable(why));
  }

  void check_data() {
    QTest::addColumn<QByteArray>("file");  // empty: none (404)
    QTest::addColumn<int>("how");          // 0 as configured, 1 untrusted certificate, 2 an http:// base, 3 no key
    QTest::addColumn<CheckResult>("result");
    QTest::addColumn<int>("requests");
    QTest::addRow("newer") << QByteArray("7.0.0.2\n") << 0 << CheckResult::Newer << 1;
    QTest::addRow("equal") << QByteArray("7.0.0.0\n") << 0 << CheckResult::UpToDate << 1;
    QTest::addRow("404") << QByteArray() << 0 << CheckResult::NotReachable << 1;
    // Padded with spaces to 5000 bytes: the client still makes its one request but reports
    // Unreadable.
    QTest::addRow("5000 bytes") << QByteArray("7.0.0.2\n").leftJustified(5000, ' ') << 0 << CheckResult::Unreadable
                                << 1;
    QTest::addRow("untrusted certificate") << QByteArray("7.0.0.2\n") << 1 << CheckResult::NotReachable << 0;
    QTest::addRow("http base") << QByteArray("7.0.0.2\n") << 2 << CheckResult::NotConfigured << 0;
    QTest::addRow("no key") << QByteArray("7.0.0.2\n") << 3 << CheckResult::NotConfigured << 0;
  }
  void check() {
    QFETCH(QByteArray, file);
    QFETCH(int, how);
    QFETCH(CheckResult, result);
    QFETCH(int, requests);
    // Each row's request count and served files start from this call, so the 404 row finds no
    // version file from an earlier row.
    m_server.clear();
    if (!file.isEmpty()) writeFile(root() + "/quillmark.txt", file);
    QTemporaryDir downloads;
    UpdateConfig c = config(downloads.path(), how != 1);
    if (how == 2) c.baseUrl.replace("https:", "http:");
    if (how == 3) c.publicKeyBase64.clear();
    UpdateClient client(c);
    QCOMPARE(runCheck(client).result, result);
    QCOMPARE(requestLog().size(), requests);
  }

  void download_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<DownloadResult>("result");
    QTest::addColumn<bool>("packageRequested");
    // 0 good, 1 a byte flipped, 2 extra bytes, 3 signed by another key, 4 a name with a folder
    QTest::addRow("good") << 0 << DownloadResult::Saved << true;
    QTest::addRow("byte flipped") << 1 << DownloadResult::NotVerified << true;
    QTest::addRow("extra bytes") << 2 << DownloadResult::NotVerified << true;
    QTest::addRow("other key") << 3 << DownloadResult::NotVerified << false;
    QTest::addRow("folder in name") << 4 << DownloadResult::NotVerified << false;
  }
  void download() {
    QFETCH(int, kind);
    QFETCH(DownloadResult, result);
    QFETCH(bool, packageRequested);
    const QByteArray package = QByteArray("deb package ").repeated(50000);
    QByteArray served = package;
    // The package is 12 × 50000 = 600,000 bytes; publish gets it and the bytes actually served
    // separately, which differ by one byte at offset 300000 or by four extra bytes at the end.
    if (kind == 1) served[300000] = 'X';
    if (kind == 2) served += "more";
    m_server.publish(package, served, kind == 4 ? "../quillmark_7.0.0.2.deb" : "quillmark_7.0.0.2.deb",
                     kind == 3 ? &m_otherKey : nullptr);
    QTemporaryDir downloads;
    UpdateClient client(config(downloads.path()));
    QCOMPARE(runCheck(client).result, CheckResult::Newer);
    const DownloadOutcome out = runDownload(client);
    QCOMPARE(out.result, result);
    // A bad signature or a name with a folder stops the download before the package is requested;
    // a changed or longer body is found only once its bytes arrive.
    QCOMPARE(requestLog().contains("/quillmark/quillmark_7.0.0.2.deb"), packageRequested);
    // Hidden files are listed too, so a leftover part file would count as kept.
    const QStringList kept = QDir(downloads.path()).entryList(QDir::Files | QDir::Hidden);
    if (result != DownloadResult::Saved) {
      QVERIFY(out.path.isEmpty());
      QVERIFY2(kept.isEmpty(), qPrintable(kept.join(',')));
      return;
    }
    QCOMPARE(kept, QStringList{"quillmark_7.0.0.2.deb"});
    QCOMPARE(out.path, downloads.filePath("quillmark_7.0.0.2.deb"));
    QFile saved(out.path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), package);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(out.path).constData(), &st), 0);
    // No execute bit for user, group or others on the saved package.
    QCOMPARE(st.st_mode & 0111, 0u);
  }

  void cancelDuringTheDownloadKeepsNothing() {
    const QByteArray package = QByteArray("deb package ").repeated(200000);
    m_server.publish(package, package);
    QTemporaryDir downloads;
    UpdateClient client(config(downloads.path()));
    QCOMPARE(runCheck(client).result, CheckResult::Newer);
    // Aborts on the first progress signal; the client as context object ties the connection to its
    // lifetime.
    connect(&client, &UpdateClient::progress, &client, [&client] { client.abort(); });
    const DownloadOutcome out = runDownload(client);
    QCOMPARE(out.result, DownloadResult::Cancelled);
    // Neither the package nor a hidden part file may remain after the cancel.
    QVERIFY(QDir(downloads.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
  }
};

QTEST_MAIN(UpdateClientTest)
#include "update_client_test.moc"
