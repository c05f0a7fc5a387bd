// The writer's table of the nodes of the store: for each node id, its data
// block, its subnode block and its parent.  The node B-tree is written from
// it, in ascending node id order, when the store closes.
//
// The nodes live in a scratch file as sorted runs, merged in id order when
// read.  New nodes mostly come with rising ids per node type (ids are handed
// out in order): those are appended to a run of their type.  Replacements,
// removals and nodes that come out of order collect in memory and go to a
// run of their own when there are many; runs are merged as they pile up, so
// there are only ever a few.  Only a few pages of the file stay in memory,
// so the table's memory stays the same however large the store grows, apart
// from 8 bytes per page of the runs.
// Lookups read pages into the cache, so even const calls must not run
// concurrently.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "mailstore/pst/page_cache.h"
#include "store/ndb/disk/ids.h"

namespace qm::mailstore::pst {

struct NodeEntry {
  store::disk::BlockId dataBid;
  store::disk::BlockId subnodeBid;
  store::disk::NodeId parentNid;
  friend bool operator==(const NodeEntry&, const NodeEntry&) = default;
};

struct NodeTableLimits {
  std::size_t entriesPerPage = 128;   // 4 KiB pages
  std::size_t cachedPages = 64;       // 256 KiB in memory at most
  std::size_t pendingChanges = 4096;  // changes held in memory before they go to a run
};

class NodeTable {
 public:
  // The scratch file goes to `scratchDir` (else the system's temporary
  // directory), and only once the nodes outgrow the cached pages.  Its
  // failures throw PstError.
  explicit NodeTable(const std::filesystem::path& scratchDir = {}, const NodeTableLimits& limits = {});

  std::optional<NodeEntry> find(store::disk::NodeId nid) const;
  // Adds the node or replaces its entry.  Ids take 32 bits here, as on disk:
  // the writer refuses larger ones before they come here.
  void put(store::disk::NodeId nid, const NodeEntry& entry);
  // False when there was no such node.
  bool remove(store::disk::NodeId nid);
  std::size_t size() const { return m_size; }

 private:
  // One node as a run holds it (the bytes of a page of the scratch file); a
  // removal is kept as a record that is not live.
  struct Record {
    std::uint32_t nid = 0;
    std::uint32_t parentNid = 0;
    std::uint64_t dataBid = 0;
    std::uint64_t subnodeBid = 0;
    std::uint32_t live = 0;
    std::uint32_t unused = 0;
  };
  // Records in ascending id order on pages of the scratch file.
  struct Run {
    std::vector<std::uint32_t> pages;
    std::vector<std::uint32_t> firstNids;  // of each page
    std::uint64_t count = 0;
  };
  // Reads a run from its start, a page at a time.
  class RunReader {
   public:
    RunReader(const NodeTable& table, const Run& run);
    bool atEnd() const { return m_next >= m_run->count; }
    const Record& current() const { return m_current; }
    void advance();

   private:
    void load();
    const NodeTable* m_table;
    const Run* m_run;
    std::uint64_t m_next = 0;
    Record m_current;
    Bytes m_page;
  };
  // A node changed since the runs were written.
  struct Change {
    NodeEntry entry;
    bool live = true;
    bool hides = false;  // the runs hold the node too
  };

 public:
  // Walks the nodes in ascending id order.  The table must not change while
  // a cursor is in use.
  class Cursor {
   public:
    explicit Cursor(const NodeTable& table);
    bool next(store::disk::NodeId& nid, NodeEntry& entry);

   private:
    std::map<store::disk::NodeId, Change>::const_iterator m_change, m_changesEnd;
    std::vector<RunReader> m_runs;  // newest first: the first to hold an id has its entry
  };
  Cursor cursor() const { return Cursor(*this); }

 private:
  static Record toRecord(store::disk::NodeId nid, const NodeEntry& entry, bool live);
  static NodeEntry entryOf(const Record& record);
  std::optional<Record> findIn(const Run& run, store::disk::NodeId nid) const;
  std::optional<NodeEntry> findInRuns(store::disk::NodeId nid) const;
  void appendTo(Run& run, const Record& record);
  void writePendingChanges();
  Run merge(const Run& older, const Run& newer, bool oldest);
  std::uint32_t newPage();

  std::size_t m_perPage;
  std::size_t m_pendingLimit;
  std::size_t m_size = 0;
  std::map<store::disk::NodeId, Change> m_changes;
  std::vector<Run> m_runs;                  // written changes, oldest first
  std::array<Run, 32> m_added;              // nodes added in rising id order, by node type
  std::array<std::uint64_t, 32> m_idEnd{};  // one past the highest id of each type ever put
  std::vector<std::uint32_t> m_freePages;
  std::uint32_t m_pageCount = 0;
  mutable PageCache m_pages;
};

}  // namespace qm::mailstore::pst
