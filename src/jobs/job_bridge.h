// Adapters between the front door's Progress, CancelToken and JobSink and the
// interfaces the store readers and the engine report through (ScanSink,
// Reporter, PreviewSink).  Internal to src/jobs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "convert/conversion_engine.h"
#include "convert/reporter.h"
#include "jobs/cancel_token.h"
#include "jobs/progress.h"
#include "jobs/store_session.h"
#include "store/ndb/probe.h"
#include "store/ndb/scan_sink.h"

namespace qm::jobs {

ItemRow itemRowOf(const store::ItemRecord& record);

// The probe tells its page hits as a percentage of kProbeHits; back to hits.
class ProbeProgressSink final : public store::ScanSink {
 public:
  explicit ProbeProgressSink(Progress& progress) : m_progress(progress) {}
  void phaseProgress(int percent) override {
    const auto hits = static_cast<std::uint64_t>((percent * store::kProbeHits + 99) / 100);
    m_progress.progress(std::min<std::uint64_t>(hits, store::kProbeHits), store::kProbeHits, Phase::Probe);
  }

 private:
  Progress& m_progress;
};

// The index builders: their whole-build percentage, and the token.
class IndexProgressSink final : public store::ScanSink {
 public:
  IndexProgressSink(Progress& progress, const CancelToken& cancel) : m_progress(progress), m_cancel(cancel) {}
  void mainProgress(int percent) override {
    const auto done = static_cast<std::uint64_t>(std::clamp(percent, 0, 100));
    if (done == m_last) return;
    m_last = done;
    m_progress.progress(done, 100, Phase::Index);
  }
  bool cancelled() const override { return m_cancel.cancelled(); }

 private:
  Progress& m_progress;
  const CancelToken& m_cancel;
  std::uint64_t m_last = ~0ull;
};

// A scan's reports as JobSink calls: rows gathered into batches, flushed
// before anything else is reported so that the sink sees the walk's order.
class ScanBridge final : public convert::Reporter, public convert::PreviewSink {
 public:
  ScanBridge(JobSink& sink, Progress& progress, std::uint64_t total)
      : m_sink(sink), m_progress(progress), m_total(total) {
    m_batch.reserve(JobSink::kRowBatch);
  }
  // The engine whose special folders the tree root names.
  void setEngine(const convert::ConversionEngine* engine) { m_engine = engine; }
  void treeRootCreated(const std::string&) override {
    flush();
    m_sink.treeRoot(m_engine ? m_engine->specialFolders().ipmSubtree : std::nullopt);
  }
  void convertingFolder(const std::optional<std::string>& name) override {
    if (m_converting && *m_converting == name) return;
    flush();
    m_converting = name;
    m_sink.convertingFolder(name);
  }
  void selectFolder(std::uint64_t folderId) override {
    flush();
    m_sink.selectFolder(folderId);
  }
  void clearScanList() override {
    flush();
    m_sink.clearScanList();
  }
  void folderFound(const convert::FolderReport& f) override {
    flush();
    m_sink.folderFound({f.id, f.parentId, f.name, f.classCode, f.lostFound});
  }
  void logRow(const std::string& text) override {
    flush();
    m_sink.logRow(text);
  }
  void listItem(const convert::ListedItem& item, const store::ItemRecord& record) override {
    ItemRow row = itemRowOf(record);
    row.nodeId = item.nodeId;
    row.folderId = item.folderId;
    row.inLostFound = item.inLostFound;
    m_sink.recordListed(row, record);
    m_batch.push_back(std::move(row));
    if (m_batch.size() >= JobSink::kRowBatch) flush();
  }
  void flush() {
    if (m_batch.empty()) return;
    m_done += m_batch.size();
    m_sink.itemsListed(m_batch);
    m_batch.clear();
    m_total = std::max(m_total, m_done);
    m_progress.progress(m_done, m_total, Phase::Scan);
  }

 private:
  JobSink& m_sink;
  Progress& m_progress;
  const convert::ConversionEngine* m_engine = nullptr;
  std::optional<std::optional<std::string>> m_converting;
  std::uint64_t m_total;
  std::uint64_t m_done = 0;
  std::vector<ItemRow> m_batch;
};

}  // namespace qm::jobs
