// zlib-compressed data blocks of the 4 KB layout.
#pragma once

#include <cstddef>
#include <optional>

#include "base/bytes.h"

namespace qm::store {

// Largest logical size of one block of the 4 KB layout: its block B-tree
// entry keeps the inflated size in 16 bits (cbInflated), so no block a store
// lists can hold more.  A stream that inflates past it is damage, and is
// stopped there.
inline constexpr std::size_t kMaxInflatedBlock = 0xFFFF;

// True when the block starts like the zlib streams the 4 KB layout stores (78 9C).
inline bool looksCompressed(ByteView data) { return data.size() >= 2 && data[0] == 0x78 && data[1] == 0x9C; }

// Inflates one zlib stream (RFC 1950).  nullopt when the stream is broken, needs
// more input than `data` holds, or inflates past `maxOutput` (then
// `*pastLimit` is set, when given).
std::optional<Bytes> inflateBlock(ByteView data, std::size_t maxOutput = kMaxInflatedBlock, bool* pastLimit = nullptr);

}  // namespace qm::store
