// Two writes of one MIME message differ in their multipart boundaries, which
// GMime draws at random: sameBoundaries names them in order of appearance so
// that the writes compare byte for byte.
#pragma once

#include <string>

#include "base/bytes.h"

namespace qm::test {

// The n-th boundary named in the text becomes "boundary-n".
inline Bytes sameBoundaries(const Bytes& eml) {
  std::string text(eml.begin(), eml.end());
  const std::string key = "boundary=\"";
  for (std::size_t n = 0, at = text.find(key); at != std::string::npos; ++n, at = text.find(key, at + 1)) {
    const std::size_t end = text.find('"', at + key.size());
    if (end == std::string::npos) break;
    const std::string boundary = text.substr(at + key.size(), end - at - key.size());
    const std::string name = "boundary-" + std::to_string(n);
    for (std::size_t p = text.find(boundary); p != std::string::npos; p = text.find(boundary, p + name.size()))
      text.replace(p, boundary.size(), name);
  }
  return Bytes(text.begin(), text.end());
}

}  // namespace qm::test
