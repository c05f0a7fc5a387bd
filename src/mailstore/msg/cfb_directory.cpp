// Directory trees of a compound file ([MS-CFB] 2.2, 2.3, 2.6): the header's
// DIFAT gives the FAT, the FAT gives the directory chain, and each storage's
// children are relinked.
#include "mailstore/msg/cfb_directory.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace qm::mailstore {

namespace {

// Marks an absent child, left sibling or right sibling in a directory entry.
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
// Sector numbers above this value are markers, not sectors, so a chain ends at the first one.
constexpr std::uint32_t kMaxRegSect = 0xFFFFFFFA;
constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Each directory entry is 128 bytes, so a 512-byte sector holds 4 entries and a 4096-byte sector
// holds 32.
constexpr std::size_t kEntrySize = 128;
// Header fields.
constexpr std::size_t kSectorShift = 0x1E, kNumFatSectors = 0x2C, kFirstDirSector = 0x30, kFirstDifatSector = 0x44,
                      kHeaderDifat = 0x4C, kHeaderDifatCount = 109;
// Directory entry fields.
constexpr std::size_t kNameLength = 0x40, kObjectType = 0x42, kColor = 0x43, kLeft = 0x44, kRight = 0x48, kChild = 0x4C;
constexpr std::uint8_t kStorage = 1, kRootStorage = 5, kRed = 0, kBlack = 1;

// Works in place over the file's bytes. load finds the entry offsets through the FAT, collect
// gathers and sorts each storage's children, and relink rewrites their sibling links and colours.
// The calls must come in that order.
class Directory {
 public:
  explicit Directory(std::span<std::uint8_t> file) : m_file(file) {}

  bool load() {
    if (m_file.size() < 512 || std::memcmp(m_file.data(), kSignature, 8) != 0) return false;
    const auto shift = loadLe16(m_file.data() + kSectorShift);
    // Only a sector shift of 9 or 12 is accepted, which gives 512- or 4096-byte sectors.
    if (shift != 9 && shift != 12) return false;
    m_sectorSize = std::size_t{1} << shift;
    const std::uint32_t fatCount = loadLe32(m_file.data() + kNumFatSectors);
    // A FAT count larger than the number of sectors in the file is rejected before anything is
    // read.
    if (fatCount > m_file.size() / m_sectorSize) return false;
    // The header holds up to 109 FAT sector numbers. Any further ones come from the DIFAT chain
    // below.
    for (std::size_t i = 0; i < kHeaderDifatCount && m_fat.size() < fatCount; ++i)
      m_fat.push_back(loadLe32(m_file.data() + kHeaderDifat + 4 * i));
    std::uint32_t difat = loadLe32(m_file.data() + kFirstDifatSector);
    // Each DIFAT sector holds sectorSize/4 - 1 FAT sector numbers and ends with the number of the
    // next DIFAT sector, so a 512-byte sector holds 127. The guard stops a looping chain after
    // more steps than the file has sectors.
    for (std::size_t guard = 0; m_fat.size() < fatCount && difat <= kMaxRegSect; ++guard) {
      const auto at = sectorOffset(difat);
      if (!at || guard > m_file.size() / m_sectorSize) return false;
      for (std::size_t j = 0; j + 1 < m_sectorSize / 4 && m_fat.size() < fatCount; ++j)
        m_fat.push_back(loadLe32(m_file.data() + *at + 4 * j));
      difat = loadLe32(m_file.data() + *at + m_sectorSize - 4);
    }
    if (m_fat.size() < fatCount) return false;
    std::uint32_t sector = loadLe32(m_file.data() + kFirstDirSector);
    for (std::size_t guard = 0; sector <= kMaxRegSect; ++guard) {
      const auto at = sectorOffset(sector);
      if (!at || guard > m_file.size() / m_sectorSize) return false;
      // Records the byte offset of every entry slot in the directory sector, unused slots
      // included.
      for (std::size_t k = 0; k < m_sectorSize / kEntrySize; ++k) m_entries.push_back(*at + k * kEntrySize);
      const auto next = nextSector(sector);
      if (!next) return false;
      sector = *next;
    }
    return !m_entries.empty();
  }

  // The children of every storage, sorted; false on a broken tree.
  bool collect() {
    // Shared by all storages. An entry reached twice, in any tree, means a cycle or a shared
    // subtree and fails the whole call.
    std::vector<bool> seen(m_entries.size());
    for (std::uint32_t e = 0; e < m_entries.size(); ++e) {
      const std::uint8_t type = m_file[m_entries[e] + kObjectType];
      if (type != kStorage && type != kRootStorage) continue;
      std::vector<std::uint32_t> kids;
      // Walks the existing sibling tree through its left and right links. The visiting order does
      // not matter, because the children are sorted afterwards.
      std::vector<std::uint32_t> stack{field(e, kChild)};
      while (!stack.empty()) {
        const std::uint32_t id = stack.back();
        stack.pop_back();
        if (id == kNoStream) continue;
        if (id >= m_entries.size() || seen[id]) return false;
        seen[id] = true;
        kids.push_back(id);
        stack.push_back(field(id, kLeft));
        stack.push_back(field(id, kRight));
      }
      std::sort(kids.begin(), kids.end(), [this](std::uint32_t a, std::uint32_t b) { return less(a, b); });
      m_storages.push_back({e, std::move(kids)});
    }
    return true;
  }

  // Builds a balanced tree for each storage from its sorted children, with the middle child as the
  // root. Nodes at the deepest level are red and all others black. For example, three children
  // give a black root with two red children, while a single child (maxDepth 0) stays black.
  void relink() {
    for (const auto& [storage, kids] : m_storages) {
      std::vector<int> depth(kids.size());
      int maxDepth = 0;
      const std::uint32_t root = build(kids, 0, static_cast<int>(kids.size()) - 1, 0, depth, maxDepth);
      setField(storage, kChild, root);
      for (std::size_t i = 0; i < kids.size(); ++i)
        m_file[m_entries[kids[i]] + kColor] = depth[i] == maxDepth && maxDepth > 0 ? kRed : kBlack;
    }
  }

 private:
  std::optional<std::size_t> sectorOffset(std::uint32_t sector) const {
    // Sector n starts at (n + 1) * sectorSize because the header fills the first sector slot, so
    // sector 0 of a 512-byte-sector file starts at byte 512. A sector that does not fit wholly in
    // the file gives nullopt.
    const std::size_t at = (static_cast<std::size_t>(sector) + 1) * m_sectorSize;
    if (at > m_file.size() || m_file.size() - at < m_sectorSize) return std::nullopt;
    return at;
  }
  // The FAT entry for `sector` is at index sector % perSector in FAT sector m_fat[sector /
  // perSector]. With 512-byte sectors, sector 200 is entry 72 of the sector m_fat[1] names.
  std::optional<std::uint32_t> nextSector(std::uint32_t sector) const {
    const std::size_t perSector = m_sectorSize / 4;
    if (sector / perSector >= m_fat.size()) return std::nullopt;
    const auto at = sectorOffset(m_fat[sector / perSector]);
    if (!at) return std::nullopt;
    return loadLe32(m_file.data() + *at + 4 * (sector % perSector));
  }
  std::uint32_t field(std::uint32_t e, std::size_t off) const { return loadLe32(m_file.data() + m_entries[e] + off); }
  void setField(std::uint32_t e, std::size_t off, std::uint32_t v) { storeLe32(m_file.data() + m_entries[e] + off, v); }

  // [MS-CFB] 2.6.4: shorter names first, then by upper-cased UTF-16 units
  // (the names written here are ASCII).
  bool less(std::uint32_t a, std::uint32_t b) const {
    // The name length is in bytes, terminator included, and is capped at the 64-byte name field.
    const std::uint16_t la = std::min<std::uint16_t>(loadLe16(m_file.data() + m_entries[a] + kNameLength), 64);
    const std::uint16_t lb = std::min<std::uint16_t>(loadLe16(m_file.data() + m_entries[b] + kNameLength), 64);
    if (la != lb) return la < lb;
    // Compares whole UTF-16 units up to the length. Only ASCII a to z are upper-cased.
    for (std::size_t i = 0; i + 1 < la; i += 2) {
      auto upper = [](std::uint16_t c) { return c >= 'a' && c <= 'z' ? static_cast<std::uint16_t>(c - 32) : c; };
      const auto ca = upper(loadLe16(m_file.data() + m_entries[a] + i));
      const auto cb = upper(loadLe16(m_file.data() + m_entries[b] + i));
      if (ca != cb) return ca < cb;
    }
    return false;
  }

  // Builds the subtree of kids[lo..hi] from its middle element and records each node's depth. An
  // empty range returns kNoStream. With five kids, index 2 is the root, 0 and 3 are at depth 1,
  // and 1 and 4 are at depth 2.
  std::uint32_t build(const std::vector<std::uint32_t>& kids, int lo, int hi, int d, std::vector<int>& depth,
                      int& maxDepth) {
    if (lo > hi) return kNoStream;
    const int mid = lo + (hi - lo) / 2;
    depth[mid] = d;
    maxDepth = std::max(maxDepth, d);
    setField(kids[mid], kLeft, build(kids, lo, mid - 1, d + 1, depth, maxDepth));
    setField(kids[mid], kRight, build(kids, mid + 1, hi, d + 1, depth, maxDepth));
    return kids[mid];
  }

  std::span<std::uint8_t> m_file;
  std::size_t m_sectorSize = 512;
  std::vector<std::uint32_t> m_fat;
  std::vector<std::size_t> m_entries;
  // Each storage's entry index, paired with the sorted entry indices of its children.
  std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> m_storages;
};

}  // namespace

bool balanceDirectoryTrees(Bytes& file) { return balanceDirectoryTrees(std::span<std::uint8_t>(file)); }

bool balanceDirectoryTrees(std::span<std::uint8_t> file) {
  Directory dir(file);
  // load and collect only read, so the bytes stay unchanged when either fails. Only relink writes.
  if (!dir.load() || !dir.collect()) return false;
  dir.relink();
  return true;
}

}  // namespace qm::mailstore
