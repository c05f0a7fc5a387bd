#include "convert/pst_item_writer.h"

#include <exception>

#include "base/error.h"
#include "base/storage_fault.h"
#include "convert/pst_target.h"
#include "mailstore/pst/ndb_writer.h"
#include "mailstore/pst/pst_store.h"
#include "writers/item_writers.h"

namespace qm::convert {

namespace {

writers::WriterContext writerContextFor(const SaveRequest& options, const outputs::OutputDir& attachmentFolder) {
  writers::WriterContext context;
  context.compaction = options.compaction;
  context.attachmentFolder = attachmentFolder;
  // The store reads attachment data block by block as it writes it.
  context.attachmentSources = true;
  context.targetLeavesOutFailedSources = true;
  return context;
}

struct PreparedMessage final : PreparedItem {
  mailstore::MessageData message;
  writers::WriteSummary summary;
  // Its properties as a Unicode store takes them (an ANSI one converts its own).
  mutable mailstore::pst::MessageAhead ahead;
};

}  // namespace

std::unique_ptr<PreparedItem> PstItemWriter::prepare(const store::ItemRecord& record,
                                                     const SaveRequest& options) const {
  if (options.compaction != writers::Compaction::None) return nullptr;
  auto prepared = std::make_unique<PreparedMessage>();
  prepared->message = writers::writeItem(record, writerContextFor(options, {}), prepared->summary);
  if (options.layout != store::LayoutKind::Ansi)
    prepared->ahead = mailstore::pst::prepareMessage(prepared->message, &store::Layout::of(options.layout));
  return prepared;
}

WriteResult PstItemWriter::write(const WriteContext& context, const store::ItemRecord& record) {
  mailstore::pst::PstStore* store = context.target.pstStore();
  if (!store) return {WriteOutcome::Skipped, "not a PST target"};
  const auto* prepared = dynamic_cast<const PreparedMessage*>(context.prepared);
  writers::WriteSummary made;
  const writers::WriteSummary* summary = &made;
  try {
    if (prepared) {
      store->addMessage(pstFolderOf(context.folder), prepared->message, false, &prepared->ahead);
      summary = &prepared->summary;
    } else {
      const mailstore::MessageData message =
          writers::writeItem(record, writerContextFor(context.options, context.attachmentFolder), made);
      store->addMessage(pstFolderOf(context.folder), message);
    }
  } catch (const std::exception& e) {
    // The disk of the store or of the attachment folder refused (full, file
    // too large, failing): that ends the save.
    if (targetUnusable(e)) throw;
    // The store refused the message (size limit, a value it cannot hold):
    // the item is counted as failed and the walk goes on.
    return {WriteOutcome::Failed, e.what()};
  }
  m_stepsSkipped += static_cast<std::uint64_t>(summary->skipped);
  m_stepsFailed += static_cast<std::uint64_t>(summary->failed);
  return WriteOutcome::Written;
}

}  // namespace qm::convert
