// What the engine tells a job's sink, in the sink's terms: listed rows
// gathered into batches and delivered before anything else is reported (so
// that the sink sees the walk's order), a folder change once per run of its
// items, and one progress step per row delivered or item handed to a writer.
// Internal to src/convert.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/job_sink.h"

namespace qm::convert {

// An item handed to a writer during a save.
struct ItemSavedReport {
  std::uint64_t nodeId = 0;
  std::uint64_t folderId = 0;  // source folder (or orphan folder id)
  store::ItemClassCode classCode = store::ItemClassCode::None;
  std::string subject;
  bool written = false;  // false: skipped or failed, see the log
};

class SinkReports {
 public:
  explicit SinkReports(JobSink& sink) : m_sink(sink) {}

  // A scan or a save starts: progress in `phase` out of `total` (raised to
  // what is done when the count passes it).
  void begin(Progress& progress, Phase phase, std::uint64_t total) {
    m_progress = &progress;
    m_phase = phase;
    m_total = total;
    m_done = 0;
    m_converting.reset();
    m_rows.clear();
    m_rows.reserve(JobSink::kRowBatch);
  }

  void treeRoot(std::optional<std::uint64_t> ipmSubtree) {
    flush();
    m_sink.treeRoot(ipmSubtree);
  }
  void folderFound(const ScanFolder& folder) {
    flush();
    m_sink.folderFound(folder);
  }
  void convertingFolder(const std::optional<std::string>& name) {
    if (m_converting && *m_converting == name) return;
    flush();
    m_converting = name;
    m_sink.convertingFolder(name);
  }
  void selectFolder(std::uint64_t folderId) {
    flush();
    m_sink.selectFolder(folderId);
  }
  void clearScanList() {
    flush();
    m_sink.clearScanList();
  }
  void logRow(const std::string& text) {
    flush();
    m_sink.logRow(text);
  }
  void message(const std::string& text) {
    flush();
    m_sink.message(text);
  }
  void partFinished(const std::filesystem::path& path, std::uint64_t size) {
    flush();
    m_sink.partFinished(path, size);
  }

  // The sink itself, for reports outside the walk's order.
  JobSink& sink() { return m_sink; }

  // One listed item: its record to the sink now, its row in the batch.
  void listed(const ListedItem& at, const store::ItemRecord& record) {
    ItemRow row = itemRowOf(record);
    row.nodeId = at.nodeId;
    row.folderId = at.folderId;
    row.inLostFound = at.inLostFound;
    m_sink.recordListed(row, record);
    m_rows.push_back(std::move(row));
    if (m_rows.size() >= JobSink::kRowBatch) flush();
  }
  // Delivers the rows pending, with their progress step.
  void flush() {
    if (m_rows.empty()) return;
    m_sink.itemsListed(m_rows);
    step(m_rows.size());
    m_rows.clear();
  }

  // An item handed to a writer: named when written, one step either way.
  void itemSaved(const ItemSavedReport& item) {
    if (item.written) m_sink.itemSaved({item.nodeId, item.classCode, item.subject});
    step(1);
  }
  // A save that completed ends its progress at its total.
  void finishSave(bool completed) {
    if (completed && m_total > m_done && m_progress) m_progress->progress(m_total, m_total, m_phase);
  }

 private:
  void step(std::uint64_t count) {
    m_done += count;
    m_total = std::max(m_total, m_done);
    if (m_progress) m_progress->progress(m_done, m_total, m_phase);
  }

  JobSink& m_sink;
  Progress* m_progress = nullptr;
  Phase m_phase = Phase::Scan;
  std::uint64_t m_total = 0;
  std::uint64_t m_done = 0;
  std::optional<std::optional<std::string>> m_converting;
  std::vector<ItemRow> m_rows;
};

}  // namespace qm::convert
