#include "base/library_log.h"

namespace qm {

namespace {
thread_local std::vector<std::string>* current = nullptr;
}  // namespace

LibraryLogScope::LibraryLogScope(std::vector<std::string>& into) : m_previous(current) { current = &into; }
LibraryLogScope::~LibraryLogScope() { current = m_previous; }

void LibraryLogScope::note(std::string message) {
  if (current) current->push_back(std::move(message));
}

}  // namespace qm
