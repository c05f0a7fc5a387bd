// An update server of the test's own: python3's HTTPS server on 127.0.0.1
// with a certificate made here by openssl (trusted by the client alone), a
// folder of files it serves, and a log of the paths requested.  A key pair
// made here signs the manifests.  Nothing leaves the machine.
#pragma once

#include <openssl/evp.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

#include "app/update/update_client.h"

namespace qm::test {

struct UpdateSigner {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                          &EVP_PKEY_free};
  QByteArray publicKeyBase64() const {
    unsigned char raw[32];
    std::size_t len = sizeof raw;
    EVP_PKEY_get_raw_public_key(key.get(), raw, &len);
    return QByteArray(reinterpret_cast<const char*>(raw), 32).toBase64();
  }
  QByteArray sign(const QByteArray& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
    unsigned char sig[64];
    std::size_t len = sizeof sig;
    EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(message.constData()),
                   static_cast<std::size_t>(message.size()));
    return QByteArray(reinterpret_cast<const char*>(sig), 64).toBase64();
  }
};

class UpdateServer {
 public:
  // Starts the server; false (with `why`) when openssl or python3 is
  // missing or it did not come up.
  bool start(QString& why) {
    if (QStandardPaths::findExecutable("openssl").isEmpty() || QStandardPaths::findExecutable("python3").isEmpty()) {
      why = "openssl or python3 missing";
      return false;
    }
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start("openssl",
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", m_dir.filePath("key.pem"), "-out",
                   cert(), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
      why = "openssl could not make a certificate";
      return false;
    }
    QDir().mkpath(root());
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server.start("python3", {"-c", kScript, m_dir.filePath("www"), cert(), m_dir.filePath("key.pem"),
                               m_dir.filePath("requests.log")});
    if (!m_server.waitForReadyRead(20000)) {
      why = "the server did not start";
      return false;
    }
    m_port = static_cast<quint16>(m_server.readLine().trimmed().toUInt());
    return m_port != 0;
  }
  ~UpdateServer() {
    if (m_server.state() != QProcess::NotRunning) {
      m_server.kill();
      m_server.waitForFinished();
    }
  }

  // The served folder of the program "quillmark".
  QString root() const { return m_dir.filePath("www/quillmark"); }
  QString cert() const { return m_dir.filePath("cert.pem"); }
  const UpdateSigner& signer() const { return m_key; }

  // A client setup: installed 7.0.0.0, this server's certificate alone
  // trusted, this key.
  app::update::UpdateConfig config(const QString& downloads) const {
    app::update::UpdateConfig c;
    c.baseUrl = QStringLiteral("https://127.0.0.1:%1/").arg(m_port);
    c.exeName = "quillmark";
    c.installedVersion = "7.0.0.0";
    c.publicKeyBase64 = m_key.publicKeyBase64();
    c.ssl = QSslConfiguration::defaultConfiguration();
    c.ssl.setCaCertificates(QSslCertificate::fromPath(cert()));
    c.downloadFolder = downloads;
    return c;
  }

  // Empties the folder and the request log.
  void clear() {
    QDir(root()).removeRecursively();
    QDir().mkpath(root());
    QFile::remove(m_dir.filePath("requests.log"));
  }
  void put(const QString& name, const QByteArray& bytes) {
    QFile f(root() + "/" + name);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
  }
  // Publishes version 7.0.0.2: the version file, the package and its
  // manifest signed by `signer` (this server's key when null).  `served` is
  // what the server sends for the package.
  void publish(const QByteArray& package, const QByteArray& served, const QString& name = "quillmark_7.0.0.2.deb",
               const UpdateSigner* signer = nullptr) {
    clear();
    put("quillmark.txt", "7.0.0.2\n");
    const QByteArray manifest =
        QStringLiteral("version 7.0.0.2\nfile %1\nsize %2\nsha256 %3\n")
            .arg(name)
            .arg(package.size())
            .arg(QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex()))
            .toUtf8();
    put("quillmark.manifest", manifest);
    put("quillmark.manifest.sig", (signer ? *signer : m_key).sign(manifest));
    if (!name.contains('/')) put(name, served);
  }
  QStringList requests() const {
    QFile f(m_dir.filePath("requests.log"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }

 private:
  static constexpr const char* kScript = R"(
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

  QTemporaryDir m_dir;
  QProcess m_server;
  quint16 m_port = 0;
  UpdateSigner m_key;
};

}  // namespace qm::test
