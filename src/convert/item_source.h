// Where the engine gets the record of a node: the message node reader for
// real stores, a table for tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/messaging/item_record.h"
#include "store/ndb/store_index.h"

namespace qm::convert {

class ItemSource {
 public:
  virtual ~ItemSource() = default;
  // The record of `node` read from the data block `node.data` names (the
  // engine passes copies of the node record with another copy of the block
  // when the first gives nothing).  nullopt when nothing could be read.
  virtual std::optional<store::ItemRecord> read(const store::NodeRecord& node) const = 0;
  // What a folder's contents table lists: its item node ids, or why there
  // are none to be had.
  struct FolderContents {
    std::vector<store::NodeId> ids;
    // Empty when the table read (an empty table lists nothing); otherwise
    // what became of it: "is missing", "does not read".
    std::string lost;
  };
  virtual FolderContents folderContents(store::NodeId folderNid) const {
    (void)folderNid;
    return {};
  }
  // True when read() and folderContents() may be called from several
  // threads at once; otherwise the engine makes one call at a time.
  virtual bool concurrentReads() const { return false; }
};

}  // namespace qm::convert
