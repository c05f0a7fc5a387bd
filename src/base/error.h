// The root of the program's own failures.  Each says what it means for the
// run that meets it: one step failed (an item, a file, a write; the run goes
// on and reports it), or the destination cannot be used at all (the disk is
// full, the target store is in use or is no store; the run stops).  Callers
// that decide between going on and stopping ask scope(), never the class.
#pragma once

#include <stdexcept>
#include <string>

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

}  // namespace qm
