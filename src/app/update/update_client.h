// The update check and download over HTTPS, asynchronous on the UI thread
// (no thread of its own).  TLS errors are never ignored; a redirect is
// followed only to https; only HTTP 200 counts.  The check reads the
// version file in memory; the download fetches the signed manifest, checks
// it, and only then streams the package into a PackageFile.
#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <memory>

#include "app/update/package_file.h"
#include "app/update/update_verify.h"

namespace qm::app::update {

struct UpdateConfig {
  QString baseUrl;             // "https://host/path/"; empty or not https: not configured
  QString exeName;             // the plain base name of the files on the server
  QString installedVersion;    // the build's version
  QByteArray publicKeyBase64;  // Ed25519, 32 bytes; empty: not configured
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();  // the CAs trusted
  QString downloadFolder;                                             // where the package is kept
};

enum class DownloadResult {
  Saved,          // verified and kept at `path`
  Failed,         // the network or the server failed (nothing kept)
  NotVerified,    // manifest, signature, size or hash did not match (nothing kept)
  Cancelled,      // abort() during the download (nothing kept)
  NotConfigured,  // no https update address, or no update checked
};

struct DownloadOutcome {
  DownloadResult result = DownloadResult::Failed;
  QString path;    // Saved
  QString detail;  // why, for the log
};

class UpdateClient final : public QObject {
  Q_OBJECT
 public:
  explicit UpdateClient(UpdateConfig config, QObject* parent = nullptr);
  ~UpdateClient() override;

  // Whether the base address is an https address, the name plain and a
  // public key set: without all three nothing is ever requested.
  bool configured() const;
  const UpdateConfig& config() const { return m_config; }

  // Starts a check; `checked` follows (at once, without a request, when not
  // configured or no version is installed).
  void check();
  // Downloads the update the last check found (results 1 and 3); `progress`
  // while it comes, then `downloaded`.
  void download();
  // Stops a download: the part file is deleted, `downloaded` says Cancelled.
  // Stops a check without `checked`.
  void abort();
  bool busy() const { return m_reply != nullptr; }

 Q_SIGNALS:
  void checked(qm::app::update::CheckOutcome outcome);
  // The manifest was verified: the package `file` of `size` bytes is
  // requested from `host`.
  void fetching(const QString& file, quint64 size, const QString& host);
  void progress(quint64 received, quint64 total);
  void downloaded(qm::app::update::DownloadOutcome outcome);

 private:
  enum class Stage { Idle, Version, Manifest, Signature, Package };
  QNetworkReply* get(const QString& name);
  QString fileUrl(const QString& name) const;
  void onReadyRead();
  void onFinished();
  void finishDownload(DownloadResult result, const QString& detail, const QString& path = {});

  UpdateConfig m_config;
  QNetworkAccessManager m_network;
  QPointer<QNetworkReply> m_reply;
  Stage m_stage = Stage::Idle;
  QByteArray m_body;
  qsizetype m_limit = 0;
  bool m_overflow = false;
  bool m_cancelled = false;
  CheckOutcome m_lastCheck;
  QByteArray m_manifest;
  Manifest m_verified;
  std::unique_ptr<PackageFile> m_package;
};

}  // namespace qm::app::update
