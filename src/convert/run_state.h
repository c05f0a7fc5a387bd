// What a running job shares with the user interface: requests the interface
// sets while the job runs, and the results the job leaves.  Everything here
// is atomic; the job polls the requests once per node.
#pragma once

#include <atomic>
#include <cstdint>

namespace qm::convert {

struct RunState {
  // Requests (set by the interface thread).
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> exitRequested{false};
  // A cancel flag owned by whoever started the job (the front door's cancel
  // token), watched like stopRequested; may be null.
  const std::atomic<bool>* externalStop = nullptr;

  // Status (set by the job).
  std::atomic<bool> busy{false};
  std::atomic<bool> dataLoaded{false};

  // Results of the last save.
  std::atomic<bool> saveSucceeded{false};
  std::atomic<std::uint64_t> itemsWritten{0};
  std::atomic<std::uint64_t> itemsSkipped{0};   // not written: no writer, filtered out by no rule, no target folder
  std::atomic<std::uint64_t> itemsFailed{0};    // a writer failed
  std::atomic<std::uint64_t> itemsFiltered{0};  // left out by the split or compaction rules (not an error)
  std::atomic<std::uint64_t> foldersCreated{0};
  std::atomic<std::uint64_t> partsWritten{0};

  bool stopping() const {
    return stopRequested.load(std::memory_order_relaxed) || exitRequested.load(std::memory_order_relaxed) ||
           (externalStop && externalStop->load(std::memory_order_relaxed));
  }
  void resetResults() {
    saveSucceeded = false;
    itemsWritten = 0;
    itemsSkipped = 0;
    itemsFailed = 0;
    itemsFiltered = 0;
    foldersCreated = 0;
    partsWritten = 0;
  }
};

}  // namespace qm::convert
