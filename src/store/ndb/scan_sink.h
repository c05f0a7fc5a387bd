// How an index builder reports while it runs: two progress bars, a status text
// and a note text (the select-mailbox dialog's controls), message boxes, and a
// cooperative cancel flag.  Every method has a do-nothing default.
#pragma once

#include <atomic>
#include <string_view>

namespace qm::store {

// Status texts of the select-mailbox dialog while a store is opened.
inline constexpr std::string_view kStatusScanning = "Scanning File (It may take some time to scan a file)";
inline constexpr std::string_view kStatusCollecting = "Collecting Mailbox Objects...";
// Shown when the layout probe was stopped by the user.
inline constexpr std::string_view kStatusIdle = "Status :";

enum class MessageKind { Information = 1, Question = 2, Warning = 3, Error = 4 };

class ScanSink {
 public:
  virtual ~ScanSink() = default;
  virtual void status(std::string_view /*text*/) {}
  virtual void note(std::string_view /*text*/) {}
  // Percentages 0..100 of the whole build and of the current phase.
  virtual void mainProgress(int /*percent*/) {}
  virtual void phaseProgress(int /*percent*/) {}
  // A message box for the user; the builder goes on (or stops) by itself.
  virtual void message(std::string_view /*text*/, MessageKind /*kind*/) {}
  // Polled between pages and entries; true stops the build (TraverseCancel).
  virtual bool cancelled() const { return false; }
};

// A sink that only carries a cancel flag owned by someone else.
class CancelFlagSink : public ScanSink {
 public:
  explicit CancelFlagSink(const std::atomic<bool>& flag) : m_flag(flag) {}
  bool cancelled() const override { return m_flag.load(std::memory_order_relaxed); }

 private:
  const std::atomic<bool>& m_flag;
};

}  // namespace qm::store
