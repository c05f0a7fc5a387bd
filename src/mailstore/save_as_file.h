// Save-as files of single messages (MSG, EML): written whole to a new file,
// never over an existing one.
#pragma once

#include <filesystem>
#include <system_error>

#include "mailstore/mail_store_error.h"
#include "base/bytes.h"

namespace qm::mailstore {

// A save-as file could not be created or written.  `code()` is EEXIST when
// the path was already taken.
class SaveAsError : public MailStoreError {
 public:
  SaveAsError(std::filesystem::path path, std::error_code code)
      : MailStoreError("cannot write " + path.string() + ": " + code.message()),
        m_path(std::move(path)), m_code(code) {}
  const std::filesystem::path& path() const { return m_path; }
  std::error_code code() const { return m_code; }

 private:
  std::filesystem::path m_path;
  std::error_code m_code;
};

// Creates `path` exclusively (O_EXCL, no symbolic link followed) and writes
// `data` into it.  On any failure the new file is removed again and
// SaveAsError is thrown; an existing file is never touched.
void writeNewFile(const std::filesystem::path& path, ByteView data);

// Writes all of `data` to the open descriptor `fd` (short writes and EINTR
// retried); 0, or the errno of the write that failed.
int writeAll(int fd, ByteView data);

}  // namespace qm::mailstore
