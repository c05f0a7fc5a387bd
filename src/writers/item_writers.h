// One writer per item class: each turns a parsed item (store::ItemRecord)
// into the message a target store saves (mailstore::MessageData), with its
// embedded messages built inside their attachments.  A writer never throws:
// what went wrong is counted in the WriteSummary.
#pragma once

#include "mailstore/message_data.h"
#include "store/messaging/item_record.h"
#include "writers/writer_context.h"

namespace qm::writers {

mailstore::MessageData writeMail(const store::ItemRecord& record, const WriterContext& context, WriteSummary& summary);
mailstore::MessageData writeAppointment(const store::ItemRecord& record, const WriterContext& context,
                                        WriteSummary& summary);
mailstore::MessageData writeContact(const store::ItemRecord& record, const WriterContext& context,
                                    WriteSummary& summary);
mailstore::MessageData writeJournal(const store::ItemRecord& record, const WriterContext& context,
                                    WriteSummary& summary);
mailstore::MessageData writeStickyNote(const store::ItemRecord& record, const WriterContext& context,
                                       WriteSummary& summary);
mailstore::MessageData writeTask(const store::ItemRecord& record, const WriterContext& context, WriteSummary& summary);
mailstore::MessageData writeDistList(const store::ItemRecord& record, const WriterContext& context,
                                     WriteSummary& summary);

// The writer of the record's class; items of no known class are written as
// mail (their stored class is kept).
mailstore::MessageData writeItem(const store::ItemRecord& record, const WriterContext& context, WriteSummary& summary);

namespace detail {
// The writers at `depth` levels of embedding (0: an item of a folder).  Below
// the top level attachments are never compacted.
using Builder = mailstore::MessageData (*)(const store::ItemRecord&, const WriterContext&, WriteSummary&, int);
mailstore::MessageData buildMail(const store::ItemRecord&, const WriterContext&, WriteSummary&, int depth);
mailstore::MessageData buildAppointment(const store::ItemRecord&, const WriterContext&, WriteSummary&, int depth);
mailstore::MessageData buildContact(const store::ItemRecord&, const WriterContext&, WriteSummary&, int depth);
mailstore::MessageData buildJournal(const store::ItemRecord&, const WriterContext&, WriteSummary&, int depth);
mailstore::MessageData buildStickyNote(const store::ItemRecord&, const WriterContext&, WriteSummary&, int depth);
mailstore::MessageData buildTask(const store::ItemRecord&, const WriterContext&, WriteSummary&, int depth);
mailstore::MessageData buildDistList(const store::ItemRecord&, const WriterContext&, WriteSummary&, int depth);
Builder builderFor(store::ItemClassCode code);
}  // namespace detail

}  // namespace qm::writers
