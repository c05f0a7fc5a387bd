#include "convert/pst_item_writer.h"

#include <exception>

#include "base/storage_fault.h"
#include "mailstore/pst/pst_store.h"
#include "mailstore/pst/ndb_writer.h"
#include "writers/item_writers.h"

namespace qm::convert {

WriteResult PstItemWriter::write(const WriteContext& context, const store::ItemRecord& record) {
  mailstore::pst::PstStore* store = context.target.pstStore();
  if (!store) return {WriteOutcome::Skipped, "not a PST target"};
  writers::WriterContext writerContext;
  writerContext.compaction = context.options.compact;
  writerContext.attachmentFolder = context.attachmentFolder;
  // The store reads attachment data block by block as it writes it.
  writerContext.attachmentSources = true;
  writerContext.targetLeavesOutFailedSources = true;
  writers::WriteSummary summary;
  try {
    const mailstore::MessageData message = writers::writeItem(record, writerContext, summary);
    store->addMessage({context.folder}, message);
  } catch (const mailstore::pst::PstIoError& e) {
    // The disk refused (full, file too large, failing): that ends the save.
    if (isStorageFault(e.code())) throw;
    return {WriteOutcome::Failed, e.what()};
  } catch (const std::exception& e) {
    // The store refused the message (size limit, a value it cannot hold):
    // the item is counted as failed and the walk goes on.
    return {WriteOutcome::Failed, e.what()};
  }
  stepsSkipped_ += static_cast<std::uint64_t>(summary.skipped);
  stepsFailed_ += static_cast<std::uint64_t>(summary.failed);
  return WriteOutcome::Written;
}

}  // namespace qm::convert
