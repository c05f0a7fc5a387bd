// The SHA-256 of some bytes as lower-case hex, for comparing attachments
// between a store and what independent readers export from its copy.
#pragma once

#include <gnutls/crypto.h>

#include <string>

#include "base/bytes.h"

namespace qm::test {

inline std::string sha256(ByteView data) {
  unsigned char digest[32];
  gnutls_hash_fast(GNUTLS_DIG_SHA256, data.data(), data.size(), digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : digest) out += {hex[c >> 4], hex[c & 15]};
  return out;
}

}  // namespace qm::test
