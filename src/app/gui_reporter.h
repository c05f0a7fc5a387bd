// The engine's reporter inside a job: every call becomes an event value, in
// the engine's order, and the events reach the UI thread in batches (after
// 50 ms or 1,000 events, before every question and at the end), so a store
// of 100,000 items keeps the window responsive.  Listed items become rows
// (through a RowBuilder) and their addresses are collected for the split
// dialog.
#pragma once

#include <chrono>
#include <functional>
#include <set>
#include <string>

#include "app/report_event.h"
#include "convert/reporter.h"
#include "preview/item_row.h"
#include "store/scan_sink.h"

namespace qm::convert {
class ConversionEngine;
}

namespace qm::app {

class GuiReporter final : public convert::Reporter, public convert::PreviewSink, public store::ScanSink {
 public:
  static constexpr std::size_t kBatchEvents = 1000;
  static constexpr std::chrono::milliseconds kBatchTime{50};

  using Post = std::function<void(ReportBatch)>;
  using Ask = std::function<convert::Answer(const convert::UserMessage&)>;

  // `post` hands a batch on; `ask` shows a question and waits for its answer;
  // `cancelled` is the job's stop flag (for index builders).
  GuiReporter(Post post, Ask ask, std::function<bool()> cancelled = {});

  // The engine whose special folders the tree root names.
  void setEngine(const convert::ConversionEngine* engine) { m_engine = engine; }
  void setRowBuilder(const preview::RowBuilder* builder) { m_rows = builder ? builder : &m_defaultRows; }
  // Preview jobs report their one record and nothing else.
  void setPreviewOnly(bool previewOnly) { m_previewOnly = previewOnly; }

  // Sends what is left; call when the engine has returned.
  void flush();
  // Every address the listed mails named (sender, To), lower-cased.
  std::set<std::string> takeAddresses() { return std::move(m_addresses); }
  std::uint64_t batchesPosted() const { return m_batches; }

  // convert::Reporter
  void treeRootCreated(const std::string& sourcePath) override;
  void folderFound(const convert::FolderReport& folder) override;
  void convertingFolder(const std::optional<std::string>& folderName) override;
  void selectFolder(std::uint64_t folderId) override;
  void clearScanList() override;
  void scanFinished() override;
  void itemSaved(const convert::ItemSavedReport& item) override;
  void statusText(const std::string& text) override;
  void logRow(const std::string& text) override;
  void partFinished(const std::string& path, std::uint64_t size) override;
  void saveFinished() override;
  convert::Answer ask(const convert::UserMessage& message) override;

  // convert::PreviewSink
  void listItem(const convert::ListedItem& item, const store::ItemRecord& record) override;

  // store::ScanSink
  void status(std::string_view text) override;
  void note(std::string_view text) override;
  void mainProgress(int percent) override;
  void phaseProgress(int percent) override;
  void message(std::string_view text, store::MessageKind kind) override;
  bool cancelled() const override { return m_cancelled && m_cancelled(); }

 private:
  void add(ReportEvent event);

  Post m_post;
  Ask m_ask;
  std::function<bool()> m_cancelled;
  const convert::ConversionEngine* m_engine = nullptr;
  preview::RowBuilder m_defaultRows;
  const preview::RowBuilder* m_rows = &m_defaultRows;
  bool m_previewOnly = false;
  ReportBatch m_batch;
  std::chrono::steady_clock::time_point m_lastPost = std::chrono::steady_clock::now();
  std::uint64_t m_batches = 0;
  std::optional<std::optional<std::string>> m_lastConverting;  // drops repeated converting-folder calls
  std::set<std::string> m_addresses;
  int m_lastMain = -1, m_lastPhase = -1;
};

}  // namespace qm::app
