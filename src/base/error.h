// The root of the program's own failures.  Each says what it means for the
// run that meets it: one step failed (an item, a file, a write; the run goes
// on and reports it), or the destination cannot be used at all (the disk is
// full, the target store is in use or is no store; the run stops).  Callers
// that decide between going on and stopping ask scope(), never the class.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

#include "base/storage_fault.h"

namespace qm {

enum class FailureScope {
  Step,    // this item, file or write failed
  Target,  // the destination cannot be used at all
};

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& what, FailureScope scope = FailureScope::Step)
      : std::runtime_error(what), m_scope(scope) {}
  FailureScope scope() const { return m_scope; }
  bool targetUnusable() const { return m_scope == FailureScope::Target; }

 private:
  FailureScope m_scope;
};

// Whether `ex` leaves the destination unusable: one of ours that says so, or
// a system error the storage itself raised (full disk, file size limit, I/O
// error).  Every later write would fail as well, so the run ends there.
inline bool targetUnusable(const std::exception& ex) {
  if (const auto* e = dynamic_cast<const Error*>(&ex)) return e->targetUnusable();
  if (const auto* e = dynamic_cast<const std::system_error*>(&ex)) return isStorageFault(e->code());
  return false;
}

}  // namespace qm
