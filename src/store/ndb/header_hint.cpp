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
  const Bytes header = file.read(0, 514);
  if (readLe32(header, 0) != disk::kHeaderMagic) return hint;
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
  const auto kind = hint.layout ? hint.layout : assumed;
  if (!kind) return hint;
  if (const auto crypt = readU8(header, *kind == LayoutKind::Ansi ? kCryptAtAnsi : kCryptAtUnicode))
    hint.encoding = encodingFromByte(*crypt);
  return hint;
}

}  // namespace qm::store
