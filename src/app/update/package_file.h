// The downloaded package as it arrives: written to ".NAME.part-XXXXXX"
// (mode 0600, never executable) in the download folder, hashed as it is
// written, refused as soon as more bytes come than the manifest's size.  Only
// a package whose size and SHA-256 match gets its name; every other end
// deletes the part file.
#pragma once

#include <openssl/evp.h>

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

#include "app/update/update_verify.h"

namespace qm::app::update {

class PackageFile {
 public:
  enum class Finish { Saved, SizeMismatch, HashMismatch, Io };

  // Creates the part file in `folder`; nullptr (with `error`) when it
  // cannot be made.
  static std::unique_ptr<PackageFile> create(const QString& folder, const Manifest& manifest, QString& error);
  ~PackageFile();  // deletes the part file unless it was saved
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  // Appends bytes; false once more than the size arrived or a write
  // failed (the part file is then deleted).
  bool write(const char* data, qsizetype size);
  std::uint64_t received() const { return m_received; }
  const QString& partPath() const { return m_partPath; }

  // Checks size and hash; on a match the file takes the manifest's name,
  // never replacing a file ("NAME-1.ext", "NAME-2.ext" … when taken), and
  // `path` is where it is.  Anything else deletes the part file.
  Finish finish(QString& path);
  // Deletes the part file (cancel, network error).
  void abort();

 private:
  PackageFile() = default;
  void discard();

  Manifest m_manifest;
  QString m_folder;
  QString m_partPath;
  int m_fd = -1;
  std::uint64_t m_received = 0;
  bool m_done = false;
  EVP_MD_CTX* m_hash = nullptr;
};

// "name.ext" → "name-N.ext" (N ≥ 1; no extension: "name-N").
QString numberedName(const QString& name, int n);

}  // namespace qm::app::update
