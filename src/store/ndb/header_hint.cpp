/*
 * Reads the layout and encoding a store's header names and, when its CRC holds, the end of file it
 * records. truncatedStoreLayout combines the two to find a store shorter than its header says.
 */
#include "store/ndb/header_hint.h"

#include "store/ndb/disk/header.h"

namespace qm::store {

namespace {
constexpr std::size_t kVersionAt = 10;     // wVer
constexpr std::size_t kCryptAtAnsi = 461;  // bCryptMethod
constexpr std::size_t kCryptAtUnicode = 513;
}  // namespace

HeaderHint readHeaderHint(const StoreFile& file, std::optional<LayoutKind> assumed) {
  HeaderHint hint;
  // 514 bytes reach the Unicode bCryptMethod at offset 513.
  const Bytes header = file.read(0, 514);
  if (readLe32(header, 0) != disk::kHeaderMagic) return hint;
  // An unreadable version counts as 0, which names no layout.
  switch (readLe16(header, kVersionAt).value_or(0)) {
    case 14:
    case 15:
      hint.layout = LayoutKind::Ansi;
      break;
    case 23:
      hint.layout = LayoutKind::Unicode;
      break;
    case 36:
      hint.layout = LayoutKind::Unicode4k;
      break;
    default:
      break;
  }
  // The header's own version wins over `assumed`; with neither, the encoding stays unknown.
  const auto kind = hint.layout ? hint.layout : assumed;
  if (!kind) return hint;
  if (const auto crypt = readU8(header, *kind == LayoutKind::Ansi ? kCryptAtAnsi : kCryptAtUnicode))
    hint.encoding = encodingFromByte(*crypt);
  return hint;
}

std::optional<std::uint64_t> headerFileEof(const StoreFile& file, LayoutKind kind) {
  const Layout& layout = Layout::of(kind);
  const std::uint64_t size = disk::storeHeaderSize(layout);
  const Bytes bytes = file.read(0, static_cast<std::size_t>(size));
  if (bytes.size() < size) return std::nullopt;
  const auto header = disk::decodeStoreHeader(bytes, layout);
  if (!header || disk::storeHeaderCrcs(bytes, layout).first != header->dwCRCPartial) return std::nullopt;
  return header->root.ibFileEof.value();
}

std::optional<LayoutKind> truncatedStoreLayout(const StoreFile& file) {
  // Only the version the header names counts here, never an assumed layout.
  const std::optional<LayoutKind> named = readHeaderHint(file).layout;
  if (!named) return std::nullopt;
  const std::optional<std::uint64_t> eof = headerFileEof(file, *named);
  // An EOF of 8192 on a 4096-byte file gives the layout; an EOF of 4096 does not.
  if (!eof || *eof <= file.size()) return std::nullopt;
  return named;
}

}  // namespace qm::store
