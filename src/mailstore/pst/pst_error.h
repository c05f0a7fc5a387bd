// Typed failures of the PST writer, with what they concern: the system
// error, the file, and the place in the node database where one is known.
// The text says the same for the log; callers that act on a failure read
// the values, never the text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "base/storage_fault.h"
#include "mailstore/mail_store_error.h"
#include "store/ndb/disk/ids.h"

namespace qm::mailstore::pst {

struct PstErrorValues {
  int errorNumber = 0;                           // errno of a failed system call, 0 for none
  std::filesystem::path path;                    // the file concerned, empty when not known
  std::optional<store::disk::ByteIndex> offset;  // a page or block of the file
  std::optional<store::disk::BlockId> blockId;
  std::optional<store::disk::NodeId> nodeId;
};

class PstError : public MailStoreError {
 public:
  explicit PstError(const std::string& what, PstErrorValues values = {}, FailureScope scope = FailureScope::Step)
      : MailStoreError(what, scope), m_values(std::move(values)) {}

  const PstErrorValues& values() const { return m_values; }
  int errorNumber() const { return m_values.errorNumber; }
  const std::filesystem::path& path() const { return m_values.path; }

 private:
  PstErrorValues m_values;
};

// The file refused a write, flush or close (no space, file too large, I/O
// error ...); code() is the system's error.  One the storage itself refused
// (base/storage_fault.h) leaves the store unusable.
class PstIoError : public PstError {
 public:
  PstIoError(const std::string& what, std::error_code code, std::filesystem::path path = {})
      : PstError(what + ": " + code.message(), {code.value(), std::move(path), {}, {}, {}},
                 isStorageFault(code) ? FailureScope::Target : FailureScope::Step),
        m_code(code) {}
  std::error_code code() const { return m_code; }

 private:
  std::error_code m_code;
};

// The store file is open for writing in another program (or another writer
// of this one): it is left alone.
class PstInUseError : public PstError {
 public:
  explicit PstInUseError(const std::string& what, PstErrorValues values = {})
      : PstError(what, std::move(values), FailureScope::Target) {}
};

// An ANSI store would grow past its 2 GB limit (or a folder past its rows):
// the message that would not fit fails; smaller ones may still go in.
class StoreFullError : public PstError {
 public:
  using PstError::PstError;
};

}  // namespace qm::mailstore::pst
