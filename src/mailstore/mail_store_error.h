// Typed failures of the mail store.  Writers catch them per step and count
// what they skipped; nothing here is matched by its message text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "base/error.h"

namespace qm::mailstore {

class MailStoreError : public qm::Error {
 public:
  using qm::Error::Error;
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

// What went wrong, for callers that act on it (ask for the password again,
// start the next part of a split save ...).
enum class StoreErrorCode {
  NotFound,         // no such profile, store, folder, message or file
  WrongPassword,    // the store is protected and the password does not match
  StoreFull,        // the store's file would grow past its limit
  Io,               // reading or writing a file failed
  InvalidArgument,  // a value or call the object cannot take
};

const char* storeErrorCodeName(StoreErrorCode code);

// A failure of the profile registry, or of a PST target's store, with a code
// that says what kind of failure it is.
class StoreError : public MailStoreError {
 public:
  using Code = StoreErrorCode;
  StoreError(StoreErrorCode code, const std::string& what, FailureScope scope = FailureScope::Step)
      : MailStoreError(std::string(storeErrorCodeName(code)) + ": " + what, scope), m_code(code) {}
  StoreErrorCode code() const { return m_code; }

 private:
  StoreErrorCode m_code;
};

inline const char* storeErrorCodeName(StoreErrorCode code) {
  switch (code) {
    case StoreErrorCode::NotFound:
      return "not found";
    case StoreErrorCode::WrongPassword:
      return "wrong password";
    case StoreErrorCode::StoreFull:
      return "store full";
    case StoreErrorCode::Io:
      return "I/O error";
    case StoreErrorCode::InvalidArgument:
      return "invalid argument";
  }
  return "error";
}

}  // namespace qm::mailstore
