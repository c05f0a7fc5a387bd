// The update client against an HTTPS server of the test's own (python3,
// a certificate for 127.0.0.1 made here by openssl, trusted by the client
// alone): the check's results, and downloads that keep only a verified
// package.  Nothing leaves the machine.
#include <openssl/evp.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/update/update_client.h"

using namespace qm::app::update;
Q_DECLARE_METATYPE(CheckResult)
Q_DECLARE_METATYPE(DownloadResult)

namespace {

constexpr const char* kServer = R"(
import http.server, ssl, sys
root, cert, key, log = sys.argv[1:5]
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=root, **k)
    def log_request(self, code='-', size='-'):
        with open(log, 'a') as f:
            f.write(self.path + '\n')
    def log_message(self, *a):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

// Each Signer makes its own Ed25519 key when constructed, so m_key and m_otherKey never share a
// key.
struct Signer {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                          &EVP_PKEY_free};
  QByteArray publicKeyBase64() const {
    unsigned char raw[32];
    std::size_t len = sizeof raw;
    // Ed25519 public keys are 32 raw bytes, and the client receives them base64-encoded.
    EVP_PKEY_get_raw_public_key(key.get(), raw, &len);
    return QByteArray(reinterpret_cast<const char*>(raw), 32).toBase64();
  }
  QByteArray sign(const QByteArray& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 signs in one shot with no separate digest, hence the null digest and the single
    // EVP_DigestSign call producing 64 bytes.
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
    unsigned char sig[64];
    std::size_t len = sizeof sig;
    EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(message.constData()),
                   static_cast<std::size_t>(message.size()));
    return QByteArray(reinterpret_cast<const char*>(sig), 64).toBase64();
  }
};

// QVERIFY marks the test failed if the file cannot be opened for writing.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

}  // namespace

class UpdateClientTest : public QObject {
  Q_OBJECT

  QTemporaryDir m_dir;
  // The Python HTTPS server, started once in initTestCase and killed in cleanupTestCase.
  QProcess m_server;
  // Parsed from the server's first output line, and 0 until then.
  quint16 m_port = 0;
  Signer m_key, m_otherKey;

  // The server serves the www folder, so files placed here are requested under /quillmark/,
  // matching the path checked in download().
  QString root() const { return m_dir.filePath("www/quillmark"); }
  QString cert() const { return m_dir.filePath("cert.pem"); }
  // One line per request the server received. A missing log file gives an empty list, meaning no
  // request was made.
  QStringList requestLog() const {
    QFile f(m_dir.filePath("requests.log"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }

  UpdateConfig config(const QString& downloads, bool trusted = true) const {
    UpdateConfig c;
    c.baseUrl = QStringLiteral("https://127.0.0.1:%1/").arg(m_port);
    c.exeName = "quillmark";
    c.installedVersion = "7.0.0.0";
    c.publicKeyBase64 = m_key.publicKeyBase64();
    c.ssl = QSslConfiguration::defaultConfiguration();
    c.ssl.setCaCertificates(trusted ? QSslCertificate::fromPath(cert()) : QList<QSslCertificate>{});
    c.downloadFolder = downloads;
    return c;
  }

  // Publishes an update: the version file, the package and its manifest,
  // signed by `signer`.  `served` is what the server sends for the package.
  void publish(const QByteArray& package, const QByteArray& served, const QString& name = "quillmark_7.0.0.2.deb",
               const Signer* signer = nullptr) {
    // Clears the earlier contents so each test sees only what it publishes.
    QDir(root()).removeRecursively();
    QDir().mkpath(root());
    writeFile(root() + "/quillmark.txt", "7.0.0.2\n");
    // Size and SHA-256 are taken from `package`, not from `served`. A served body that differs
    // therefore no longer matches the signed manifest.
    const QByteArray manifest = QStringLiteral("version 7.0.0.2\nfile %1\nsize %2\nsha256 %3\n")
                                    .arg(name)
                                    .arg(package.size())
                                    .arg(QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex()))
                                    .toUtf8();
    writeFile(root() + "/quillmark.manifest", manifest);
    writeFile(root() + "/quillmark.manifest.sig", (signer ? *signer : m_key).sign(manifest));
    // A name containing '/' gets no package file. The client must reject it before fetching.
    if (!name.contains('/')) writeFile(root() + "/" + name, served);
    // Clears the request log so the counts reflect only the coming check and download.
    QFile::remove(m_dir.filePath("requests.log"));
  }

  CheckOutcome runCheck(UpdateClient& client) {
    // The spy is attached before check(), so a signal emitted synchronously inside check() is
    // still caught. Otherwise the test waits up to 20 seconds, and with no signal it gets a
    // default CheckOutcome.
    QSignalSpy spy(&client, &UpdateClient::checked);
    client.check();
    if (spy.isEmpty()) spy.wait(20000);
    return spy.isEmpty() ? CheckOutcome{} : spy.takeFirst().at(0).value<CheckOutcome>();
  }
  DownloadOutcome runDownload(UpdateClient& client) {
    QSignalSpy spy(&client, &UpdateClient::downloaded);
    client.download();
    if (spy.isEmpty()) spy.wait(20000);
    // With no signal within 20 seconds, the outcome is Failed with the text "no answer".
    return spy.isEmpty() ? DownloadOutcome{DownloadResult::Failed, {}, "no answer"}
                         : spy.takeFirst().at(0).value<DownloadOutcome>();
  }

 private Q_SLOTS:
  void initTestCase() {
    // Registration lets QSignalSpy hold these types so value<>() can read them back.
    qRegisterMetaType<CheckOutcome>();
    qRegisterMetaType<DownloadOutcome>();
    if (QStandardPaths::findExecutable("openssl").isEmpty() || QStandardPaths::findExecutable("python3").isEmpty())
      QSKIP("openssl or python3 missing");
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);  // its progress dots stay out of the test's output
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                           m_dir.filePath("key.pem"), "-out", cert(), "-days", "2", "-subj",
                                           "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    QVERIFY(openssl.waitForFinished(60000));
    QCOMPARE(openssl.exitCode(), 0);
    QDir().mkpath(root());
    // Only stderr is forwarded. Stdout stays free for the port line read below.
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server.start("python3", {"-c", kServer, m_dir.filePath("www"), cert(), m_dir.filePath("key.pem"),
                               m_dir.filePath("requests.log")});
    QVERIFY(m_server.waitForReadyRead(20000));
    m_port = static_cast<quint16>(m_server.readLine().trimmed().toUInt());
    QVERIFY(m_port != 0);
  }
  void cleanupTestCase() {
    m_server.kill();
    m_server.waitForFinished();
  }

  // The requests column counts logged requests. The untrusted certificate fails before any request
  // is logged, and the http base and missing key are refused without contacting the server. The
  // version padded with spaces to 5000 bytes must be reported Unreadable.
  void check_data() {
    QTest::addColumn<QByteArray>("file");  // empty: none (404)
    QTest::addColumn<int>("how");          // 0 as configured, 1 untrusted certificate, 2 an http:// base, 3 no key
    QTest::addColumn<CheckResult>("result");
    QTest::addColumn<int>("requests");
    QTest::addRow("newer") << QByteArray("7.0.0.2\n") << 0 << CheckResult::Newer << 1;
    QTest::addRow("equal") << QByteArray("7.0.0.0\n") << 0 << CheckResult::UpToDate << 1;
    QTest::addRow("404") << QByteArray() << 0 << CheckResult::NotReachable << 1;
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
    // Rebuilds the served folder for each row. A row with an empty file leaves no version file, so
    // the server answers 404.
    QDir(root()).removeRecursively();
    QDir().mkpath(root());
    if (!file.isEmpty()) writeFile(root() + "/quillmark.txt", file);
    QFile::remove(m_dir.filePath("requests.log"));
    // Only the untrusted-certificate row drops the CA list.
    UpdateConfig c = config(m_dir.path(), how != 1);
    if (how == 2) c.baseUrl.replace("https:", "http:");
    if (how == 3) c.publicKeyBase64.clear();
    UpdateClient client(c);
    QCOMPARE(runCheck(client).result, result);
    QCOMPARE(requestLog().size(), requests);
  }

  // packageRequested is false where the client must stop after checking the manifest: another
  // key's signature, or a name with a folder in it.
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
    // 12 bytes repeated 50000 times make a 600000-byte package. Offset 300000 flips a byte in its
    // middle, and "more" adds 4 bytes past the signed size.
    const QByteArray package = QByteArray("deb package ").repeated(50000);
    QByteArray served = package;
    if (kind == 1) served[300000] = 'X';
    if (kind == 2) served += "more";
    publish(package, served, kind == 4 ? "../quillmark_7.0.0.2.deb" : "quillmark_7.0.0.2.deb",
            kind == 3 ? &m_otherKey : nullptr);
    QTemporaryDir downloads;
    UpdateClient client(config(downloads.path()));
    QCOMPARE(runCheck(client).result, CheckResult::Newer);
    const DownloadOutcome out = runDownload(client);
    QCOMPARE(out.result, result);
    QCOMPARE(requestLog().contains("/quillmark/quillmark_7.0.0.2.deb"), packageRequested);
    // Hidden files are listed too, so a leftover hidden temporary file would also fail the empty
    // check.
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
    struct stat st{};
    QCOMPARE(::stat(QFile::encodeName(out.path).constData(), &st), 0);
    // Masks the three execute bits, which must all be clear on the saved package.
    QCOMPARE(st.st_mode & 0111, 0u);
  }

  void cancelDuringTheDownloadKeepsNothing() {
    // A 2400000-byte package gives the download time to emit progress before it finishes.
    const QByteArray package = QByteArray("deb package ").repeated(200000);
    publish(package, package);
    QTemporaryDir downloads;
    UpdateClient client(config(downloads.path()));
    QCOMPARE(runCheck(client).result, CheckResult::Newer);
    // Aborts at the first progress signal. The connection uses the client as context, so it ends
    // with the client.
    connect(&client, &UpdateClient::progress, &client, [&client] { client.abort(); });
    const DownloadOutcome out = runDownload(client);
    QCOMPARE(out.result, DownloadResult::Cancelled);
    // After a cancel, no partial or temporary file may remain in the download folder.
    QVERIFY(QDir(downloads.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
  }
};

QTEST_MAIN(UpdateClientTest)
#include "update_client_test.moc"
