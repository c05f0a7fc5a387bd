// The node database layer of a new store file ([MS-PST] 2.2): header, data
// blocks with trailers, data trees, subnode trees, the block and node B-trees,
// and the allocation maps.  The layers above hand it node contents as bytes.
//
// Writing is incremental: blocks are appended as they are written, so the file
// grows on disk; close() writes the B-trees, maps and header.  A new file that
// was never closed keeps a header that says so (readers take it as damaged).
//
// Adding to an opened file is all or nothing.  Until close() commits, the
// file's header and every page and block its B-trees reach stay as they are:
// new blocks and pages go to its free space and past its end, and the old
// bytes of every place written below its old end are kept aside first.
// close() writes the new trees and the maps of the new ranges, flushes them
// to the disk, and then commits with one header write that names the new
// trees, with its maps marked as not valid (the maps of the old ranges still
// describe the old trees); then the old ranges' maps are rewritten, flushed,
// and a last header write marks the maps valid.  A failure before the commit
// puts the file back as it was, byte for byte and at its old length; a process
// killed before it leaves the old header naming the old trees, and one killed
// after it a store whose maps the next writer rebuilds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "mailstore/pst/pst_error.h"
#include "store/ndb/codec.h"
#include "store/ndb/disk/ids.h"
#include "store/ndb/layout.h"
#include "store/ndb/store_index.h"

namespace qm::mailstore::pst {

using store::disk::BlockId;
using store::disk::NodeId;

struct NdbOptions {
  store::LayoutKind layout = store::LayoutKind::Unicode;
  store::Encoding encoding = store::Encoding::Permute;
  bool ost = false;  // wMagicClient "SO" instead of "SM"
  // dwUnique of the header; 0 picks a random value.  Set it for files that
  // must come out byte-identical.
  std::uint32_t unique = 0;
  // Largest size the file may reach; 0 means the layout's own limit (just
  // under 2 GB for ANSI, none for the 64-bit layouts).  Tests set a small one.
  std::uint64_t fileSizeLimit = 0;
};

// Faults a test can have the writer put into a store as it closes it.  Each
// names the blocks or nodes it concerns by the ids the writer returned.
struct NdbDamage {
  std::vector<BlockId> badCrcBlocks;         // trailer CRC wrong, signature right
  std::vector<BlockId> zeroSignatureBlocks;  // trailer wSig 0, CRC right
  // A second block with the same id and other contents at another offset,
  // left in free space (the B-tree keeps pointing at the first).
  std::vector<std::pair<BlockId, Bytes>> duplicateBlocks;
  // Old copies of node entries: an unreferenced node-tree leaf page in free
  // space holding these entries (as a store that was rewritten leaves behind).
  struct StaleNode {
    NodeId nid;
    BlockId dataBid;
    BlockId subnodeBid;
    NodeId parentNid;
  };
  std::vector<StaleNode> staleNodes;
  bool brokenNodeLeafPage = false;   // first node-tree leaf: cEnt above cEntMax (CRC kept valid)
  bool brokenBlockTreeRoot = false;  // block-tree root page: ptypeRepeat differs and the CRC is wrong
  bool badHeaderCrc = false;         // dwCRCPartial (and dwCRCFull) wrong
  std::uint64_t truncateTo = 0;      // cut the file to this size after closing (0: keep)
  // close() writes everything but the final header, then throws PstError: a
  // run cut off while closing.
  bool stopBeforeHeader = false;
  // The file operation (a write, a flush to the disk or a change of size) of
  // this number, counted from when the writer was made, fails as the disk
  // would (EIO); killAtStep kills the process there instead (SIGKILL).
  // 0: none.  fileSteps() tells how many there were.
  std::uint64_t failAtStep = 0;
  std::uint64_t killAtStep = 0;
  // Parentless nodes need no hook: put a node whose parent is never put, or
  // remove the parent with removeNode.
};

// One subnode to store under a node: its node id, its data (already written as
// a block or data tree), and its own subnodes.
struct SubnodeRef {
  NodeId nid;
  BlockId dataBid;
  BlockId subnodeBid;  // none (0) when it has none
};

// A node as the node B-tree holds it.
struct NodeInfo {
  BlockId dataBid;
  BlockId subnodeBid;
  NodeId parentNid;
};

// How an existing store is opened for writing.
struct NdbOpenOptions {
  // Largest size the file may reach; 0 means the layout's own limit.
  std::uint64_t fileSizeLimit = 0;
};

class NdbWriter {
 public:
  static std::unique_ptr<NdbWriter> create(const std::filesystem::path& path, const NdbOptions& options);
  // Opens an existing store file (PST or OST, any layout: a valid header and
  // readable B-trees) to add to it.  Layout, encoding and counters come from
  // the file; new blocks take the file's encoding.  What the file uses is
  // found by walking both B-trees (every page, every block the block tree
  // lists, the map pages): the allocation maps are rebuilt from that in
  // memory, never read, so a store whose header marks its maps as not valid
  // (one a crashed writer left) is taken as well, and gets valid maps when
  // closed.  The file stays as it was until close() commits (see above).
  // Throws PstError when the file cannot be opened or is not such a store,
  // and PstInUseError when another program has it open for writing.
  static std::unique_ptr<NdbWriter> open(const std::filesystem::path& path, const NdbOpenOptions& options = {});
  virtual ~NdbWriter() = default;

  virtual const store::Layout& layout() const = 0;

  // Reference counts: a block starts with the count 1 (the block tree's own
  // entry).  Every node entry (data and subnode block), data tree entry and
  // subnode entry that names it adds one, and putNode / removeNode /
  // writeSubnodes / writeData keep those counts themselves.  The layers above
  // hold no references of their own: a block nothing references when the
  // store closes is dropped.

  // Writes a logical data stream of any size: one data block, or a data tree
  // (XBLOCK/XXBLOCK) over several.  Returns the block id to reference; no id
  // (0) for empty data (a node without data).  Blocks hold at most maxBlockData()
  // bytes each, so a heap built of maxBlockData()-sized pages maps one page
  // to one block.
  virtual BlockId writeData(ByteView data) = 0;
  // writeData for data made a block at a time, so that a large stream need
  // not be held whole: writeDataBlock writes one block of 1 to maxBlockData()
  // bytes (named by nothing yet: a block still unreferenced when the store
  // closes is dropped), and writeDataTree joins such blocks, in order, into
  // one stream of `totalSize` bytes, as writeData would have written it: the
  // block itself when there is one, else a data tree over them.  Every block
  // but the last must hold maxBlockData() bytes.  Throws PstError when the
  // blocks do not make such a stream.
  virtual BlockId writeDataBlock(ByteView data) {
    if (data.empty() || data.size() > maxBlockData()) throw PstError("a data block holds 1 to maxBlockData() bytes");
    return writeData(data);
  }
  virtual BlockId writeDataTree(const std::vector<BlockId>& blocks, std::uint64_t totalSize) = 0;
  // The encoding writeDataBlock gives a data block, when a block of another
  // store of this layout stored with it can be copied as it is (the
  // encoding does not depend on the block id, and blocks are not
  // compressed); nullopt otherwise.
  virtual std::optional<store::Encoding> copyableEncoding() const { return std::nullopt; }
  // writeDataBlock for a block given as stored, in copyableEncoding(), with
  // the CRC of those bytes (from the trailer they came with): the block gets
  // a new id and trailer, and its bytes are neither decoded nor encoded.
  virtual BlockId writeStoredBlock(ByteView stored, std::uint32_t crc) {
    (void)stored, (void)crc;
    throw PstError("this node database copies no blocks");
  }
  // The XXBLOCK over data trees that writeDataTree made of full XBLOCKs (each
  // of the layout's most entries, full blocks), the last of any size (one
  // block, as writeDataTree gives it back, is put under an XBLOCK of its
  // own), which together hold `totalSize` bytes.  With one tree, that tree.  Lets a
  // stream of more blocks than one XBLOCK holds come out as writeData writes
  // it, each XBLOCK right after its blocks.
  virtual BlockId joinDataTrees(const std::vector<BlockId>& trees, std::uint64_t totalSize) {
    if (trees.size() == 1) return trees.front();
    (void)totalSize;
    throw PstError("this node database joins no data trees");
  }
  // Writes a subnode tree (SLBLOCK, with SIBLOCKs above when large) and
  // returns its block id; no id (0) for an empty list.  The list need not be sorted;
  // a node id may appear once.  Each entry's blocks must exist.
  virtual BlockId writeSubnodes(const std::vector<SubnodeRef>& subnodes) = 0;
  // Frees a block written earlier that nothing references any more (for
  // example the old data of a node that putNode replaced), with the blocks
  // below it.  A block that is still referenced is left alone.
  virtual void releaseBlock(BlockId bid) = 0;

  // Adds or replaces a node of the node B-tree.  Replacing drops the old
  // entry's references (its blocks go when nothing else names them).
  // Throws PstError when a block id names no block.
  virtual void putNode(NodeId nid, BlockId dataBid, BlockId subnodeBid, NodeId parentNid) = 0;
  virtual void removeNode(NodeId nid) = 0;
  // The entry of a node; nullopt when there is none.
  virtual std::optional<NodeInfo> findNode(NodeId nid) const = 0;
  // A read view of the store as written so far, for the store's readers:
  // every live block and node (an index like the B-tree walk's), with all
  // bytes written so far flushed to the file.  The view stays valid until
  // the next change; the writer does not keep it.
  virtual std::unique_ptr<store::StoreIndex> snapshot() = 0;
  // A new node id of the given type (low five bits), from the header's counters.
  // Node ids given to putNode or writeSubnodes that were not allocated here
  // (the fixed ids of the messaging layer) move the counters past them.
  virtual NodeId allocateNid(store::disk::NidType nidType) = 0;

  // Logical bytes one data block holds: 8180 (ANSI), 8176 (Unicode), 8168 (4 KB).
  virtual std::uint64_t maxBlockData() const = 0;
  // Test hook: faults to put into the file when it closes.
  virtual void setDamage(const NdbDamage& damage) = 0;

  // The size the file has when closed now.  The file ends where the range of
  // its last AMap ends (as Outlook's files do), so the size grows in steps of
  // 248 KB (16 MB in the 4 KB layout).  Exact unless blocks were written that
  // nothing references (they are dropped on close); for an opened file an
  // upper bound (its free space is used first).
  virtual std::uint64_t committedSize() const = 0;
  // The size the file would have when closed after `bytes` more were written
  // in blocks of at most maxBlockData() bytes, with `newNodes` more nodes.
  virtual std::uint64_t committedSizeWith(std::uint64_t bytes, std::uint64_t newNodes) const {
    (void)newNodes;
    return committedSize() + bytes;
  }
  // Writes the B-trees, maps and header (the header last, after the rest is
  // flushed).  Throws PstError on I/O failure: a new file then keeps its
  // "not closed" header; an opened file is put back as it was, unless the
  // failure came after the commit (committed() then says so).  Closing again
  // does nothing.  Destroying the writer without closing leaves a new file
  // that readers take as unfinished, and an opened file as it was.
  virtual void close() = 0;
  // Gives up a run: an opened file is put back as it was (unless committed);
  // nothing more can be written.  A new file is left as written.
  virtual void abandon() {}
  // Whether close() got as far as the header that names the new trees (the
  // file holds what was added, even when a later step failed).
  virtual bool committed() const { return false; }
  // Test hook: the file operations done so far (see NdbDamage::failAtStep).
  virtual std::uint64_t fileSteps() const { return 0; }
};

// Test hook: data blocks written by copying their stored bytes
// (writeStoredBlock), in all writers of the process.
std::uint64_t copiedBlockCount();
// Test and bench hook: whether writers copy stored blocks at all (on unless
// switched off here); off, every value is decoded and encoded again.
void setBlockCopy(bool on);

}  // namespace qm::mailstore::pst
