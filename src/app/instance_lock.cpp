#include "app/instance_lock.h"

#include <QDir>
#include <QStandardPaths>

namespace qm::app {

InstanceLockResult InstanceLock::acquire(const QString& folder) {
  release();
  QString dir = folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : folder;
  if (dir.isEmpty()) dir = QDir::tempPath();
  m_lock = std::make_unique<QLockFile>(QDir(dir).filePath(QStringLiteral("quillmark.lock")));
  // Stale time 0: a lock counts as stale only when its process is gone, never
  // because the program has run for long.
  m_lock->setStaleLockTime(0);
  if (m_lock->tryLock(0)) return InstanceLockResult::Acquired;
  const QLockFile::LockError error = m_lock->error();
  m_lock.reset();
  return error == QLockFile::LockFailedError ? InstanceLockResult::AlreadyRunning : InstanceLockResult::Unprotected;
}

void InstanceLock::release() {
  if (m_lock) m_lock->unlock();
  m_lock.reset();
}

}  // namespace qm::app
