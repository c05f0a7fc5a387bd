// Small store files built by hand for the sweep and probe tests: node-tree
// leaf pages and data blocks placed where a test wants them, each with the
// fields a real writer puts there, so that one field can then be damaged.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "base/bytes.h"
#include "base/crc.h"
#include "store/ndb/layout.h"
#include "store/ndb/sweep_scan.h"

namespace qm::test {

// A node-tree leaf entry from plain numbers, as a test writes them.
inline store::LeafEntry leaf(std::uint64_t nid, std::uint64_t dataBid, std::uint64_t subnodeBid,
                             std::uint64_t parentNid) {
  return {store::NodeId{nid}, store::BlockId{dataBid}, store::BlockId{subnodeBid}, store::NodeId{parentNid}};
}

class StoreImage {
 public:
  explicit StoreImage(const store::Layout& layout, std::size_t size = 0x8000) : m_layout(layout), m_bytes(size, 0) {}

  const store::Layout& layout() const { return m_layout; }
  Bytes& bytes() { return m_bytes; }

  // "!BDN", wVer and bCryptMethod, as a header's first bytes.
  void putHeader(std::uint16_t version, std::uint8_t crypt) {
    grow(1024);
    storeLe32(m_bytes.data(), 0x4E444221);
    storeLe16(m_bytes.data() + 10, version);
    m_bytes[m_layout.wide() ? 513 : 461] = crypt;
  }

  struct Trailer {
    std::uint16_t size;
    std::uint16_t sig;
    std::uint32_t crc;
    std::uint64_t bid;
  };
  // The trailer a writer would give `data` at `offset`.
  Trailer trailerFor(std::uint64_t offset, std::uint64_t bid, ByteView data) const {
    return {static_cast<std::uint16_t>(data.size()), qm::computeSig(offset, bid), qm::computeCrc(data), bid};
  }
  // Writes `data` at `offset` (block-aligned) and the trailer at the block's end.
  void putBlock(std::uint64_t offset, ByteView data, const Trailer& t) {
    const std::uint64_t span = m_layout.blockSpan(data.size());
    grow(offset + span);
    std::copy(data.begin(), data.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    std::uint8_t* p = m_bytes.data() + offset + span - m_layout.blockTrailer;
    storeLe16(p, t.size);
    storeLe16(p + 2, t.sig);
    if (m_layout.wide()) {
      storeLe32(p + 4, t.crc);
      storeLe64(p + 8, t.bid);
    } else {
      storeLe32(p + 4, static_cast<std::uint32_t>(t.bid));
      storeLe32(p + 8, t.crc);
    }
  }
  // A well-formed block at the next free place; returns its offset.
  std::uint64_t addBlock(std::uint64_t bid, ByteView data) {
    const std::uint64_t offset = place(m_layout.blockAlign, m_layout.blockSpan(data.size()));
    putBlock(offset, data, trailerFor(offset, bid, data));
    return offset;
  }
  std::uint64_t addBlock(std::uint64_t bid, std::size_t size, std::uint8_t fill) {
    return addBlock(bid, Bytes(size, fill));
  }

  // A node-tree leaf page at `offset` holding `entries`.
  void putLeafPage(std::uint64_t offset, std::span<const store::LeafEntry> entries) {
    grow(offset + m_layout.pageSize);
    std::uint8_t* page = m_bytes.data() + offset;
    for (std::size_t i = 0; i < entries.size() && i < m_layout.maxNodeLeaf; ++i) {
      std::uint8_t* e = page + i * m_layout.nodeLeafEntry;
      const auto& x = entries[i];
      if (m_layout.wide()) {
        storeLe64(e, x.nid.value());
        storeLe64(e + 8, x.dataBid.value());
        storeLe64(e + 16, x.subnodeBid.value());
        storeLe32(e + 24, static_cast<std::uint32_t>(x.parentNid.value()));
      } else {
        storeLe32(e, static_cast<std::uint32_t>(x.nid.value()));
        storeLe32(e + 4, static_cast<std::uint32_t>(x.dataBid.value()));
        storeLe32(e + 8, static_cast<std::uint32_t>(x.subnodeBid.value()));
        storeLe32(e + 12, static_cast<std::uint32_t>(x.parentNid.value()));
      }
    }
    const auto count = static_cast<std::uint8_t>(std::min<std::size_t>(entries.size(), m_layout.maxNodeLeaf));
    const std::size_t tail = m_layout.entryArea;
    if (m_layout.fourK()) {
      storeLe16(page + tail, count);
      storeLe16(page + tail + 2, static_cast<std::uint16_t>(m_layout.maxNodeLeaf));
      page[tail + 4] = static_cast<std::uint8_t>(m_layout.nodeLeafEntry);
    } else {
      page[tail] = count;
      page[tail + 1] = static_cast<std::uint8_t>(m_layout.maxNodeLeaf);
      page[tail + 2] = static_cast<std::uint8_t>(m_layout.nodeLeafEntry);
    }
    page[m_layout.pageSize - m_layout.pageTrailer] = 0x81;
    page[m_layout.pageSize - m_layout.pageTrailer + 1] = 0x81;
  }
  std::uint64_t addLeafPage(std::span<const store::LeafEntry> entries) {
    const std::uint64_t offset = place(m_layout.pageSize, m_layout.pageSize);
    putLeafPage(offset, entries);
    return offset;
  }

  void grow(std::uint64_t size) {
    if (m_bytes.size() < size) m_bytes.resize(size, 0);
  }

 private:
  std::uint64_t place(std::uint64_t align, std::uint64_t span) {
    std::uint64_t at = (m_cursor + align - 1) / align * align;
    m_cursor = at + span;
    grow(m_cursor);
    return at;
  }

  const store::Layout& m_layout;
  Bytes m_bytes;
  std::uint64_t m_cursor = 0x5000;  // past the sweep's start
};

// A file in the temporary folder, removed when the object goes.
class TempFile {
 public:
  explicit TempFile(ByteView contents, const std::string& suffix = ".ost") {
    static std::atomic<int> counter{0};
    m_path = std::filesystem::temp_directory_path() /
             ("qm-sweep-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + suffix);
    std::ofstream out(m_path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
  }
  ~TempFile() {
    std::error_code ec;
    std::filesystem::remove(m_path, ec);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

}  // namespace qm::test
