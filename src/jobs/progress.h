// How far a job has come: one call per step with a count done out of a
// total, and the phase it belongs to.  Totals are known at the start of each
// phase: the probe counts page signatures out of the hits it needs, the index
// builders count in per cent, a scan counts message nodes of the index, a save
// counts the items of the checked folders (known once the index is built).
// `done` may reach `total` but never passes it.
//
// Calls come from the thread that runs the job; an implementation that feeds
// a window queues them.
#pragma once

#include <cstdint>
#include <string_view>

namespace qm::jobs {

enum class Phase { Probe, Index, Scan, Save };

// "probe", "index", "scan", "save".
std::string_view phaseName(Phase phase);

class Progress {
 public:
  virtual ~Progress() = default;
  virtual void progress(std::uint64_t done, std::uint64_t total, Phase phase) {
    (void)done;
    (void)total;
    (void)phase;
  }
};

// A Progress that reports nothing, for callers that do not watch.
inline Progress& noProgress() {
  static Progress none;
  return none;
}

}  // namespace qm::jobs
