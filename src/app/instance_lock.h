// One running program per user: a lock file in the user's runtime folder.
// A lock left by a program that died is taken over; when no lock can be made
// at all (no writable folder) the program runs unprotected.
#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace qm::app {

enum class InstanceLockResult { Acquired, AlreadyRunning, Unprotected };

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock() { release(); }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes "quillmark.lock" in `folder` (the runtime folder when empty).
  InstanceLockResult acquire(const QString& folder = {});
  void release();
  bool held() const { return m_lock && m_lock->isLocked(); }

 private:
  std::unique_ptr<QLockFile> m_lock;
};

}  // namespace qm::app
