/*
 * Makes the update decisions that need no network: reading and comparing versions, deciding the
 * check's result from the version file, and accepting a signed manifest. The manifest's Ed25519
 * signature is checked with OpenSSL before any of its lines are parsed; its fields are then parsed
 * strictly, and its version is tied to the announced and installed ones. isPlainBaseName guards
 * every server-given name used as a file name.
 */
#include "app/update/update_verify.h"

#include <openssl/evp.h>

#include <QList>
#include <memory>

namespace qm::app::update {

namespace {

struct Version {
  std::uint64_t parts[4] = {0, 0, 0, 0};
};

std::optional<Version> parseVersion(const QString& text) {
  const QStringList pieces = text.split(QLatin1Char('.'));
  if (text.isEmpty() || pieces.size() > 4) return std::nullopt;
  Version v;
  for (int i = 0; i < pieces.size(); ++i) {
    const QString& p = pieces[i];
    // Rejecting empty pieces turns down "1..2" and "1.". Up to 18 digits always fit in a uint64_t.
    if (p.isEmpty() || p.size() > 18) return std::nullopt;
    for (const QChar c : p)
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    v.parts[i] = p.toULongLong();
  }
  return v;
}

// Each line is decoded as UTF-8 and trimmed, and blank lines are skipped. Reading stops once
// `most` lines are collected, so later lines are never examined.
QList<QString> nonEmptyLines(const QByteArray& bytes, int most) {
  QList<QString> lines;
  for (const QByteArray& raw : bytes.split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty()) continue;
    lines.push_back(line);
    if (lines.size() == most) break;
  }
  return lines;
}

bool verifyEd25519(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey) {
  // Ed25519 signatures are always 64 bytes and public keys 32, so other lengths fail before
  // OpenSSL is called.
  if (signature.size() != 64 || publicKey.size() != 32) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(publicKey.constData()),
                                  static_cast<std::size_t>(publicKey.size())),
      &EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Ed25519 takes no separate digest, so the digest is null and the check below must be the
  // one-shot EVP_DigestVerify.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                          static_cast<std::size_t>(signature.size()),
                          reinterpret_cast<const unsigned char*>(message.constData()),
                          static_cast<std::size_t>(message.size())) == 1;
}

std::optional<QByteArray> strictBase64(const QByteArray& text) {
  // With AbortOnBase64DecodingErrors any character outside the alphabet fails the decode. Trimming
  // first still lets a trailing newline through.
  const auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return decoded.decoded;
}

}  // namespace

int compareVersions(const QString& candidate, const QString& installed) {
  const auto c = parseVersion(candidate);
  if (!c) return -21;
  const auto i = parseVersion(installed);
  if (!i) return -22;
  // A change in the first part alone decides major against minor: "2.0" against "1.9.9" gives 2,
  // while "1.10" against "1.9" gives 1 because the parts compare as numbers.
  if (c->parts[0] != i->parts[0]) return c->parts[0] > i->parts[0] ? 2 : -1;
  for (int k = 1; k < 4; ++k)
    if (c->parts[k] != i->parts[k]) return c->parts[k] > i->parts[k] ? 1 : -1;
  return 0;
}

CheckOutcome evaluateVersionFile(const QByteArray& bytes, const QString& installed) {
  CheckOutcome out;
  if (installed.trimmed().isEmpty()) {
    out.result = CheckResult::NoInstalled;
    return out;
  }
  // Callers already cap the body, but this function checks the limit on its own input too.
  if (bytes.size() > kMaxVersionFileBytes) {
    out.result = CheckResult::Unreadable;
    return out;
  }
  const QList<QString> lines = nonEmptyLines(bytes, 2);
  int m = 0;
  if (!lines.isEmpty()) {
    out.latest = lines[0];
    m = compareVersions(lines[0], installed);
  } else {
    m = -1;  // nothing listed: nothing newer
  }
  // Tracing a second line, with 1.4 installed: "2.0" then "1.5" gives 2 then 1, so m = 1 (Newer)
  // and latest is "1.5". "1.5" then "2.0" gives m = 3 (NewerAndMajor) while latest stays "1.5".
  if (lines.size() == 2) {
    const int m2 = compareVersions(lines[1], installed);
    m = m == 1 ? 3 : m2;
    if (m2 == 1 || m2 == -1) out.latest = lines[1];
  }
  switch (m) {
    case 1:
      out.result = CheckResult::Newer;
      break;
    case 2:
      out.result = CheckResult::NewerMajor;
      break;
    case 3:
      out.result = CheckResult::NewerAndMajor;
      break;
    case 0:
    case -1:
      out.result = CheckResult::UpToDate;
      break;
    // The read errors -21 and -22 land here as Unreadable.
    default:
      out.result = CheckResult::Unreadable;
      break;
  }
  return out;
}

bool isPlainBaseName(const QString& name) {
  // The leading-dot rule also rejects "." and "..", and the length counts UTF-16 units.
  if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.size() > 255) return false;
  for (const QChar c : name)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  return true;
}

ManifestError verifyManifest(const QByteArray& manifest, const QByteArray& signatureBase64,
                             const QByteArray& publicKeyBase64, const QString& announced, const QString& installed,
                             Manifest& out) {
  const auto signature = strictBase64(signatureBase64);
  const auto key = strictBase64(publicKeyBase64);
  // A bad signature or key ends the check here, so an unsigned manifest is never parsed.
  if (!signature || !key || !verifyEd25519(manifest, *signature, *key)) return ManifestError::BadSignature;

  Manifest m;
  bool haveVersion = false, haveFile = false, haveSize = false, haveHash = false;
  for (const QByteArray& raw : manifest.split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty()) continue;
    const qsizetype space = line.indexOf(QLatin1Char(' '));
    // Each line must be "field value". A line without a space, such as "size", is malformed.
    if (space <= 0) return ManifestError::Malformed;
    const QString field = line.left(space);
    const QString value = line.mid(space + 1).trimmed();
    bool* seen = nullptr;
    if (field == QLatin1String("version")) {
      seen = &haveVersion;
      m.version = value;
    } else if (field == QLatin1String("file")) {
      seen = &haveFile;
      m.file = value;
    } else if (field == QLatin1String("size")) {
      seen = &haveSize;
      bool ok = false;
      m.size = value.toULongLong(&ok);
      // toULongLong would accept a leading '+', so it is refused here to keep one spelling of each
      // number.
      if (!ok || value.startsWith(QLatin1Char('+'))) return ManifestError::Malformed;
    } else if (field == QLatin1String("sha256")) {
      seen = &haveHash;
      if (value.size() != 64) return ManifestError::Malformed;
      for (const QChar c : value)
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
          return ManifestError::Malformed;
      m.sha256 = QByteArray::fromHex(value.toLatin1());
    } else {
      return ManifestError::Malformed;
    }
    // Pointing `seen` at the field's flag lets this one test reject any repeated field.
    if (*seen) return ManifestError::Malformed;
    *seen = true;
  }
  if (!haveVersion || !haveFile || !haveSize || !haveHash) return ManifestError::Malformed;
  if (!isPlainBaseName(m.file)) return ManifestError::BadName;
  if (m.size > kMaxPackageBytes) return ManifestError::TooLarge;
  // "Equal" is numeric, so a manifest saying "1.5.0" matches an announced "1.5". The installed
  // test accepts only results 1 and 2; a read error is negative and fails as well.
  if (compareVersions(m.version, announced) != 0 || compareVersions(m.version, installed) <= 0)
    return ManifestError::WrongVersion;
  out = std::move(m);
  return ManifestError::None;
}

}  // namespace qm::app::update
