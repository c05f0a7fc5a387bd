/*
 * Scans a store without writing anything: it runs the engine's shared walk with scan-specific
 * events that count folders, items, Lost&Found placements and failures into a ScanSummary and pass
 * each finding to the reports. Reports are started, the folder list is cleared and special folders
 * are found before the walk; store-level losses are logged first; reports are flushed last.
 */
#include "convert/conversion_engine.h"
#include "convert/engine_walk.h"

namespace qm::convert {

ScanSummary ConversionEngine::scan(Progress& progress, std::uint64_t total) {
  ScanSummary summary;
  m_reports.begin(progress, Phase::Scan, total);
  // The walk lists a folder only when m_folders does not hold it yet, so entries left from an
  // earlier run would stop folders from being reported.
  m_folders.clear();
  findSpecialFolders();
  m_reports.treeRoot(m_special.ipmSubtree);

  struct ScanEvents final : Walk::Events {
    ConversionEngine& e;
    ScanSummary& s;
    // All-ones starts unequal to ordinary folder ids, so the first item selects its folder.
    std::uint64_t selected = ~0ull;
    std::optional<std::string> folderName;
    ScanEvents(ConversionEngine& engine, ScanSummary& summary) : e(engine), s(summary) {}
    void folderListed(const ScanFolder& f) override {
      ++s.folders;
      e.m_reports.folderFound(f);
    }
    void item(std::uint32_t, const NodeRecord& node, const ItemRecord& record, const Placement& at,
              const PreparedItem*) override {
      if (selected != at.folderId) {
        // The folder's name is looked up once per run of its items.
        const auto* entry = e.m_folders.find(at.folderId);
        // Items in Lost&Found are reported with no folder name at all, not an empty one.
        if (at.inLostFound)
          folderName.reset();
        else
          folderName = entry ? entry->name : std::string();
        e.m_reports.selectFolder(at.folderId);
        selected = at.folderId;
      }
      e.m_reports.convertingFolder(folderName);
      ++s.items;
      if (at.inLostFound) ++s.lostFound;
      if (e.reportDamage(node, record)) ++s.recoveredInPart;
      e.m_reports.listed({node.nid.value(), at.folderId, at.inLostFound}, record);
    }
    void leftSubtree() override { e.m_reports.clearScanList(); }
    void unreadableItem(const NodeRecord& node, const store::ItemDamage& damage) override {
      ++s.failedItems;
      e.reportUnreadable(node, damage);
    }
    // These items have no node left, so all of them count as failed.
    void uncountedItems(std::uint64_t, const std::string& name, std::size_t missing) override {
      s.failedItems += missing;
      e.reportUncounted(name, missing);
    }
    void damagedFolder(std::uint64_t, const std::string& row) override {
      ++s.damagedFolders;
      e.m_reports.logRow(row);
    }
  } events(*this, summary);
  for (const std::string& loss : m_index.storeLosses()) {
    m_reports.logRow(loss);
    ++summary.storeLosses;
  }

  Walk walk(*this, events);
  // run() returns false on cancellation and skips its end-of-walk reports, so unreadable,
  // uncounted and damaged-folder counts stay partial.
  if (!walk.run(summary.unreadable)) summary.outcome = ScanOutcome::Cancelled;
  m_reports.flush();
  return summary;
}

}  // namespace qm::convert
