// A password or access token held for one sign-in: one heap buffer that is
// overwritten before it is freed, movable but never copied, and never
// printed.  Whoever reads it (`view()`) must not keep what it reads.
#pragma once

#include <cstddef>
#include <istream>
#include <string_view>
#include <vector>

namespace qm::mailstore::remote {

// Overwrites `size` bytes at `data` in a way the optimiser keeps.
void wipeMemory(void* data, std::size_t size);

class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string_view text);
  ~Secret() { wipe(); }
  Secret(Secret&& other) noexcept : m_bytes(std::move(other.m_bytes)) { other.m_bytes.clear(); }
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  // The first line of a stream (a secret file, standard input): the line
  // end and trailing white space are not part of it.  The read buffer is
  // wiped as it goes.
  static Secret readLine(std::istream& in);

  std::string_view view() const { return {m_bytes.data(), m_bytes.size()}; }
  bool empty() const { return m_bytes.empty(); }
  void wipe();

 private:
  std::vector<char> m_bytes;
};

}  // namespace qm::mailstore::remote
