#include "mailstore/pst/data_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "mailstore/pst/store_geometry.h"
#include "store/ndb/codec.h"

namespace qm::mailstore::pst {

DataStream::DataStream(NdbWriter& ndb)
    : m_ndb(ndb), m_blockData(ndb.maxBlockData()), m_perTree(StoreGeometry::of(ndb.layout()).xblockEntries) {
  m_pending.reserve(m_blockData);
}

DataStream::~DataStream() {
  if (!m_done) {
    try {
      abandon();
    } catch (...) {
    }
  }
}

void DataStream::append(ByteView piece) {
  if (m_done) throw PstError("data stream already finished");
  if (piece.size() > std::numeric_limits<std::uint32_t>::max() - m_size) {
    abandon();
    throw PstError("data of more than " + std::to_string(std::numeric_limits<std::uint32_t>::max()) +
                   " bytes is too large for one node");
  }
  m_size += piece.size();
  if (!piece.empty()) decodePending();
  while (!piece.empty()) {
    // A full block with more to come is written now; the last one waits for
    // finish(), which knows whether it is the only one.
    if (m_pending.size() == m_blockData) {
      flushPending();
      continue;
    }
    // A whole block straight from the piece.
    if (m_pending.empty() && piece.size() > m_blockData) {
      writeBlock(piece.first(m_blockData));
      piece = piece.subspan(m_blockData);
      continue;
    }
    const std::size_t take = std::min<std::size_t>(piece.size(), m_blockData - m_pending.size());
    m_pending.insert(m_pending.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(take));
    piece = piece.subspan(take);
  }
}

void DataStream::appendStored(ByteView stored, std::uint32_t crc) {
  if (stored.empty()) return;
  if (m_pending.size() == m_blockData) flushPending();
  if (!m_pending.empty() || stored.size() > m_blockData) {
    // Not on a block of this stream: its bytes go in as data.
    Bytes plain(stored.begin(), stored.end());
    store::decodeBlock(plain, *m_ndb.copyableEncoding(), 0);
    append(plain);
    return;
  }
  if (std::numeric_limits<std::uint32_t>::max() - m_size < stored.size()) {
    abandon();
    throw PstError("data too large for one node");
  }
  m_size += stored.size();
  // A whole block is written as it comes (nothing can join it); a shorter
  // one waits to see whether more follows.
  if (stored.size() == m_blockData) {
    writeStored(stored, crc);
    return;
  }
  m_pending.assign(stored.begin(), stored.end());
  m_pendingCrc = crc;
}

// Writes the gathered block: copied when it is one stored block.
void DataStream::flushPending() {
  if (m_pendingCrc) {
    writeStored(m_pending, *m_pendingCrc);
    m_pendingCrc.reset();
  } else {
    writeBlock(m_pending);
  }
  m_pending.clear();
}

void DataStream::writeStored(ByteView stored, std::uint32_t crc) {
  if (m_blocks.size() == m_perTree) closeTree();
  if (m_trees.size() == m_perTree) {
    abandon();
    throw PstError("data too large for a data tree");
  }
  m_blocks.push_back(m_ndb.writeStoredBlock(stored, crc));
  m_written.push_back(m_blocks.back());
  m_treeBytes += stored.size();
}

// A stored block that turns out not to end on a block of this stream (more
// bytes follow a short one) is taken as data.
void DataStream::decodePending() {
  if (!m_pendingCrc || m_pending.size() == m_blockData) return;
  store::decodeBlock(m_pending, *m_ndb.copyableEncoding(), 0);
  m_pendingCrc.reset();
}

void DataStream::writeBlock(ByteView block) {
  // A tree full of blocks gets its XBLOCK before the next block.
  if (m_blocks.size() == m_perTree) closeTree();
  if (m_trees.size() == m_perTree) {
    abandon();
    throw PstError("data too large for a data tree");
  }
  m_blocks.push_back(m_ndb.writeDataBlock(block));
  m_written.push_back(m_blocks.back());
  m_treeBytes += block.size();
}

void DataStream::closeTree() {
  m_trees.push_back(m_ndb.writeDataTree(m_blocks, m_treeBytes));
  m_blocks.clear();
  m_treeBytes = 0;
}

BlockId DataStream::finish() {
  if (m_done) throw PstError("data stream already finished");
  if (!m_pending.empty()) flushPending();
  BlockId bid;
  if (m_trees.empty()) {
    if (!m_blocks.empty()) bid = m_ndb.writeDataTree(m_blocks, m_treeBytes);
  } else {
    if (!m_blocks.empty()) closeTree();
    bid = m_ndb.joinDataTrees(m_trees, m_size);
  }
  m_done = true;
  return bid;
}

void DataStream::abandon() {
  if (m_done) return;
  m_done = true;
  // Trees first: their blocks are then named by nothing and go too.
  for (auto tree : m_trees) m_ndb.releaseBlock(tree);
  for (auto block : m_written) m_ndb.releaseBlock(block);
  m_trees.clear();
  m_blocks.clear();
  m_written.clear();
  m_pending.clear();
  m_pendingCrc.reset();
}

}  // namespace qm::mailstore::pst
