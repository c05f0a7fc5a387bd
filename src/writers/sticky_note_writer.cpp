// StickyNote writer: the class's properties come from the map of named_props.cpp;
// the frame adds the envelope, bodies, recipients and attachments.
#include "writers/item_writers.h"
#include "writers/writer_frame.h"

namespace qm::writers {

namespace detail {

mailstore::MessageData buildStickyNote(const store::ItemRecord& record, const WriterContext& context,
                                       WriteSummary& summary, int depth) {
  return buildFramedItem(record, context, summary, depth, {"IPM.StickyNote"}, "IPM.StickyNote");
}

}  // namespace detail

mailstore::MessageData writeStickyNote(const store::ItemRecord& record, const WriterContext& context,
                                       WriteSummary& summary) {
  return detail::buildStickyNote(record, context, summary, 0);
}

}  // namespace qm::writers
