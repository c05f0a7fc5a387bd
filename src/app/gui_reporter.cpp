#include "app/gui_reporter.h"

#include "app/message_service.h"
#include "app/services.h"
#include "convert/conversion_engine.h"

namespace qm::app {

GuiReporter::GuiReporter(Post post, Ask ask, std::function<bool()> cancelled)
    : m_post(std::move(post)), m_ask(std::move(ask)), m_cancelled(std::move(cancelled)) {
  m_batch.reserve(kBatchEvents);
}

void GuiReporter::add(ReportEvent event) {
  m_batch.push_back(std::move(event));
  if (m_batch.size() >= kBatchEvents) {
    flush();
    return;
  }
  if (std::chrono::steady_clock::now() - m_lastPost >= kBatchTime) flush();
}

void GuiReporter::flush() {
  m_lastPost = std::chrono::steady_clock::now();
  if (m_batch.empty()) return;
  ReportBatch out;
  out.reserve(kBatchEvents);
  out.swap(m_batch);
  ++m_batches;
  m_post(std::move(out));
}

void GuiReporter::treeRootCreated(const std::string& sourcePath) {
  if (m_previewOnly) return;
  m_lastConverting.reset();
  add(event::TreeRoot{sourcePath, m_engine ? m_engine->specialFolders().ipmSubtree : std::nullopt});
}

void GuiReporter::folderFound(const convert::FolderReport& folder) {
  if (!m_previewOnly) add(event::FolderFound{folder});
}

void GuiReporter::convertingFolder(const std::optional<std::string>& folderName) {
  if (m_previewOnly || (m_lastConverting && *m_lastConverting == folderName)) return;
  m_lastConverting = folderName;
  add(event::ConvertingFolder{folderName});
}

void GuiReporter::selectFolder(std::uint64_t folderId) {
  if (!m_previewOnly) add(event::SelectFolder{folderId});
}

void GuiReporter::clearScanList() {
  if (!m_previewOnly) add(event::ClearScanList{});
}

void GuiReporter::scanFinished() {
  if (!m_previewOnly) add(event::ScanFinished{});
}

void GuiReporter::itemSaved(const convert::ItemSavedReport& item) {
  if (!m_previewOnly) add(event::ItemSaved{item});
}

void GuiReporter::statusText(const std::string& text) {
  if (!m_previewOnly) add(event::StatusText{text});
}

void GuiReporter::logRow(const std::string& text) {
  if (!m_previewOnly) add(event::LogRow{text});
}

void GuiReporter::partFinished(const std::string& path, std::uint64_t size) { add(event::PartFinished{path, size}); }

void GuiReporter::saveFinished() { add(event::SaveFinished{}); }

convert::Answer GuiReporter::ask(const convert::UserMessage& message) {
  // Everything reported before the question is on screen when it shows.
  flush();
  return m_ask ? m_ask(message) : declinedAnswer(message.buttons);
}

void GuiReporter::listItem(const convert::ListedItem& item, const store::ItemRecord& record) {
  preview::ItemRow row = m_rows->build(item, record);
  if (!m_previewOnly && record.classCode == store::ItemClassCode::Mail) {
    collectAddresses(row.sender, m_addresses);
    collectAddresses(row.to, m_addresses);
  }
  add(event::ItemListed{std::move(row)});
}

void GuiReporter::status(std::string_view text) { add(event::BuildProgress{-1, -1, std::string(text), std::nullopt}); }

void GuiReporter::note(std::string_view text) { add(event::BuildProgress{-1, -1, std::nullopt, std::string(text)}); }

void GuiReporter::mainProgress(int percent) {
  if (percent == m_lastMain) return;
  m_lastMain = percent;
  add(event::BuildProgress{percent, -1, std::nullopt, std::nullopt});
}

void GuiReporter::phaseProgress(int percent) {
  if (percent == m_lastPhase) return;
  m_lastPhase = percent;
  add(event::BuildProgress{-1, percent, std::nullopt, std::nullopt});
}

void GuiReporter::message(std::string_view text, store::MessageKind kind) {
  add(event::BuildMessage{std::string(text), static_cast<int>(kind)});
}

}  // namespace qm::app
