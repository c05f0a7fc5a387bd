// Adapters between the front door's Progress and CancelToken and the
// interface the store readers report through (ScanSink).  Internal to
// src/jobs.
#pragma once

#include <algorithm>
#include <cstdint>

#include "jobs/cancel_token.h"
#include "jobs/progress.h"
#include "store/ndb/probe.h"
#include "store/ndb/scan_sink.h"

namespace qm::jobs {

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

}  // namespace qm::jobs
