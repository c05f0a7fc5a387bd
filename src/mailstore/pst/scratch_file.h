// An unlinked temporary file for what the store writer parks on disk while a
// store is being filled (table rows, its block and node tables), so that its
// memory does not grow with the store.  Nothing is left behind: the file has
// no name, and closing it gives the space back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/unique_fd.h"

namespace qm::mailstore::pst {

class ScratchFile {
 public:
  // The file goes to `dir` when given and writable, else to the system's
  // temporary directory.  `label` names it in error messages ("temporary
  // row file").  Nothing is created until open() or the first write.
  ScratchFile(std::filesystem::path dir, std::string label);
  ~ScratchFile() = default;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Creates the file unless it exists.  Throws PstError when neither
  // directory takes it.
  void open();
  bool isOpen() const { return m_fd.isOpen(); }

  // Whole transfers or PstError (a read past the end is an error too).
  void write(std::uint64_t offset, const std::uint8_t* data, std::size_t size);
  void read(std::uint64_t offset, std::uint8_t* out, std::size_t size);

 private:
  [[noreturn]] void fail(const char* what) const;

  std::filesystem::path m_dir;
  std::string m_label;
  UniqueFd m_fd;
};

}  // namespace qm::mailstore::pst
