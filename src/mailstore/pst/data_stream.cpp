#include "mailstore/pst/data_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "mailstore/pst/store_geometry.h"

namespace qm::mailstore::pst {

DataStream::DataStream(NdbWriter& ndb)
    : m_ndb(ndb),
      m_blockData(ndb.maxBlockData()),
      m_perTree(StoreGeometry::of(ndb.layout()).xblockEntries) {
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
  while (!piece.empty()) {
    // A full block with more to come is written now; the last one waits for
    // finish(), which knows whether it is the only one.
    if (m_pending.size() == m_blockData) {
      writeBlock(m_pending);
      m_pending.clear();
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

std::uint64_t DataStream::finish() {
  if (m_done) throw PstError("data stream already finished");
  if (!m_pending.empty()) {
    writeBlock(m_pending);
    m_pending.clear();
  }
  std::uint64_t bid = 0;
  if (m_trees.empty()) {
    bid = m_blocks.empty() ? 0 : m_ndb.writeDataTree(m_blocks, m_treeBytes);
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
}

}  // namespace qm::mailstore::pst
