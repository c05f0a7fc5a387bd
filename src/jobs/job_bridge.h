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
#include "store/probe.h"
#include "store/scan_sink.h"

namespace qm::jobs {

ItemRow itemRowOf(const store::ItemRecord& record);

// The probe tells its page hits as a percentage of kProbeHits; back to hits.
class ProbeProgressSink final : public store::ScanSink {
 public:
  explicit ProbeProgressSink(Progress& progress) : progress_(progress) {}
  void phaseProgress(int percent) override {
    const auto hits = static_cast<std::uint64_t>((percent * store::kProbeHits + 99) / 100);
    progress_.progress(std::min<std::uint64_t>(hits, store::kProbeHits), store::kProbeHits, Phase::Probe);
  }

 private:
  Progress& progress_;
};

// The index builders: their whole-build percentage, and the token.
class IndexProgressSink final : public store::ScanSink {
 public:
  IndexProgressSink(Progress& progress, const CancelToken& cancel) : progress_(progress), cancel_(cancel) {}
  void mainProgress(int percent) override {
    const auto done = static_cast<std::uint64_t>(std::clamp(percent, 0, 100));
    if (done == last_) return;
    last_ = done;
    progress_.progress(done, 100, Phase::Index);
  }
  bool cancelled() const override { return cancel_.cancelled(); }

 private:
  Progress& progress_;
  const CancelToken& cancel_;
  std::uint64_t last_ = ~0ull;
};

// A scan's reports as JobSink calls: rows gathered into batches, flushed
// before anything else is reported so that the sink sees the walk's order.
class ScanBridge final : public convert::Reporter, public convert::PreviewSink {
 public:
  ScanBridge(JobSink& sink, Progress& progress, std::uint64_t total)
      : sink_(sink), progress_(progress), total_(total) {
    batch_.reserve(JobSink::kRowBatch);
  }
  // The engine whose special folders the tree root names.
  void setEngine(const convert::ConversionEngine* engine) { engine_ = engine; }
  void treeRootCreated(const std::string&) override {
    flush();
    sink_.treeRoot(engine_ ? engine_->specialFolders().ipmSubtree : std::nullopt);
  }
  void convertingFolder(const std::optional<std::string>& name) override {
    if (converting_ && *converting_ == name) return;
    flush();
    converting_ = name;
    sink_.convertingFolder(name);
  }
  void selectFolder(std::uint64_t folderId) override {
    flush();
    sink_.selectFolder(folderId);
  }
  void clearScanList() override {
    flush();
    sink_.clearScanList();
  }
  void folderFound(const convert::FolderReport& f) override {
    flush();
    sink_.folderFound({f.id, f.parentId, f.name, f.classCode, f.lostFound});
  }
  void logRow(const std::string& text) override {
    flush();
    sink_.logRow(text);
  }
  void listItem(const convert::ListedItem& item, const store::ItemRecord& record) override {
    ItemRow row = itemRowOf(record);
    row.nodeId = item.nodeId;
    row.folderId = item.folderId;
    row.inLostFound = item.inLostFound;
    sink_.recordListed(row, record);
    batch_.push_back(std::move(row));
    if (batch_.size() >= JobSink::kRowBatch) flush();
  }
  void flush() {
    if (batch_.empty()) return;
    done_ += batch_.size();
    sink_.itemsListed(batch_);
    batch_.clear();
    total_ = std::max(total_, done_);
    progress_.progress(done_, total_, Phase::Scan);
  }

 private:
  JobSink& sink_;
  Progress& progress_;
  const convert::ConversionEngine* engine_ = nullptr;
  std::optional<std::optional<std::string>> converting_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  std::vector<ItemRow> batch_;
};

}  // namespace qm::jobs
