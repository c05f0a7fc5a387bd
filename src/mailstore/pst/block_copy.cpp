#include "mailstore/pst/block_copy.h"

namespace qm::mailstore::pst {

bool mayCopyStored(const NdbWriter& ndb, const ByteSource& source, std::uint64_t above) {
  const auto encoding = ndb.copyableEncoding();
  const auto form = source.storedForm();
  if (!encoding || !form || form->encoding != *encoding) return false;
  // The size a 4 KB-page source declares may be short of what its blocks
  // inflate to; a copy finds out, and gives up at a compressed block.
  if (source.size() <= above) return false;
  return form->layout == ndb.layout().kind || source.size() <= ndb.maxBlockData();
}

StoredCopy copyStoredBlocks(const ByteSource& source, DataStream& stream, std::uint64_t above) {
  const bool whole = source.readStoredBlocks([&](ByteView stored, std::uint32_t crc) {
    stream.appendStored(stored, crc);
    return true;
  });
  // A value short enough for its item's heap has no block written yet (a
  // block of the stream is longer than any heap value): it is read again.
  if (whole && stream.size() > above) return StoredCopy::Whole;
  return stream.wroteBlocks() ? StoredCopy::Partial : StoredCopy::None;
}

}  // namespace qm::mailstore::pst
