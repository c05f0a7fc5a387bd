// `LazyBytes`: a large value of an item (an attachment's data) that either
// came with the item's read or was left in the store, where the handle knows
// the block that holds it and reads it when asked, through the node reader
// with all of its bounds and checks.  Items are read without their
// attachments' bytes; a writer takes them when it writes the attachment.
//
// A handle that refers to the store holds the node reader's address: it is
// read while its store is open, as the item it belongs to is.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "store/ndb/codec.h"
#include "store/ndb/disk/ids.h"
#include "store/ndb/layout.h"

namespace qm::store {

class NodeReader;
using disk::BlockRef;

class LazyBytes {
 public:
  LazyBytes() = default;
  // A value read with its item.
  LazyBytes(Bytes held) : m_held(std::move(held)) {}  // NOLINT(google-explicit-constructor): a value is its bytes
  // A value left in the store: the data (a block or a data tree) of a node
  // or subnode.  Reads the tree's root for its size, nothing else.  `bound`
  // is the most bytes the value may have by what else the store says of it
  // (an attachment's PidTagAttachSize); the node reader's own bounds apply
  // as well (NodeReader::dataLimit).
  LazyBytes(const NodeReader& nodes, const BlockRef& data, std::uint64_t bound = ~std::uint64_t{0});

  bool inStore() const { return m_nodes != nullptr; }
  // The held bytes' size, or the size the store declares for the value: the
  // data tree's total, or the block's size.  That is the value's size when it
  // reads whole, except a 4 KB-page block, which may be compressed
  // (`sizeExact` is false then).
  std::uint64_t size() const { return inStore() ? m_declaredSize : m_held.size(); }
  bool sizeExact() const { return !inStore() || m_exact; }

  // The bytes; nullopt when the store's copy is damaged (a missing or cut
  // block, a data tree that does not lead to all of its leaves, data past
  // the value's bound or the node reader's limit).  Damage met is noted into
  // the thread's DamageScope, as any read of the node reader's.
  std::optional<Bytes> read() const;
  // The same, block by block: `chunk` gets the bytes in order, each piece at
  // most one block (8 KiB, or an inflated 4 KB-page block); false when the
  // value is damaged (the pieces given so far are the bytes before the
  // damage) or `chunk` returned false.  A held value comes as one piece.
  // A value whose declared size is already past its bounds gives no piece
  // at all, so that nothing of it reaches a writer; one whose blocks turn
  // out to hold more than it declares gives no more than it declares.
  bool readChunks(const std::function<bool(ByteView)>& chunk) const;

  // The value's blocks as the store file keeps them (see
  // NodeReader::visitStoredBlocks): false for a held value, or when the
  // store's copy is not clean; the bytes are then read with readChunks.
  bool readStoredBlocks(const std::function<bool(ByteView stored, std::uint32_t crc)>& block) const;
  // The layout and encoding of those blocks; nullopt for a held value.
  std::optional<std::pair<LayoutKind, Encoding>> storedForm() const;

  // Reads the value's stored blocks now and keeps them, so that a later
  // readStoredBlocks, on any thread, hands them over without going back to
  // the store: a reader thread ahead of the writer takes that work off it.
  // Only a clean value of at most `limit` stored bytes is kept; false (and
  // nothing changes) otherwise.  Not to be called while another thread reads
  // the handle.
  bool keepStoredBlocks(std::uint64_t limit);
  // The stored bytes kept by keepStoredBlocks.
  std::uint64_t keptBytes() const { return m_kept ? m_kept->bytes.size() : 0; }

  // Equal when both read to the same bytes, or both fail to read.
  friend bool operator==(const LazyBytes& a, const LazyBytes& b) { return a.read() == b.read(); }

 private:
  Bytes m_held;
  const NodeReader* m_nodes = nullptr;
  BlockRef m_data{};
  std::uint64_t m_declaredSize = 0;
  std::uint64_t m_bound = ~std::uint64_t{0};
  bool m_exact = true;

  // Whether the declared size is within the bounds (noted as damage when not).
  bool withinBounds() const;

  struct StoredBlocks {
    Bytes bytes;                                                  // the blocks' stored bytes, one after another
    std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks;  // each block's size and CRC
  };
  std::shared_ptr<const StoredBlocks> m_kept;
};

}  // namespace qm::store
