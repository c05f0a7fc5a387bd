// Rebuilding the node tree from the node-tree leaf entries a sweep found:
// folders above their items, every surviving version of a node kept.
#pragma once

#include <span>
#include <vector>

#include "store/ndb/store_index.h"
#include "store/ndb/sweep_block_map.h"
#include "store/ndb/sweep_scan.h"

namespace qm::store {

// Builds the node tree from leaf entries in file order.
//
// - An entry whose node id, data block id, subnode block id and parent id are
//   one and the same non-zero value is noise and skipped; an exact duplicate
//   of an earlier entry is dropped.
// - Entries are split by whether they name a parent; within each part, the
//   first entry of a node id is its first version.
// - A parent id equal to the node's own id is taken as no parent (the root
//   folder names itself); NodeRecord::parentNid keeps the id as stored.
// - Only entries whose data block was found become nodes; each further copy
//   of that data block becomes one more version of the node.
// - A node goes under the first node created for its parent id; a node whose
//   parent has no node (or whose parent chain loops back to it) is top-level.
//   Nodes without a parent id follow at the end of the top level.
// - Children keep creation order: node-id order, except that a parent met
//   through a child with a smaller id is created (all its versions) when that
//   child is.
NodeTree buildSweepNodeTree(std::span<const LeafEntry> entries, const SweepBlockMap& blocks);
// The same, freeing the entries as soon as they are no longer needed.
NodeTree buildSweepNodeTree(std::vector<LeafEntry>&& entries, const SweepBlockMap& blocks);

// A tree of nodes with one version per node id (the sweep keeps one once it
// has chosen): the records keep their order and fields (children and parent
// links aside, each is its id's first version); each goes under the node of
// its parent id, the node of a loop of parent ids made first goes to the top
// level, and the top level is in position order.
NodeTree linkOneVersionEach(std::vector<NodeRecord> nodes);

}  // namespace qm::store
