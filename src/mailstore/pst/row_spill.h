// Contents-table rows parked on disk until the folders are written: an
// unlinked temporary file that takes each row as it is made, so the memory of
// a store being filled does not grow with its item count.  Rows of one folder
// form a chain (each record names the next), and a folder keeps only the
// ends of its chain and a count.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "base/bytes.h"
#include "mailstore/pst/scratch_file.h"

namespace qm::mailstore::pst {

// One row as it is parked: ids and its packed cells.
struct SpilledRow {
  std::uint32_t rowId = 0;
  std::uint32_t rowVersion = 0;
  Bytes cells;
};

// The rows of one folder table.
struct RowChain {
  std::uint64_t first = 0;  // offset of the first record + 1; 0 when empty
  std::uint64_t last = 0;
  std::size_t count = 0;
  std::uint64_t cellBytes = 0;  // cells of all rows
  std::uint32_t lastRowId = 0;
  bool idsAscending = true;  // every row's id is above the one before
  bool empty() const { return count == 0; }
  std::size_t size() const { return count; }
};

class RowSpill {
 public:
  // The file is made in `dir` when given and writable, else in the system's
  // temporary directory.  Throws PstError when neither works.
  explicit RowSpill(const std::filesystem::path& dir);
  RowSpill(const RowSpill&) = delete;
  RowSpill& operator=(const RowSpill&) = delete;

  void append(RowChain& chain, const SpilledRow& row);
  // Calls `visit` for each row of the chain in the order they were added.
  void forEach(const RowChain& chain, const std::function<void(const SpilledRow&)>& visit);
  // A reader that walks one chain forward, a row at a time.
  class Cursor {
   public:
    Cursor(RowSpill& spill, const RowChain& chain) : m_spill(&spill), m_next(chain.first) {}
    bool next(SpilledRow& row);

   private:
    RowSpill* m_spill;
    std::uint64_t m_next;
  };

 private:
  void writeAt(std::uint64_t offset, ByteView bytes);
  void readAt(std::uint64_t offset, std::uint8_t* out, std::size_t size);
  void flush();

  ScratchFile m_file;
  std::uint64_t m_end = 0;  // bytes written or buffered
  Bytes m_buffer;           // the tail of the file not yet written
  std::uint64_t m_bufferStart = 0;
  Bytes m_window;  // a piece of the file last read
  std::uint64_t m_windowStart = 0;
};

}  // namespace qm::mailstore::pst
