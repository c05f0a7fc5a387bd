// Mail writer: a mail item (and any item of a class without a writer of its
// own) with its envelope, bodies, recipients, attachments and embedded
// messages.
#include "writers/item_writers.h"
#include "writers/writer_frame.h"

namespace qm::writers {

namespace detail {

mailstore::MessageData buildMail(const store::ItemRecord& record, const WriterContext& context, WriteSummary& summary,
                                 int depth) {
  // Every stored class is kept (reports, recalls, posts, custom forms).
  return buildFramedItem(record, context, summary, depth, {""}, "IPM.Note");
}

Builder builderFor(store::ItemClassCode code) {
  using C = store::ItemClassCode;
  switch (code) {
    case C::Appointment:
      return buildAppointment;
    case C::Contact:
      return buildContact;
    case C::Journal:
      return buildJournal;
    case C::StickyNote:
      return buildStickyNote;
    case C::Task:
      return buildTask;
    case C::DistList:
      return buildDistList;
    default:
      return buildMail;
  }
}

}  // namespace detail

mailstore::MessageData writeMail(const store::ItemRecord& record, const WriterContext& context, WriteSummary& summary) {
  return detail::buildMail(record, context, summary, 0);
}

mailstore::MessageData writeItem(const store::ItemRecord& record, const WriterContext& context, WriteSummary& summary) {
  return detail::builderFor(record.classCode)(record, context, summary, 0);
}

}  // namespace qm::writers
