// What the update check and download decide without the network: version
// comparison, the version file, and the signed manifest that names the
// package and its size and SHA-256.
//
// Server layout under <base><ExeName>/: <ExeName>.txt (the announced
// versions, one per line), <ExeName>.manifest (UTF-8 lines "version V",
// "file NAME", "size N", "sha256 HEX") and <ExeName>.manifest.sig (the
// base64 Ed25519 signature of the manifest's bytes).
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace qm::app::update {

// Compares a candidate with the installed version: 2 a newer major
// release, 1 newer, 0 equal, -1 older; -21 when the candidate cannot be
// read, -22 when the installed version cannot.  A version is 1 to 4
// dot-separated parts of decimal digits (any number of digits), the
// missing parts 0.
int compareVersions(const QString& candidate, const QString& installed);

// The outcome of a check, as the wizard tells it.
enum class CheckResult : int {
  Unreadable = 0,     // a listed or the installed version cannot be read
  Newer = 1,          // a newer update: `latest`
  NewerMajor = 2,     // a newer major release
  NewerAndMajor = 3,  // a newer update (`latest`) and a second line is listed
  Offline = 4,
  NotReachable = 5,    // the version file could not be fetched (HTTP error, TLS refused ...)
  NoInstalled = 8,     // no installed version known
  UpToDate = 9,        // nothing newer
  NotConfigured = 10,  // no https update address
};

struct CheckOutcome {
  CheckResult result = CheckResult::Unreadable;
  QString latest;  // the version the wizard offers (results 1 and 3)
};

// The largest version file read.
inline constexpr qsizetype kMaxVersionFileBytes = 4096;

// Reads a version file (held in memory): the first two non-empty lines,
// each a whole version (white space around it ignored).  A file over
// kMaxVersionFileBytes is Unreadable.
CheckOutcome evaluateVersionFile(const QByteArray& bytes, const QString& installed);

struct Manifest {
  QString version;
  QString file;            // a plain base name
  std::uint64_t size = 0;  // at most kMaxPackageBytes
  QByteArray sha256;       // 32 bytes
};

inline constexpr std::uint64_t kMaxPackageBytes = 4ull << 30;

// Why a manifest is refused.
enum class ManifestError {
  None,
  BadSignature,  // not signed by the key (or the signature cannot be read)
  Malformed,     // a line missing, repeated or not understood
  BadName,       // "file" is not a plain base name
  TooLarge,      // "size" over kMaxPackageBytes
  WrongVersion,  // not the announced update, or not newer than the installed version
};

// Checks the signature (base64 Ed25519 over the manifest's bytes, by the
// base64 32-byte public key) before anything of the manifest is read, then
// its lines and the version against the announced and installed ones.
ManifestError verifyManifest(const QByteArray& manifest, const QByteArray& signatureBase64,
                             const QByteArray& publicKeyBase64, const QString& announced, const QString& installed,
                             Manifest& out);

// Whether a name may be used as a file name in the download folder: no
// folder part, not hidden, not empty, no control characters.
bool isPlainBaseName(const QString& name);

}  // namespace qm::app::update
