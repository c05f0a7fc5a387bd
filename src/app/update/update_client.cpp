/*
 * Runs the update check and download as one chain of HTTPS requests on the calling thread, with a
 * single reply in flight. m_stage records which file is expected: Version for check, then
 * Manifest, Signature and Package for download. onReadyRead caps each response and streams the
 * package into a PackageFile. onFinished decides each stage, then starts the next request or emits
 * checked or downloaded. download needs a prior check that found a newer update, since the
 * manifest must name the version that check announced.
 */
#include "app/update/update_client.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace qm::app::update {

namespace {

// These caps bound the manifest and signature bodies held in memory; going past one aborts the
// reply.
constexpr qsizetype kMaxManifestBytes = 16 * 1024;
constexpr qsizetype kMaxSignatureBytes = 1024;

}  // namespace

UpdateClient::UpdateClient(UpdateConfig config, QObject* parent) : QObject(parent), m_config(std::move(config)) {}

// Disconnecting first means the finished signal that abort raises runs no slot of an object that
// is being destroyed.
UpdateClient::~UpdateClient() {
  if (m_reply) {
    m_reply->disconnect(this);
    m_reply->abort();
  }
}

bool UpdateClient::configured() const {
  // StrictMode rejects addresses with characters that are not allowed, instead of repairing them.
  const QUrl base(m_config.baseUrl, QUrl::StrictMode);
  return base.isValid() && base.scheme() == QLatin1String("https") && !base.host().isEmpty() &&
         isPlainBaseName(m_config.exeName) && !m_config.publicKeyBase64.trimmed().isEmpty();
}

QString UpdateClient::fileUrl(const QString& name) const {
  QString base = m_config.baseUrl;
  if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
  return base + QString::fromUtf8(QUrl::toPercentEncoding(m_config.exeName)) + QLatin1Char('/') +
         QString::fromUtf8(QUrl::toPercentEncoding(name));
}

QNetworkReply* UpdateClient::get(const QString& name) {
  QNetworkRequest request{QUrl(fileUrl(name))};
  request.setSslConfiguration(m_config.ssl);
  // Under this policy a redirect waits until redirectAllowed is emitted, so the handler below can
  // refuse any target that is not https.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  // AlwaysNetwork makes every request go to the server, never to a cached copy.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  QNetworkReply* reply = m_network.get(request);
  connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& to) {
    if (to.scheme() == QLatin1String("https"))
      Q_EMIT reply->redirectAllowed();
    else
      reply->abort();
  });
  // TLS errors are left as they are: the reply fails.
  connect(reply, &QNetworkReply::readyRead, this, &UpdateClient::onReadyRead);
  connect(reply, &QNetworkReply::finished, this, &UpdateClient::onFinished);
  // These are reset for each request, because the body and the overflow flag belong to one stage.
  m_body.clear();
  m_overflow = false;
  m_reply = reply;
  return reply;
}

void UpdateClient::check() {
  if (busy()) return;
  // The old result is cleared first, so a failed check cannot leave a stale Newer that download
  // would accept.
  m_lastCheck = {};
  if (!configured()) {
    m_lastCheck.result = CheckResult::NotConfigured;
    Q_EMIT checked(m_lastCheck);
    return;
  }
  if (m_config.installedVersion.trimmed().isEmpty()) {
    m_lastCheck.result = CheckResult::NoInstalled;
    Q_EMIT checked(m_lastCheck);
    return;
  }
  m_stage = Stage::Version;
  m_limit = kMaxVersionFileBytes;
  get(m_config.exeName + QStringLiteral(".txt"));
}

void UpdateClient::download() {
  if (busy()) return;
  m_cancelled = false;
  // A check that found only NewerMajor does not allow a download.
  if (!configured() || (m_lastCheck.result != CheckResult::Newer && m_lastCheck.result != CheckResult::NewerAndMajor)) {
    Q_EMIT downloaded({DownloadResult::NotConfigured, {}, QStringLiteral("no update to download")});
    return;
  }
  m_stage = Stage::Manifest;
  m_limit = kMaxManifestBytes;
  get(m_config.exeName + QStringLiteral(".manifest"));
}

void UpdateClient::abort() {
  if (!m_reply) return;
  if (m_stage == Stage::Version) {
    // A stopped check says nothing, and the next may start at once.
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    m_stage = Stage::Idle;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    return;
  }
  // Flagging the cancel before the abort lets onFinished report Cancelled instead of a network
  // error.
  m_cancelled = true;
  m_reply->abort();  // finished follows, and ends the download as Cancelled
}

void UpdateClient::onReadyRead() {
  QNetworkReply* reply = m_reply;
  // The sender test drops data from a reply that has been replaced or detached.
  if (!reply || sender() != reply) return;
  if (m_stage == Stage::Package) {
    // Only a 200 answer is the package.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) return;
    const QByteArray chunk = reply->readAll();
    if (!m_package || !m_package->write(chunk.constData(), chunk.size())) {
      // A refused write counts as overflow, so onFinished reports NotVerified, and PackageFile has
      // already deleted the part file.
      m_overflow = true;
      reply->abort();
      return;
    }
    Q_EMIT progress(m_package->received(), m_verified.size);
    return;
  }
  m_body += reply->readAll();
  // The size is checked after the append, so at most one chunk beyond the cap is held before the
  // abort.
  if (m_body.size() > m_limit) {
    m_overflow = true;
    reply->abort();
  }
}

void UpdateClient::finishDownload(DownloadResult result, const QString& detail, const QString& path) {
  // PackageFile::abort deletes the part file; a saved package is only released.
  if (m_package && result != DownloadResult::Saved) m_package->abort();
  m_package.reset();
  m_stage = Stage::Idle;
  Q_EMIT downloaded({result, path, detail});
}

void UpdateClient::onFinished() {
  QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
  if (!reply) return;
  // The reply is freed even when it is stale, before the check below skips it.
  reply->deleteLater();
  if (reply != m_reply) return;
  m_reply = nullptr;
  // Data that came after the last readyRead is collected for the in-memory stages. The package's
  // remainder is handled below.
  if (m_stage != Stage::Package && reply->isOpen()) m_body += reply->readAll();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const bool ok = reply->error() == QNetworkReply::NoError && status == 200 && !m_overflow;
  // Overflow is reported first, then a network or TLS error, and otherwise the HTTP status, for
  // example "HTTP status 404".
  const QString why = m_overflow                                 ? QStringLiteral("the server sent more than expected")
                      : reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                                 : QStringLiteral("HTTP status %1").arg(status);
  const Stage stage = m_stage;

  if (stage == Stage::Version) {
    m_stage = Stage::Idle;
    if (m_overflow) {
      m_lastCheck.result = CheckResult::Unreadable;
    } else if (!ok) {
      m_lastCheck.result = CheckResult::NotReachable;
    } else {
      m_lastCheck = evaluateVersionFile(m_body, m_config.installedVersion);
    }
    Q_EMIT checked(m_lastCheck);
    return;
  }
  // A cancel wins over any other outcome at every download stage.
  if (m_cancelled) return finishDownload(DownloadResult::Cancelled, QStringLiteral("cancelled"));
  if (stage == Stage::Manifest) {
    // An oversized manifest or signature counts as a refused manifest, not as a network failure.
    if (!ok) return finishDownload(m_overflow ? DownloadResult::NotVerified : DownloadResult::Failed, why);
    m_manifest = m_body;
    m_stage = Stage::Signature;
    m_limit = kMaxSignatureBytes;
    get(m_config.exeName + QStringLiteral(".manifest.sig"));
    return;
  }
  if (stage == Stage::Signature) {
    if (!ok) return finishDownload(m_overflow ? DownloadResult::NotVerified : DownloadResult::Failed, why);
    Manifest manifest;
    // The manifest must carry the version the last check offered, which ties the download to that
    // check.
    const ManifestError error = verifyManifest(m_manifest, m_body, m_config.publicKeyBase64, m_lastCheck.latest,
                                               m_config.installedVersion, manifest);
    if (error != ManifestError::None)
      return finishDownload(DownloadResult::NotVerified,
                            QStringLiteral("manifest refused (%1)").arg(static_cast<int>(error)));
    m_verified = manifest;
    QString createError;
    // The part file is made before the package request, so every chunk has somewhere to go.
    m_package = PackageFile::create(m_config.downloadFolder, manifest, createError);
    if (!m_package) return finishDownload(DownloadResult::Failed, createError);
    m_stage = Stage::Package;
    get(manifest.file);
    Q_EMIT fetching(manifest.file, manifest.size, QUrl(m_config.baseUrl).host());
    return;
  }
  // The package.
  if (m_overflow) return finishDownload(DownloadResult::NotVerified, why);
  if (!ok) return finishDownload(DownloadResult::Failed, why);
  // The last bytes may still be unread when finished arrives, and they count toward the size limit
  // too.
  const QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray();
  if (!rest.isEmpty() && !m_package->write(rest.constData(), rest.size()))
    return finishDownload(DownloadResult::NotVerified, QStringLiteral("the server sent more than expected"));
  QString path;
  const PackageFile::Finish finish = m_package->finish(path);
  if (finish == PackageFile::Finish::Saved) {
    Q_EMIT progress(m_verified.size, m_verified.size);
    return finishDownload(DownloadResult::Saved, {}, path);
  }
  // HashMismatch and SizeMismatch both become NotVerified; Io becomes Failed.
  finishDownload(finish == PackageFile::Finish::Io ? DownloadResult::Failed : DownloadResult::NotVerified,
                 finish == PackageFile::Finish::HashMismatch ? QStringLiteral("SHA-256 does not match")
                                                             : QStringLiteral("size does not match"));
}

}  // namespace qm::app::update
