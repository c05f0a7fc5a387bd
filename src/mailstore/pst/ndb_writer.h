// The node database layer of a new store file ([MS-PST] 2.2): header, data
// blocks with trailers, data trees, subnode trees, the block and node B-trees,
// and the allocation maps.  The layers above hand it node contents as bytes.
//
// Writing is incremental: blocks are appended as they are written, so the file
// grows on disk; close() writes the B-trees, maps and header.  A file that was
// never closed keeps a header that says so (readers take it as damaged).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "store/bytes.h"
#include "store/codec.h"
#include "store/layout.h"

namespace qm::mailstore::pst {

// Typed failures of the writer.
class PstError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// An ANSI store would grow past its 2 GB limit.
class StoreFullError : public PstError {
 public:
  using PstError::PstError;
};

struct NdbOptions {
  store::LayoutKind layout = store::LayoutKind::Unicode;
  store::Encoding encoding = store::Encoding::Permute;
  bool ost = false;  // wMagicClient "SO" instead of "SM"
};

// One subnode to store under a node: its node id, its data (already written as
// a block or data tree), and its own subnodes.
struct SubnodeRef {
  std::uint64_t nid = 0;
  std::uint64_t dataBid = 0;
  std::uint64_t subnodeBid = 0;  // 0 when it has none
};

class NdbWriter {
 public:
  static std::unique_ptr<NdbWriter> create(const std::filesystem::path& path, const NdbOptions& options);
  virtual ~NdbWriter() = default;

  virtual const store::Layout& layout() const = 0;

  // Writes a logical data stream of any size: one data block, or a data tree
  // (XBLOCK/XXBLOCK) over several.  Returns the block id to reference.
  virtual std::uint64_t writeData(ByteView data) = 0;
  // Writes a subnode tree (SLBLOCK, with SIBLOCKs above when large) and
  // returns its block id; 0 for an empty list.
  virtual std::uint64_t writeSubnodes(const std::vector<SubnodeRef>& subnodes) = 0;
  // Drops one reference to a block written earlier (a replaced node's data).
  virtual void releaseBlock(std::uint64_t bid) = 0;

  // Adds or replaces a node of the node B-tree.
  virtual void putNode(std::uint64_t nid, std::uint64_t dataBid, std::uint64_t subnodeBid,
                       std::uint32_t parentNid) = 0;
  virtual void removeNode(std::uint64_t nid) = 0;
  // A new node id of the given type (low five bits), from the header's counters.
  virtual std::uint64_t allocateNid(std::uint8_t nidType) = 0;

  // The size the file has when closed now.
  virtual std::uint64_t committedSize() const = 0;
  // Writes the B-trees, maps and header.  Throws PstError on I/O failure.
  virtual void close() = 0;
};

}  // namespace qm::mailstore::pst
