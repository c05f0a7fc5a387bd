// One node's data written as it arrives, a piece at a time, so that a large
// value (an attachment's bytes) is never held whole: pieces are gathered into
// blocks of the node database's size, each written when full, each XBLOCK
// right after its blocks.  The blocks and trees come out in the order and
// form NdbWriter::writeData gives the same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "mailstore/pst/ndb_writer.h"

namespace qm::mailstore::pst {

class DataStream {
 public:
  explicit DataStream(NdbWriter& ndb);
  DataStream(const DataStream&) = delete;
  DataStream& operator=(const DataStream&) = delete;
  // Releases what was written unless finish() handed it over.
  ~DataStream();

  // Adds bytes to the stream.  Throws PstError when the data grows past what
  // one node can hold (the blocks written so far are released).
  void append(ByteView piece);
  // Adds one block as a store of this layout keeps it, in the node
  // database's copyableEncoding(), with its CRC.  Where it falls on a block
  // of this stream (a full block, or the last one) it is copied as it is;
  // otherwise its bytes are decoded and gathered as append() does.
  void appendStored(ByteView stored, std::uint32_t crc);
  // Bytes appended so far.
  std::uint64_t size() const { return m_size; }
  // Whether a block has gone to the file yet (a last short block waits for
  // finish()).
  bool wroteBlocks() const { return !m_written.empty(); }
  // The block id to reference, as writeData gives it; no id (0) for no bytes.
  BlockId finish();
  // Gives back the blocks written so far: the stream is left out.
  void abandon();

 private:
  void writeBlock(ByteView block);
  void writeStored(ByteView stored, std::uint32_t crc);
  void flushPending();
  void decodePending();
  void closeTree();

  NdbWriter& m_ndb;
  std::uint64_t m_blockData;
  std::uint64_t m_perTree;
  Bytes m_pending;  // bytes of the block being gathered
  // m_pending is one stored block, to be copied with this CRC.
  std::optional<std::uint32_t> m_pendingCrc;
  std::vector<BlockId> m_blocks;   // blocks of the tree being gathered
  std::vector<BlockId> m_trees;    // finished XBLOCKs
  std::vector<BlockId> m_written;  // every data block, to give back
  std::uint64_t m_treeBytes = 0;
  std::uint64_t m_size = 0;
  bool m_done = false;
};

}  // namespace qm::mailstore::pst
