// Messages of the libraries we call (GLib/GMime warnings and criticals) are
// routed here, never to stderr: while a LibraryLogScope is alive on a thread,
// the messages raised on that thread are kept in it for the caller's log;
// without one they are dropped.
#pragma once

#include <string>
#include <vector>

namespace qm {

class LibraryLogScope {
 public:
  explicit LibraryLogScope(std::vector<std::string>& into);
  ~LibraryLogScope();
  LibraryLogScope(const LibraryLogScope&) = delete;
  LibraryLogScope& operator=(const LibraryLogScope&) = delete;

  static void note(std::string message);

 private:
  std::vector<std::string>* m_previous;
};

}  // namespace qm
