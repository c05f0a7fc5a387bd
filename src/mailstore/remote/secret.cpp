#include "mailstore/remote/secret.h"

#include <string.h>

namespace qm::mailstore::remote {

void wipeMemory(void* data, std::size_t size) {
  if (data && size) explicit_bzero(data, size);
}

Secret::Secret(std::string_view text) : bytes_(text.begin(), text.end()) {}

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

void Secret::wipe() {
  // The whole capacity: a buffer that grew may hold older copies.
  wipeMemory(bytes_.data(), bytes_.capacity());
  bytes_.clear();
}

Secret Secret::readLine(std::istream& in) {
  Secret out;
  // Reserved up front so that the buffer never moves (a move would leave a
  // copy behind in freed memory).
  out.bytes_.reserve(16384);
  char c = 0;
  while (out.bytes_.size() < out.bytes_.capacity() && in.get(c) && c != '\n') out.bytes_.push_back(c);
  while (!out.bytes_.empty() && (out.bytes_.back() == '\r' || out.bytes_.back() == ' ' || out.bytes_.back() == '\t')) {
    out.bytes_.back() = 0;
    out.bytes_.pop_back();
  }
  c = 0;
  return out;
}

}  // namespace qm::mailstore::remote
