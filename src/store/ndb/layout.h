// The three on-disk layouts of the node database ([MS-PST] 2.2.2), as one value.
#pragma once

#include <cstdint>
#include <string_view>

namespace qm::store {

enum class LayoutKind : std::uint8_t {
  Ansi,       // 32-bit ids and offsets, 512-byte pages (wVer 14/15)
  Unicode,    // 64-bit ids and offsets, 512-byte pages (wVer 23)
  Unicode4k,  // 64-bit, 4096-byte pages, 512-byte block alignment, zlib blocks (wVer 36)
};

struct Layout {
  LayoutKind kind;
  unsigned idSize;          // bytes of a node id, block id or file offset: 4 or 8
  unsigned pageSize;        // 512 or 4096
  unsigned blockAlign;      // 64 or 512
  unsigned pageTrailer;     // 12, 16 or 24
  unsigned blockTrailer;    // 12, 16 or 24
  unsigned entryArea;       // bytes of a B-tree page that hold entries
  unsigned branchEntry;     // size of a branch entry (both trees)
  unsigned blockLeafEntry;  // size of a block-tree leaf entry
  unsigned nodeLeafEntry;   // size of a node-tree leaf entry
  unsigned maxBranch;       // branch / block-leaf entries per page
  unsigned maxNodeLeaf;     // node-leaf entries per page
  std::uint64_t maxId;      // the largest id the layout can hold

  bool wide() const { return idSize == 8; }
  bool fourK() const { return kind == LayoutKind::Unicode4k; }

  // Rounds a file position down to the start of its block ([MS-PST] blocks are
  // aligned to 64 bytes, 512 in the 4 KB layout).
  std::uint64_t alignBlockStart(std::uint64_t position) const { return position - position % blockAlign; }
  // Total on-disk size of a block holding `dataSize` bytes: data, padding, trailer.
  std::uint64_t blockSpan(std::uint64_t dataSize) const {
    const std::uint64_t raw = dataSize + blockTrailer;
    return (raw + blockAlign - 1) / blockAlign * blockAlign;
  }

  static const Layout& ansi();
  static const Layout& unicode();
  static const Layout& unicode4k();
  static const Layout& of(LayoutKind kind);
};

// "ansi", "unicode", "unicode-4k": the names qmtool prints.
std::string_view layoutName(LayoutKind kind);

// The header version that belongs to a layout: wVer 14 (ANSI), 23 (Unicode), 36 (4 KB).
std::uint16_t layoutVersion(LayoutKind kind);

}  // namespace qm::store
