/*
 * Keeps the node entries in sorted runs on pages of a page cache, in layers from newest to oldest:
 * the in-memory changes map, then the runs of written changes from newest to oldest, then one run
 * per node type of nodes appended in rising id order. A lookup asks each layer in that order, and
 * the first one that holds an id decides; a record that is not live means the node is removed. Put
 * and remove send an id above every earlier id of its type to its type's appended run, and every
 * other id to the changes map. The map becomes a new run once it passes the pending limit, and the
 * two newest runs are merged while the older is at most twice the size of the newer. The cursor
 * walks every layer at once in id order, with the same precedence.
 */
#include "mailstore/pst/node_table.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "store/ndb/disk/ids.h"

namespace qm::mailstore::pst {

using store::disk::BlockId;
using store::disk::NodeId;

namespace {

// The node type picks the slot in m_added and m_idEnd.
constexpr std::size_t typeOf(NodeId nid) { return static_cast<std::size_t>(nid.type()); }

}  // namespace

// A record holds the ids as numbers; a node id takes 32 bits there.
NodeTable::Record NodeTable::toRecord(NodeId nid, const NodeEntry& entry, bool live) {
  return Record{static_cast<std::uint32_t>(nid.value()),
                static_cast<std::uint32_t>(entry.parentNid.value()),
                entry.dataBid.value(),
                entry.subnodeBid.value(),
                live ? 1u : 0u,
                0};
}

NodeEntry NodeTable::entryOf(const Record& r) {
  return NodeEntry{BlockId{r.dataBid}, BlockId{r.subnodeBid}, NodeId{r.parentNid}};
}

NodeTable::NodeTable(const std::filesystem::path& scratchDir, const NodeTableLimits& limits)
    : m_perPage(std::max<std::size_t>(1, limits.entriesPerPage)),
      m_pendingLimit(std::max<std::size_t>(1, limits.pendingChanges)),
      m_pages(scratchDir, "temporary node table", m_perPage * sizeof(Record), limits.cachedPages) {}

std::optional<NodeEntry> NodeTable::find(NodeId nid) const {
  // An id at or above its type's end was never put, so no layer needs a search.
  if (nid.value() >= m_idEnd[typeOf(nid)]) return std::nullopt;  // never put
  if (const auto it = m_changes.find(nid); it != m_changes.end()) {
    if (!it->second.live) return std::nullopt;
    return it->second.entry;
  }
  return findInRuns(nid);
}

// There are three cases: an id new to its type is appended to that type's run, an id already in
// the changes is updated in place, and any other id becomes a new change.
void NodeTable::put(NodeId nid, const NodeEntry& entry) {
  const std::size_t type = typeOf(nid);
  if (nid.value() >= m_idEnd[type]) {
    // Above every id of its type: no run holds it, and the run of added
    // nodes stays sorted.
    appendTo(m_added[type], toRecord(nid, entry, true));
    m_idEnd[type] = nid.value() + 1;
    ++m_size;
    return;
  }
  if (const auto it = m_changes.find(nid); it != m_changes.end()) {
    // A change that is not live is a removal hiding a run's record, so bringing the node back
    // counts it again.
    if (!it->second.live) ++m_size;
    it->second.entry = entry;
    it->second.live = true;
    return;
  }
  // Whether a run already holds the node decides the size count, and later tells remove whether it
  // must leave a record of the removal behind.
  const bool hides = findInRuns(nid).has_value();
  if (!hides) ++m_size;
  m_changes.emplace(nid, Change{entry, true, hides});
  // The map is written out only once it holds more than the limit, so with the default of 4096 the
  // 4097th change starts a run.
  if (m_changes.size() > m_pendingLimit) writePendingChanges();
}

bool NodeTable::remove(NodeId nid) {
  if (nid.value() >= m_idEnd[typeOf(nid)]) return false;
  if (const auto it = m_changes.find(nid); it != m_changes.end()) {
    if (!it->second.live) return false;
    // A node only the changes hold goes without a trace.
    if (it->second.hides)
      it->second.live = false;
    else
      m_changes.erase(it);
    --m_size;
    return true;
  }
  if (!findInRuns(nid)) return false;
  // The entry is empty because only `live` matters in a removal; `hides` is true since a run holds
  // the node.
  m_changes.emplace(nid, Change{{}, false, true});
  --m_size;
  if (m_changes.size() > m_pendingLimit) writePendingChanges();
  return true;
}

std::optional<NodeEntry> NodeTable::findInRuns(NodeId nid) const {
  // Newer runs replace older ones; the nodes added in order are older than
  // every run of changes (a change to them came after they were added).
  for (auto run = m_runs.rbegin(); run != m_runs.rend(); ++run) {
    // The first run that holds the id decides, even when its record is a removal, because older
    // records of the id are out of date.
    if (const auto r = findIn(*run, nid)) {
      if (!r->live) return std::nullopt;
      return entryOf(*r);
    }
  }
  if (const auto r = findIn(m_added[typeOf(nid)], nid)) return entryOf(*r);
  return std::nullopt;
}

// Finds the page whose first id is the last one not above `nid`, then binary-searches that page's
// records by their id field alone.
std::optional<NodeTable::Record> NodeTable::findIn(const Run& run, NodeId nodeId) const {
  // Records keep 32-bit ids, so a larger id cannot be in any run.
  if (nodeId.value() > 0xFFFFFFFFull) return std::nullopt;  // no record holds it
  const auto nid = static_cast<std::uint32_t>(nodeId.value());
  const auto after = std::upper_bound(run.firstNids.begin(), run.firstNids.end(), nid);
  if (after == run.firstNids.begin()) return std::nullopt;
  // If firstNids is {1, 200, 450} and nid is 300, upper_bound points at 450 and the page index is
  // 1.
  const std::size_t pageIndex = static_cast<std::size_t>(after - run.firstNids.begin()) - 1;
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(m_perPage, run.count - pageIndex * m_perPage));
  const std::uint8_t* page = m_pages.read(run.pages[pageIndex]);
  auto nidAt = [page](std::size_t i) {
    std::uint32_t v;
    // The id is copied out field by field, because page bytes carry no alignment guarantee for a
    // Record.
    std::memcpy(&v, page + i * sizeof(Record) + offsetof(Record, nid), sizeof v);
    return v;
  };
  std::size_t lo = 0, hi = count;  // the first record with an id not below `nid`
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (nidAt(mid) < nid)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == count || nidAt(lo) != nid) return std::nullopt;
  Record r;
  std::memcpy(&r, page + lo * sizeof(Record), sizeof r);
  return r;
}

// Callers append in ascending id order; that order is what lets firstNids and the in-page search
// find records.
void NodeTable::appendTo(Run& run, const Record& record) {
  const std::size_t slot = static_cast<std::size_t>(run.count % m_perPage);
  // At a slot of 0 a new page is started, and its first id is recorded for findIn.
  if (slot == 0) {
    run.pages.push_back(newPage());
    run.firstNids.push_back(record.nid);
  }
  std::memcpy(m_pages.update(run.pages.back()) + slot * sizeof(Record), &record, sizeof record);
  ++run.count;
}

std::uint32_t NodeTable::newPage() {
  // Freed pages are reused before the page count grows, so the scratch file grows only when no
  // freed page is left.
  if (m_freePages.empty()) return m_pageCount++;
  const std::uint32_t page = m_freePages.back();
  m_freePages.pop_back();
  return page;
}

void NodeTable::writePendingChanges() {
  Run run;
  // The map iterates in NodeId order, so the new run comes out sorted.
  for (const auto& [nid, change] : m_changes) appendTo(run, toRecord(nid, change.entry, change.live));
  m_changes.clear();
  m_runs.push_back(std::move(run));
  // Each run is to be at least twice the size of the next newer one, so
  // there are few runs to look through.
  while (m_runs.size() >= 2 && m_runs[m_runs.size() - 2].count <= 2 * m_runs.back().count) {
    const std::size_t n = m_runs.size();
    // When only two runs exist, the older is the oldest run of changes, and only the added runs
    // lie below it.
    Run merged = merge(m_runs[n - 2], m_runs[n - 1], n == 2);
    // The inputs' pages are freed only after the merge, so appendTo never takes a page that is
    // still being read.
    for (const Run* used : {&m_runs[n - 2], &m_runs[n - 1]})
      m_freePages.insert(m_freePages.end(), used->pages.begin(), used->pages.end());
    m_runs.pop_back();
    m_runs.back() = std::move(merged);
  }
}

NodeTable::Run NodeTable::merge(const Run& older, const Run& newer, bool oldest) {
  Run out;
  RunReader a(*this, older), b(*this, newer);
  while (!a.atEnd() || !b.atEnd()) {
    Record r;
    // A tie goes to the newer run, and the older run's record of the same id is skipped.
    if (b.atEnd() || (!a.atEnd() && a.current().nid < b.current().nid)) {
      r = a.current();
      a.advance();
    } else {
      if (!a.atEnd() && a.current().nid == b.current().nid) a.advance();
      r = b.current();
      b.advance();
    }
    // Below the oldest run of changes only the added nodes remain: a removal
    // that hides none of them need not be kept.
    if (!r.live && oldest && !findIn(m_added[typeOf(NodeId{r.nid})], NodeId{r.nid})) continue;
    appendTo(out, r);
  }
  return out;
}

// Each reader owns a buffer of one page and fills it through copyOut, so a merge or a cursor walk
// does not push other pages out of the cache.
NodeTable::RunReader::RunReader(const NodeTable& table, const Run& run)
    : m_table(&table), m_run(&run), m_page(table.m_perPage * sizeof(Record)) {
  load();
}

void NodeTable::RunReader::advance() {
  ++m_next;
  load();
}

void NodeTable::RunReader::load() {
  if (atEnd()) return;
  const std::size_t perPage = m_table->m_perPage;
  const std::size_t slot = static_cast<std::size_t>(m_next % perPage);
  // A whole page is copied only at a page boundary; every other record comes from the buffer.
  if (slot == 0) m_table->m_pages.copyOut(m_run->pages[static_cast<std::size_t>(m_next / perPage)], m_page.data());
  std::memcpy(&m_current, m_page.data() + slot * sizeof(Record), sizeof m_current);
}

NodeTable::Cursor::Cursor(const NodeTable& table)
    : m_change(table.m_changes.begin()), m_changesEnd(table.m_changes.end()) {
  // The sources are ordered newest first (changed runs from newest to oldest, then the added
  // runs), so the first to hold an id has its entry.
  for (auto run = table.m_runs.rbegin(); run != table.m_runs.rend(); ++run)
    if (run->count) m_runs.emplace_back(table, *run);
  for (const Run& run : table.m_added)
    if (run.count) m_runs.emplace_back(table, run);
}

// Loops until it finds a live node or every source is exhausted, which returns false.
bool NodeTable::Cursor::next(NodeId& nid, NodeEntry& entry) {
  for (;;) {
    // The lowest id any source has next; the changes come before the runs,
    // newer runs before older ones.
    std::optional<NodeId> lowest;
    if (m_change != m_changesEnd) lowest = m_change->first;
    for (const auto& run : m_runs)
      if (!run.atEnd() && (!lowest || NodeId{run.current().nid} < *lowest)) lowest = NodeId{run.current().nid};
    if (!lowest) return false;
    bool found = false, live = false;
    // A pending change beats every run, so it is taken first.
    if (m_change != m_changesEnd && m_change->first == *lowest) {
      found = true;
      live = m_change->second.live;
      entry = m_change->second.entry;
      ++m_change;
    }
    for (auto& run : m_runs) {
      // Every source at this id advances, so older records of the same node are never seen again.
      if (run.atEnd() || NodeId{run.current().nid} != *lowest) continue;
      if (!found) {
        const Record& r = run.current();
        found = true;
        live = r.live != 0;
        entry = entryOf(r);
      }
      run.advance();
    }
    // A removed node is skipped, and the loop goes on to the next id.
    if (live) {
      nid = *lowest;
      return true;
    }
  }
}

}  // namespace qm::mailstore::pst
