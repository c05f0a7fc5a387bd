// A large value's blocks copied as its source store keeps them: where the
// stored bytes of a source block are the bytes this writer would store (the
// same encoding, one that does not depend on the block id, and a block that
// falls on a block of the new data tree), they go into the new file with a
// new id and trailer, without being decoded and encoded again.
//
// The file is byte for byte the one the decoded read gives: a copy that
// stops (a block whose CRC does not check out, a damaged tree) leaves in the
// stream only blocks the decoded read writes the same, and the rest of the
// value is taken from the decoded read, where damage is noted and handled as
// it always is.
#pragma once

#include <cstdint>

#include "mailstore/message_data.h"
#include "mailstore/pst/data_stream.h"
#include "mailstore/pst/ndb_writer.h"

namespace qm::mailstore::pst {

// Whether copying `source`'s stored blocks into a store `ndb` writes can
// give blocks as they are: the source offers them in the encoding the writer
// copies, and the data trees have the same shape (the same layout, or a
// value that fits one block of this writer; ANSI and Unicode blocks hold
// 8180 and 8176 bytes, so longer values never fall on the same blocks).
// `above`: a value of no more bytes than this is not written to a stream.
bool mayCopyStored(const NdbWriter& ndb, const ByteSource& source, std::uint64_t above);

enum class StoredCopy {
  None,     // nothing of the value is in the stream: read it decoded from its start
  Whole,    // the stream holds the whole value
  Partial,  // the stream holds (and has written blocks of) the value's first
            // stream.size() bytes; the rest is read decoded
};

// Hands `source`'s stored blocks to `stream` (DataStream::appendStored).
// A value that turns out no longer than `above` comes back None, with
// nothing written: the caller drops the stream.
StoredCopy copyStoredBlocks(const ByteSource& source, DataStream& stream, std::uint64_t above);

}  // namespace qm::mailstore::pst
