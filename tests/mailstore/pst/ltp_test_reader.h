// A small reader of heaps, BTHs, PCs and TCs for tests of the writer, working
// from a node's logical data and a lookup of its subnodes.  Independent of
// the builders: it follows the published layouts field by field.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "base/bytes.h"

namespace qm::test {

// One property as read back: its type code, and either the 4 bytes that follow the type in its
// record or the bytes its HNID leads to.
struct ReadProperty {
  std::uint16_t type = 0;
  Bytes value;  // inline values as 4 little-endian bytes
};

// Takes a node's logical data apart as the writer should have laid it out. item() finds heap
// items, and hnid() picks between a heap item and a subnode. bth() flattens a tree, and
// propertyContext() and tableContext() are built on top of bth().
class LtpTestReader {
 public:
  using SubnodeData = std::function<Bytes(std::uint32_t nid)>;

  // Cuts the data into consecutive pages of pageCapacity bytes, and only the last page may be
  // shorter. For example, 20000 bytes at 8176 give pages of 8176, 8176 and 1648 bytes.
  LtpTestReader(const Bytes& data, std::size_t pageCapacity, SubnodeData subnode) : m_subnode(std::move(subnode)) {
    for (std::size_t i = 0; i < data.size(); i += pageCapacity)
      m_pages.emplace_back(data.begin() + static_cast<long>(i),
                           data.begin() + static_cast<long>(std::min(data.size(), i + pageCapacity)));
  }

  std::size_t pageCount() const { return m_pages.size(); }
  // Page 0 carries the heap header: the client signature is at byte 3 and the user-root HID at
  // bytes 4 to 7.
  std::uint8_t clientSig() const { return m_pages.at(0).at(3); }
  std::uint32_t userRoot() const { return loadLe32(m_pages.at(0).data() + 4); }

  // A HID's top 16 bits pick the page and bits 5 to 15 hold a 1-based item index. The page's first
  // 2 bytes give the offset of its page map: a count, then start offsets from map+4 on. Item i
  // runs from start[i] to start[i+1]. For example, 0x00010040 gives page 1, index 2-1=1, so the
  // item runs from start[1] to start[2].
  Bytes item(std::uint32_t hid) const {
    const Bytes& page = m_pages.at(hid >> 16);
    const auto map = loadLe16(page.data());
    const auto count = loadLe16(page.data() + map);
    const auto index = ((hid >> 5) & 0x7FF) - 1u;
    EXPECT_LT(index, count);
    const auto from = loadLe16(page.data() + map + 4 + 2 * index);
    const auto to = loadLe16(page.data() + map + 6 + 2 * index);
    return Bytes(page.begin() + from, page.begin() + to);
  }
  // A zero id means an empty value. Any nonzero low five bits mark a node id, which is fetched
  // through the subnode callback; a HID always has those bits clear.
  Bytes hnid(std::uint32_t id) const {
    if (id == 0) return {};
    if (id & 0x1F) return m_subnode(id);
    return item(id);
  }

  // The header item is signature 0xB5, then the key size (byte 1), the entry size (byte 2) and the
  // index levels (byte 3), with the root HID at bytes 4 to 7.
  std::vector<std::pair<Bytes, Bytes>> bth(std::uint32_t headerHid) const {
    const Bytes h = item(headerHid);
    EXPECT_EQ(h.at(0), 0xB5);
    std::vector<std::pair<Bytes, Bytes>> out;
    collect(loadLe32(h.data() + 4), h[3], h[1], h[2], out);
    return out;
  }

  // Each record maps a 2-byte property id to a 2-byte type and a 4-byte field. For the five listed
  // types, that field is the value itself; for every other type it is an HNID.
  std::map<std::uint16_t, ReadProperty> propertyContext() const {
    EXPECT_EQ(clientSig(), 0xBC);
    std::map<std::uint16_t, ReadProperty> out;
    for (const auto& [k, v] : bth(userRoot())) {
      ReadProperty p;
      p.type = loadLe16(v.data());
      const auto value = loadLe32(v.data() + 2);
      const bool inl = p.type == 0x0002 || p.type == 0x0003 || p.type == 0x0004 || p.type == 0x000A || p.type == 0x000B;
      if (inl)
        p.value = Bytes(v.begin() + 2, v.end());
      else
        p.value = hnid(value);
      // A repeated property id keeps the last record read.
      out[loadLe16(k.data())] = p;
    }
    return out;
  }

  // Cells appear in a row only when the row's bitmap marks them, and rowIndex keeps the BTH's key
  // order.
  struct Table {
    std::vector<std::uint32_t> tags;
    std::vector<std::map<std::uint32_t, Bytes>> rows;  // tag -> cell (fixed bytes, or the value)
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rowIndex;
  };
  // TCINFO gives the column count at byte 1, the start of the cell bitmap at 6, the row size at 8,
  // the row-index BTH at 10, the row matrix HNID at 14, and 8-byte column descriptors from 22.
  Table tableContext(std::size_t blockCapacity, bool wideIndex) const {
    EXPECT_EQ(clientSig(), 0x7C);
    const Bytes info = item(userRoot());
    Table t;
    const std::size_t cols = info.at(1);
    const auto rowSize = loadLe16(info.data() + 8);
    const auto endOneByte = loadLe16(info.data() + 6);
    const auto hnidRows = loadLe32(info.data() + 14);
    for (const auto& [k, v] : bth(loadLe32(info.data() + 10)))
      t.rowIndex.emplace_back(loadLe32(k.data()), wideIndex ? loadLe32(v.data()) : loadLe16(v.data()));
    Bytes matrix = hnid(hnidRows);
    // A row never crosses a block, so each block holds blockCapacity / rowSize rows. With 8176 and
    // 40, that is 204 rows per block, so row 205 starts at 1*8176 + 1*40 = 8216.
    const std::size_t perBlock = blockCapacity / rowSize;
    for (std::size_t r = 0; r < t.rowIndex.size(); ++r) {
      const std::size_t at = (r / perBlock) * blockCapacity + (r % perBlock) * rowSize;
      EXPECT_LE(at + rowSize, matrix.size());
      if (at + rowSize > matrix.size()) break;
      std::map<std::uint32_t, Bytes> row;
      for (std::size_t c = 0; c < cols; ++c) {
        const auto* d = info.data() + 22 + 8 * c;
        const auto tag = loadLe32(d);
        const auto ib = loadLe16(d + 4);
        const auto cb = d[6];
        const auto bit = d[7];
        // Tags are taken while reading row 0. A table without rows gets them straight from the
        // descriptors below.
        if (r == 0) t.tags.push_back(tag);
        // Bits are numbered from the top of each byte. Bit 10 is byte 1, mask 0x80>>2 = 0x20.
        if (!(matrix[at + endOneByte + bit / 8] & (0x80 >> (bit % 8)))) continue;
        Bytes cell(matrix.begin() + static_cast<long>(at + ib), matrix.begin() + static_cast<long>(at + ib + cb));
        const auto type = static_cast<std::uint16_t>(tag);
        // These types live in the row itself: the 4-byte types plus the five 8-byte ones. Every
        // other cell holds a 4-byte HNID to follow.
        const bool fixed = type == 0x0002 || type == 0x0003 || type == 0x0004 || type == 0x000A || type == 0x000B ||
                           type == 0x0005 || type == 0x0006 || type == 0x0007 || type == 0x0014 || type == 0x0040;
        row[tag] = fixed ? cell : hnid(loadLe32(cell.data()));
      }
      t.rows.push_back(std::move(row));
    }
    if (t.rowIndex.empty())
      for (std::size_t c = 0; c < cols; ++c) t.tags.push_back(loadLe32(info.data() + 22 + 8 * c));
    return t;
  }

 private:
  // Index entries are a key plus a 4-byte child HID, and leaf entries are a key plus cbEnt bytes.
  // The tree is walked depth first in stored order, so leaves come out in key order. HID 0 is an
  // empty tree, and trailing bytes shorter than one entry are ignored.
  void collect(std::uint32_t hid, int level, std::size_t cbKey, std::size_t cbEnt,
               std::vector<std::pair<Bytes, Bytes>>& out) const {
    if (hid == 0) return;
    const Bytes node = item(hid);
    const std::size_t width = cbKey + (level ? 4 : cbEnt);
    for (std::size_t i = 0; i + width <= node.size(); i += width) {
      if (level) {
        collect(loadLe32(node.data() + i + cbKey), level - 1, cbKey, cbEnt, out);
      } else {
        out.emplace_back(
            Bytes(node.begin() + static_cast<long>(i), node.begin() + static_cast<long>(i + cbKey)),
            Bytes(node.begin() + static_cast<long>(i + cbKey), node.begin() + static_cast<long>(i + width)));
      }
    }
  }

  // One entry per heap page, in page-number order.
  std::vector<Bytes> m_pages;
  SubnodeData m_subnode;
};

}  // namespace qm::test
