#include "mailstore/remote/secret.h"

#include <string.h>

namespace qm::mailstore::remote {

void wipeMemory(void* data, std::size_t size) {
  if (data && size) explicit_bzero(data, size);
}

Secret::Secret(std::string_view text) : m_bytes(text.begin(), text.end()) {}

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    wipe();
    m_bytes = std::move(other.m_bytes);
    other.m_bytes.clear();
  }
  return *this;
}

void Secret::wipe() {
  // The whole capacity: a buffer that grew may hold older copies.
  wipeMemory(m_bytes.data(), m_bytes.capacity());
  m_bytes.clear();
}

Secret Secret::readLine(std::istream& in) {
  Secret out;
  // Reserved up front so that the buffer never moves (a move would leave a
  // copy behind in freed memory).
  out.m_bytes.reserve(16384);
  char c = 0;
  while (out.m_bytes.size() < out.m_bytes.capacity() && in.get(c) && c != '\n') out.m_bytes.push_back(c);
  while (!out.m_bytes.empty() &&
         (out.m_bytes.back() == '\r' || out.m_bytes.back() == ' ' || out.m_bytes.back() == '\t')) {
    out.m_bytes.back() = 0;
    out.m_bytes.pop_back();
  }
  c = 0;
  return out;
}

}  // namespace qm::mailstore::remote
