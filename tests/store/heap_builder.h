// Builds heap-on-node pages, BTHs, property contexts and table contexts by
// hand for the heap tests ([MS-PST] 2.3).  Writes what it is told, damage
// included: nothing is checked.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "store/ltp/heap_on_node.h"
#include "store/ltp/prop_type.h"

namespace qm::test {

using store::Hnid;

inline Bytes le16(std::uint16_t v) {
  Bytes b;
  appendLe16(b, v);
  return b;
}
inline Bytes le32(std::uint32_t v) {
  Bytes b;
  appendLe32(b, v);
  return b;
}
inline Bytes le64(std::uint64_t v) {
  Bytes b;
  appendLe64(b, v);
  return b;
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes utf16(std::u16string_view s) {
  Bytes b;
  for (char16_t c : s) appendLe16(b, c);
  return b;
}

class HeapBuilder {
 public:
  explicit HeapBuilder(std::uint8_t clientSignature) : m_client(clientSignature) { m_pages.emplace_back(); }

  // Adds an allocation to the last page and returns its HID.
  Hnid add(const Bytes& bytes) {
    auto& page = m_pages.back();
    page.push_back(bytes);
    const auto index = static_cast<std::uint32_t>(page.size());
    return Hnid{(static_cast<std::uint32_t>(m_pages.size() - 1) << 16) | (index << 5)};
  }
  void newPage() { m_pages.emplace_back(); }
  void setUserRoot(Hnid root) { m_root = root; }

  // Pages as stored: header, allocations back to back, then the page map.
  std::vector<Bytes> build() const {
    std::vector<Bytes> out;
    for (std::size_t p = 0; p < m_pages.size(); ++p) {
      Bytes page;
      if (p == 0) {
        page = cat({le16(0), Bytes{store::kHeapSignature, m_client}, le32(m_root.value), le32(0)});
      } else {
        page = le16(0);
      }
      std::vector<std::uint16_t> offsets{static_cast<std::uint16_t>(page.size())};
      for (const auto& a : m_pages[p]) {
        page.insert(page.end(), a.begin(), a.end());
        offsets.push_back(static_cast<std::uint16_t>(page.size()));
      }
      if (page.size() % 2) page.push_back(0);
      storeLe16(page.data(), static_cast<std::uint16_t>(page.size()));
      appendLe16(page, static_cast<std::uint16_t>(m_pages[p].size()));
      appendLe16(page, 0);
      for (auto o : offsets) appendLe16(page, o);
      out.push_back(std::move(page));
    }
    return out;
  }

  // A one-level BTH over `records` (already cbKey + cbEnt bytes each); returns
  // the header's HID.
  Hnid addBth(std::uint8_t cbKey, std::uint8_t cbEnt, const std::vector<Bytes>& records) {
    Hnid root{0};
    if (!records.empty()) {
      Bytes all;
      for (const auto& r : records) all.insert(all.end(), r.begin(), r.end());
      root = add(all);
    }
    return add(cat({Bytes{store::kBthType, cbKey, cbEnt, 0}, le32(root.value)}));
  }

 private:
  std::uint8_t m_client;
  Hnid m_root{0};
  std::vector<std::vector<Bytes>> m_pages;
};

// One PC record: id, type, value or HNID.
inline Bytes pcRecord(std::uint16_t id, store::PropType type, std::uint32_t value) {
  return cat({le16(id), le16(store::code(type)), le32(value)});
}

// A property context of Unicode text properties only.
inline Bytes textContext(const std::map<std::uint16_t, std::u16string>& texts) {
  HeapBuilder heap(store::kClientPropertyContext);
  std::vector<Bytes> records;
  for (const auto& [id, text] : texts)
    records.push_back(pcRecord(id, store::PropType::String, heap.add(utf16(text)).value));
  heap.setUserRoot(heap.addBth(2, 6, records));
  return heap.build().front();
}

// `TCOLDESC`
inline Bytes tcColumn(std::uint16_t id, store::PropType type, std::uint16_t ibData, std::uint8_t cbData,
                      std::uint8_t iBit) {
  return cat({le32((std::uint32_t{id} << 16) | store::code(type)), le16(ibData), Bytes{cbData, iBit}});
}

// `TCINFO` followed by the column descriptors.
inline Bytes tcInfo(std::uint8_t cCols, std::array<std::uint16_t, 4> rgib, Hnid rowIndex, Hnid rows,
                    const std::vector<Bytes>& columns) {
  Bytes out{store::kClientTableContext, cCols};
  for (auto v : rgib) appendLe16(out, v);
  appendLe32(out, rowIndex.value);
  appendLe32(out, rows.value);
  appendLe32(out, 0);
  for (const auto& c : columns) out.insert(out.end(), c.begin(), c.end());
  return out;
}

}  // namespace qm::test
