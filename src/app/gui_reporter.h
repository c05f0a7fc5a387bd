// A job's reporter: every call the front door makes (and each listed item)
// becomes an event value, in order, and the events reach the UI thread in
// batches: after 50 ms or 1,000 events, before every question and at the
// end, so a store of 100,000 items keeps the window responsive.  Each listed
// item's event holds its list row and its preview::ListedRecord, built here
// on the job's thread from the item's record, so the UI thread only files
// them.  A save's item names and steps replace the ones before them in the
// batch: a window shows only the latest, and a batch stays small however fast
// items are written.  The addresses of the listed mails are collected for the
// split by address.
#pragma once

#include <chrono>
#include <functional>
#include <set>
#include <string>

#include "app/message_service.h"
#include "app/report_event.h"
#include "jobs/progress.h"
#include "jobs/store_session.h"

namespace qm::app {

class GuiReporter final : public jobs::JobSink, public jobs::Progress {
 public:
  static constexpr std::size_t kBatchEvents = 1000;
  static constexpr std::chrono::milliseconds kBatchTime{50};

  using Post = std::function<void(ReportBatch)>;
  using Ask = std::function<Answer(const UserMessage&)>;

  // `post` hands a batch on; `ask` shows a question and waits for its answer.
  GuiReporter(Post post, Ask ask);

  void setSourcePath(std::string path) { m_sourcePath = std::move(path); }

  // Sends what is left; call when the job's work has returned.
  void flush();
  // Shows a question once everything reported before it is on its way.
  Answer ask(const UserMessage& message);

  // Every address the listed mails named (sender, To), lower-cased.
  std::set<std::string> takeAddresses() { return std::move(m_addresses); }
  std::uint64_t batchesPosted() const { return m_batches; }

  // jobs::JobSink
  void treeRoot(std::optional<std::uint64_t> ipmSubtree) override;
  void folderFound(const jobs::ScanFolder& folder) override;
  void convertingFolder(const std::optional<std::string>& name) override;
  void selectFolder(std::uint64_t folderId) override;
  void clearScanList() override;
  void recordListed(const jobs::ItemRow& row, const store::ItemRecord& record) override;
  void logRow(const std::string& text) override;
  void message(const std::string& text) override;
  void partFinished(const std::filesystem::path& path, std::uint64_t size) override;
  void itemSaved(const jobs::SavedItem& item) override;

  // jobs::Progress
  void progress(std::uint64_t done, std::uint64_t total, jobs::Phase phase) override;

 private:
  void add(ReportEvent event);

  Post m_post;
  Ask m_ask;
  std::string m_sourcePath;
  ReportBatch m_batch;
  std::chrono::steady_clock::time_point m_lastPost = std::chrono::steady_clock::now();
  std::uint64_t m_batches = 0;
  std::set<std::string> m_addresses;
};

}  // namespace qm::app
