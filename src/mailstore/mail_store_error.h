// Typed failures of the mail store.  Writers catch them per step and count
// what they skipped; nothing here is matched by its message text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qm::mailstore {

class MailStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A property value that cannot be stored: wrong type for its tag, a value the
// store's layout cannot hold.
class PropertyError : public MailStoreError {
 public:
  PropertyError(std::uint32_t tag, const std::string& reason)
      : MailStoreError("property " + hex(tag) + ": " + reason), m_tag(tag) {}
  std::uint32_t tag() const { return m_tag; }

 private:
  static std::string hex(std::uint32_t v) {
    static const char* digits = "0123456789ABCDEF";
    std::string s = "0x00000000";
    for (int i = 0; i < 8; ++i) s[9 - i] = digits[(v >> (4 * i)) & 0xF];
    return s;
  }
  std::uint32_t m_tag;
};

// A call the object's state does not allow (a folder of another store, a
// store already closed).
class UsageError : public MailStoreError {
 public:
  using MailStoreError::MailStoreError;
};

}  // namespace qm::mailstore
