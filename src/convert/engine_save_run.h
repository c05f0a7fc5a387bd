// The base of the engine's two save runs (engine_pst_save.cpp and
// engine_file_save.cpp); internal to src/convert.
#pragma once

#include "convert/engine_walk.h"

namespace qm::convert {

// What every save shares, PST or files: the walk over the source, the
// folder the items come from, the counting of each item's outcome with the
// reason of every item not written, and the summary.  A run is used once.
class ConversionEngine::SaveRun : protected Walk::Events {
 public:
  explicit SaveRun(ConversionEngine& engine) : e_(engine), m_reports(engine.m_reports) {}
  ~SaveRun() override = default;

  SaveSummary run() {
    if (!setUp()) return std::move(m_summary);
    m_saveOk = true;
    for (const std::string& loss : e_.m_index.storeLosses()) {
      m_reports.logRow(loss);
      m_summary.storeLosses.push_back(loss);
    }
    Walk walk(e_, *this, /*readAhead=*/true);
    std::size_t unreadable = 0;
    const bool stopped = !walk.run(unreadable) && !halted();
    m_stopped = stopped;
    settleAhead(true);
    leftOutRow();
    if (unreadable) m_reports.logRow(std::to_string(unreadable) + " nodes hold no folder or item");
    close();
    const bool succeeded = conclude();
    m_summary.outcome = stopped                  ? SaveOutcome::Cancelled
                        : !succeeded             ? SaveOutcome::Failed
                        : m_summary.withLosses() ? SaveOutcome::SavedWithLosses
                                                 : SaveOutcome::Saved;
    return std::move(m_summary);
  }

 protected:
  // Prepares the output; false (with m_summary.error set) when it cannot be.
  virtual bool setUp() = 0;
  // One item of a checked folder, after the folder change was announced.
  // `prepared`: what the item's writer made of it ahead (see prepareAhead).
  virtual void saveItem(const NodeRecord& node, const ItemRecord& record, const Placement& at,
                        const PreparedItem* prepared) = 0;
  // Completes and closes the output.
  virtual void close() = 0;
  // Whether the save succeeded, from the counts (setting the error when not).
  virtual bool conclude() = 0;
  // The item was written: what the output adds to the log.
  virtual void written(const std::string& subject) { (void)subject; }
  // Counts and reports the items a mailbox took ahead of its answers that
  // are settled (with `all`, every one, waiting for them): before anything
  // else is counted or logged, so that the log reads as if each had been
  // settled when handed over.
  virtual void settleAhead(bool all) { (void)all; }

  // A set-up that failed: logged and shown; the summary's reason unless an
  // earlier failure gave one.  Returns false, for setUp() to return.
  bool fail(const std::string& text) {
    if (m_summary.error.empty()) m_summary.error = text;
    m_reports.logRow(text);
    m_reports.message(text);
    m_saveOk = false;
    return false;
  }

  // Walk events.
  bool wanted(std::uint32_t nodeIndex, const NodeRecord&) override { return !e_.emptiedFolder(nodeIndex); }
  void folderListed(const ScanFolder& f) override { m_reports.logRow("Folder: " + f.name); }
  void item(std::uint32_t, const NodeRecord& node, const ItemRecord& record, const Placement& at,
            const PreparedItem* prepared) final {
    if (halted() || !e_.folderChecked(at.folderId)) return;  // not selected: not counted
    if (at.folderId != m_currentFolder) {
      settleAhead(true);
      leftOutRow();
      const auto* entry = e_.m_folders.find(at.folderId);
      m_reports.convertingFolder(at.inLostFound ? std::nullopt : std::optional<std::string>(entry ? entry->name : ""));
      m_currentFolder = at.folderId;
    }
    saveItem(node, record, at, prepared);
  }
  void unreadableItem(const NodeRecord& node, const store::ItemDamage& damage) final {
    if (!e_.folderChecked(listedId(node.parentNid))) return;
    settleAhead(true);
    e_.countUnreadable(node, damage, m_summary);
    m_summary.failures.push_back({node.nid.value(), "unreadable", damage.describe()});
  }
  void damagedFolder(std::uint64_t folderId, const std::string& row) final {
    if (!e_.folderChecked(folderId) && !e_.folderChecked(lostFoundSubId(static_cast<std::uint32_t>(folderId)))) return;
    settleAhead(true);
    ++m_summary.damagedFolders;
    m_reports.logRow(row);
  }
  void uncountedItems(std::uint64_t folderId, const std::string& name, std::size_t missing) final {
    if (!e_.folderChecked(folderId)) return;
    settleAhead(true);
    e_.countUncounted(folderId, name, missing, m_summary);
    m_summary.failures.push_back(
        {0, "missing", std::to_string(missing) + " items of folder " + name + " were not found"});
  }

  // Counts what became of an item handed to its writer and reports it; the
  // log row of a failure is `failedRow`.
  void settle(const NodeRecord& node, const ItemRecord& record, const WriteResult& result, ItemSavedReport& report,
              const std::string& failedRow) {
    settle(
        node.nid, [&] { return e_.reportDamage(node, record); }, result, report, failedRow);
  }
  // The same with `damaged` reporting the item's damage (true when any).
  void settle(NodeId nid, const std::function<bool()>& damaged, const WriteResult& result, ItemSavedReport& report,
              const std::string& failedRow) {
    switch (result.outcome) {
      case WriteOutcome::Written:
        ++m_summary.written;
        report.written = true;
        if (damaged()) ++m_summary.recoveredInPart;
        written(report.subject);
        break;
      case WriteOutcome::Pending:  // counted once settled (settleAhead)
        return;
      case WriteOutcome::Skipped:
        ++m_summary.skipped;
        m_reports.logRow("Skipped: " + report.subject);
        m_summary.failures.push_back(
            {nid.value(), "skipped", result.reason.empty() ? "skipped by its writer" : result.reason});
        break;
      case WriteOutcome::Failed:
        ++m_summary.failed;
        m_reports.logRow(failedRow);
        m_summary.failures.push_back({nid.value(), "failed", result.reason.empty() ? kUnknownError : result.reason});
        break;
    }
    m_reports.itemSaved(report);
  }
  // An item not handed to a writer at all, with why.
  void passOver(const NodeRecord& node, ItemSavedReport& report, const char* kind, std::string reason) {
    m_summary.failures.push_back({node.nid.value(), kind, std::move(reason)});
    m_reports.itemSaved(report);
  }
  // An item of a class the output cannot hold: counted as left out, with
  // one log row per folder (leftOutRow) naming how many and why.
  void leaveOut(const NodeRecord& node, const Placement& at, ItemSavedReport& report, const std::string& reason) {
    if (m_leftOutHere++ == 0) {
      const auto* entry = e_.m_folders.find(at.folderId);
      m_leftOutFolder = at.inLostFound ? std::string("Lost&Found") : entry ? entry->name : std::string();
      m_leftOutReason = reason;
    }
    ++m_summary.leftOut;
    passOver(node, report, "left out", std::string(store::itemClassName(report.classCode)) + " item: " + reason);
  }
  // The row for the items left out in the folder being left.
  void leftOutRow() {
    if (m_leftOutHere == 0) return;
    m_reports.logRow("Left out " + std::to_string(m_leftOutHere) + " items of folder " + m_leftOutFolder + ": " +
                     m_leftOutReason);
    m_leftOutHere = 0;
  }

  ConversionEngine& e_;
  SinkReports& m_reports;
  const SaveRequest& options() const { return e_.m_request; }
  SaveSummary m_summary;
  bool m_saveOk = false;   // set up, and nothing since made the save fail
  bool m_stopped = false;  // the walk was stopped (set before close())

 private:
  std::uint64_t m_currentFolder = ~0ull;
  std::uint64_t m_leftOutHere = 0;
  std::string m_leftOutFolder, m_leftOutReason;
};

}  // namespace qm::convert
