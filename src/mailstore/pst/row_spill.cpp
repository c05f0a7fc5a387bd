/*
 * Parks folder-table rows in a scratch file as linked records. append writes each record at the
 * end and patches the previous record's link, and Cursor follows those links from the chain's
 * first offset. All writes go through writeAt, which gathers appends in a buffer and writes links
 * into records already on disk in place. Reads go through readAt, which flushes first and serves
 * from a window of the file. Offsets are stored plus one, so 0 means no record.
 */
#include "mailstore/pst/row_spill.h"

#include <algorithm>
#include <cstring>

#include "mailstore/pst/ndb_writer.h"

namespace qm::mailstore::pst {

namespace {

// Record: next record (offset + 1, 0 for none), row id, row version, cell
// bytes, cells.
constexpr std::size_t kHeader = 20;
// Bounds both the append buffer and the read window.
constexpr std::size_t kBuffer = 64 * 1024;

}  // namespace

RowSpill::RowSpill(const std::filesystem::path& dir) : m_file(dir, "temporary row file") { m_file.open(); }

void RowSpill::append(RowChain& chain, const SpilledRow& row) {
  // Example: a row of 30 cell bytes appended at offset 0 takes bytes 0 to 49, and the chain's last
  // becomes 1; the next append, at 50, writes 51 into bytes 0 to 7 of this record.
  const std::uint64_t at = m_end;
  std::uint8_t header[kHeader];
  storeLe64(header, 0);
  storeLe32(header + 8, row.rowId);
  storeLe32(header + 12, row.rowVersion);
  storeLe32(header + 16, static_cast<std::uint32_t>(row.cells.size()));
  writeAt(at, ByteView(header, kHeader));
  if (!row.cells.empty()) writeAt(at + kHeader, row.cells);
  // The new record's link stays 0 until a later append patches it, so a walk ends at the newest
  // row.
  if (chain.last) {
    std::uint8_t link[8];
    storeLe64(link, at + 1);
    writeAt(chain.last - 1, ByteView(link, sizeof link));
  } else {
    chain.first = at + 1;
  }
  chain.last = at + 1;
  // The first row only sets lastRowId; after that, a repeated or lower id clears idsAscending, and
  // nothing sets it back.
  if (chain.count && row.rowId <= chain.lastRowId) chain.idsAscending = false;
  chain.lastRowId = row.rowId;
  ++chain.count;
  chain.cellBytes += row.cells.size();
}

bool RowSpill::Cursor::next(SpilledRow& row) {
  if (m_next == 0) return false;
  std::uint8_t header[kHeader];
  m_spill->readAt(m_next - 1, header, kHeader);
  row.rowId = loadLe32(header + 8);
  row.rowVersion = loadLe32(header + 12);
  row.cells.resize(loadLe32(header + 16));
  m_spill->readAt(m_next - 1 + kHeader, row.cells.data(), row.cells.size());
  // Zero here makes the following call return false.
  m_next = loadLe64(header);
  return true;
}

void RowSpill::forEach(const RowChain& chain, const std::function<void(const SpilledRow&)>& visit) {
  Cursor cursor(*this, chain);
  SpilledRow row;
  while (cursor.next(row)) visit(row);
}

void RowSpill::writeAt(std::uint64_t offset, ByteView bytes) {
  // Appends collect in the buffer; a link into a record already on disk is
  // written in place.
  if (offset >= m_bufferStart && offset + bytes.size() <= m_bufferStart + m_buffer.size()) {
    std::memcpy(m_buffer.data() + (offset - m_bufferStart), bytes.data(), bytes.size());
  } else if (offset == m_end) {
    // Flushing first keeps the buffer within kBuffer, though a single record larger than that
    // still goes whole into the emptied buffer.
    if (m_buffer.size() + bytes.size() > kBuffer) flush();
    if (m_buffer.empty()) m_bufferStart = offset;
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
  } else {
    m_file.write(offset, bytes.data(), bytes.size());
  }
  m_end = std::max<std::uint64_t>(m_end, offset + bytes.size());
  // What was read before may be stale now.
  if (offset < m_windowStart + m_window.size() && offset + bytes.size() > m_windowStart) m_window.clear();
}

void RowSpill::flush() {
  if (m_buffer.empty()) return;
  // The buffer keeps its room for the rows that follow.
  m_file.write(m_bufferStart, m_buffer.data(), m_buffer.size());
  m_buffer.clear();
  m_bufferStart = m_end;
}

void RowSpill::readAt(std::uint64_t offset, std::uint8_t* out, std::size_t size) {
  if (offset + size > m_end) throw PstError("temporary row file: record past its end");
  flush();  // reads come after the appends (close, folder removal)
  if (offset >= m_windowStart && offset + size <= m_windowStart + m_window.size()) {
    std::memcpy(out, m_window.data() + (offset - m_windowStart), size);
    return;
  }
  // A read larger than the window goes straight to the file and leaves the window as it was.
  if (size > kBuffer) {
    m_file.read(offset, out, size);
    return;
  }
  // The window is clipped at m_end, so it never reads past what was written.
  m_window.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kBuffer, m_end - offset)));
  m_windowStart = offset;
  m_file.read(offset, m_window.data(), m_window.size());
  std::memcpy(out, m_window.data(), size);
}

}  // namespace qm::mailstore::pst
