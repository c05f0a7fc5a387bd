/*
 * Receives the update package in a hidden part file in the download folder, hashing each chunk as
 * it is written. When the size and SHA-256 match the manifest, the file is renamed to its real
 * name without replacing anything there; every other ending deletes it. Calls go create, then
 * write for each chunk, then finish or abort, and the destructor cleans up whatever is left.
 */
#include "app/update/package_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

namespace qm::app::update {

namespace {

// Renames without replacing what is at `to`; EEXIST when taken.
int renameNoReplace(const QByteArray& from, const QByteArray& to) {
#ifdef RENAME_NOREPLACE
  // RENAME_NOREPLACE makes the kernel fail with EEXIST when the target exists, instead of
  // replacing it. EINVAL or ENOSYS means the filesystem or kernel lacks the flag, so the link
  // fallback below is tried.
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  // Filesystems without renameat2's flag: a hard link fails when taken.
  if (::link(from.constData(), to.constData()) != 0) return errno;
  ::unlink(from.constData());
  // Both paths are in the same folder, so link and rename stay on one filesystem.
  return 0;
}

}  // namespace

QString numberedName(const QString& name, int n) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // dot <= 0 covers both no dot and a leading dot, so the number is appended: ("setup", 2) gives
  // "setup-2". lastIndexOf keeps only the last extension: ("pkg.tar.gz", 2) gives "pkg.tar-2.gz".
  if (dot <= 0) return name + QLatin1Char('-') + QString::number(n);
  return name.left(dot) + QLatin1Char('-') + QString::number(n) + name.mid(dot);
}

// The name is checked again here because it becomes part of a path in `folder`.
std::unique_ptr<PackageFile> PackageFile::create(const QString& folder, const Manifest& manifest, QString& error) {
  if (!isPlainBaseName(manifest.file)) {
    error = QStringLiteral("the package name is not a plain file name");
    return nullptr;
  }
  std::unique_ptr<PackageFile> file(new PackageFile);
  file->m_manifest = manifest;
  file->m_folder = folder;
  QByteArray templ =
      QFile::encodeName(QDir(folder).filePath(QLatin1Char('.') + manifest.file + QStringLiteral(".part-XXXXXX")));
  // mkstemp makes the file 0600; the mode is set again in case of a umask
  // or filesystem that differs.
  file->m_fd = ::mkostemp(templ.data(), O_CLOEXEC);
  // m_partPath is still empty here, so the destructor has nothing to unlink.
  if (file->m_fd < 0) {
    error = QString::fromLocal8Bit(::strerror(errno));
    return nullptr;
  }
  ::fchmod(file->m_fd, S_IRUSR | S_IWUSR);
  file->m_partPath = QFile::decodeName(templ);
  file->m_hash = EVP_MD_CTX_new();
  // From here on m_partPath is set and m_done is false, so returning nullptr lets the destructor's
  // discard unlink the part file.
  if (!file->m_hash || EVP_DigestInit_ex(file->m_hash, EVP_sha256(), nullptr) != 1) {
    error = QStringLiteral("SHA-256 is not available");
    return nullptr;  // the destructor deletes the part file
  }
  return file;
}

// Only a successful finish sets m_done without unlinking, so a saved package survives this
// destructor.
PackageFile::~PackageFile() {
  if (!m_done) discard();
  if (m_hash) EVP_MD_CTX_free(m_hash);
}

void PackageFile::discard() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  if (!m_partPath.isEmpty()) ::unlink(QFile::encodeName(m_partPath).constData());
  m_done = true;
}

void PackageFile::abort() {
  if (!m_done) discard();
}

bool PackageFile::write(const char* data, qsizetype size) {
  if (m_done || m_fd < 0) return false;
  // The check comes before hashing or writing, so an oversized chunk never reaches the file.
  // m_received never exceeds the size, so the subtraction cannot wrap. With size 100, received 90
  // and a 20-byte chunk, 20 > 10 and the part file is deleted.
  if (static_cast<std::uint64_t>(size) > m_manifest.size - m_received) {
    discard();
    return false;
  }
  EVP_DigestUpdate(m_hash, data, static_cast<std::size_t>(size));
  // write may store fewer bytes than asked, so the loop keeps writing the rest. EINTR is retried,
  // and a return of 0 counts as a failure.
  while (size > 0) {
    const ssize_t n = ::write(m_fd, data, static_cast<std::size_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      discard();
      return false;
    }
    data += n;
    size -= n;
    m_received += static_cast<std::uint64_t>(n);
  }
  return true;
}

PackageFile::Finish PackageFile::finish(QString& path) {
  path.clear();
  // m_done means the file was already discarded or saved.
  if (m_done) return Finish::Io;
  if (m_received != m_manifest.size) {
    discard();
    return Finish::SizeMismatch;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(m_hash, digest, &length);
  // A valid manifest holds 32 hash bytes, the same length as a SHA-256 digest.
  if (QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)) != m_manifest.sha256) {
    discard();
    return Finish::HashMismatch;
  }
  // The data is synced before the real name appears, so the name never points at content that is
  // not yet on disk.
  if (::fsync(m_fd) != 0 || ::close(m_fd) != 0) {
    m_fd = -1;
    discard();
    return Finish::Io;
  }
  m_fd = -1;
  const QDir folder(m_folder);
  const QByteArray from = QFile::encodeName(m_partPath);
  // The first try uses the manifest's name, then "NAME-1" through "NAME-999". Only EEXIST moves on
  // to the next name; any other error stops at once.
  for (int n = 0; n < 1000; ++n) {
    const QString target = folder.filePath(n == 0 ? m_manifest.file : numberedName(m_manifest.file, n));
    const int err = renameNoReplace(from, QFile::encodeName(target));
    if (err == 0) {
      m_done = true;
      path = target;
      return Finish::Saved;
    }
    if (err != EEXIST) break;
  }
  discard();
  return Finish::Io;
}

}  // namespace qm::app::update
