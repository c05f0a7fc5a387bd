#include "app/gui_reporter.h"

#include "app/services.h"
#include "preview/loaders.h"

namespace qm::app {

GuiReporter::GuiReporter(Post post, Ask ask) : m_post(std::move(post)), m_ask(std::move(ask)) {
  m_batch.reserve(kBatchEvents);
}

void GuiReporter::add(ReportEvent event) {
  m_batch.push_back(std::move(event));
  if (m_batch.size() >= kBatchEvents || std::chrono::steady_clock::now() - m_lastPost >= kBatchTime) flush();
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

Answer GuiReporter::ask(const UserMessage& message) {
  // Everything reported before the question is on screen when it shows.
  flush();
  return m_ask ? m_ask(message) : declinedAnswer(message.buttons);
}

void GuiReporter::treeRoot(std::optional<std::uint64_t> ipmSubtree) { add(event::TreeRoot{m_sourcePath, ipmSubtree}); }

void GuiReporter::folderFound(const jobs::ScanFolder& folder) { add(event::FolderFound{folder}); }

void GuiReporter::convertingFolder(const std::optional<std::string>& name) { add(event::ConvertingFolder{name}); }

void GuiReporter::selectFolder(std::uint64_t folderId) { add(event::SelectFolder{folderId}); }

void GuiReporter::clearScanList() { add(event::ClearScanList{}); }

void GuiReporter::recordListed(const jobs::ItemRow& row, const store::ItemRecord& record) {
  if (row.classCode == store::ItemClassCode::Mail) {
    collectAddresses(row.from, m_addresses);
    collectAddresses(row.to, m_addresses);
  }
  // The rows of the batches are these same rows: the events are built here.
  add(event::ItemListed{row, preview::listRecord({row.nodeId, row.folderId, row.inLostFound}, record)});
}

void GuiReporter::logRow(const std::string& text) { add(event::LogRow{text}); }

void GuiReporter::message(const std::string& text) { add(event::Notice{text}); }

void GuiReporter::partFinished(const std::filesystem::path& path, std::uint64_t size) {
  add(event::PartFinished{path.string(), size});
}

void GuiReporter::itemSaved(const jobs::SavedItem& item) {
  // The tail of the batch is the last item and its step when nothing else
  // came between: the new item takes the old one's place.
  const std::size_t n = m_batch.size();
  for (std::size_t back = 1; back <= 2 && back <= n; ++back) {
    ReportEvent& e = m_batch[n - back];
    if (auto* saved = std::get_if<event::ItemSaved>(&e)) {
      saved->item = item;
      if (std::chrono::steady_clock::now() - m_lastPost >= kBatchTime) flush();
      return;
    }
    const auto* step = std::get_if<event::ProgressStep>(&e);
    if (!step || step->phase != jobs::Phase::Save) break;
  }
  add(event::ItemSaved{item});
}

void GuiReporter::progress(std::uint64_t done, std::uint64_t total, jobs::Phase phase) {
  // Steps of one phase in a row replace each other: the bar shows the last.
  if (!m_batch.empty())
    if (auto* last = std::get_if<event::ProgressStep>(&m_batch.back()); last && last->phase == phase) {
      *last = {done, total, phase};
      if (std::chrono::steady_clock::now() - m_lastPost >= kBatchTime) flush();
      return;
    }
  add(event::ProgressStep{done, total, phase});
}

}  // namespace qm::app
