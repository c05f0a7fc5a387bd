// Appointment writer ([MS-OXOCAL]): the calendar properties of the map, the
// recurrence blob with its time-zone properties, attendees from the
// recipient table, exceptions as the embedded messages of the series.
#include "mailstore/prop_tags.h"
#include "writers/item_writers.h"
#include "writers/named_props.h"
#include "writers/writer_frame.h"

namespace qm::writers {

namespace {

std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// Attendees named only by the display text ("Ann; Bob <bob@x.org>"): one To
// recipient each, used only when the recipient table is empty.
void putDisplayAttendees(const store::ItemRecord& record, mailstore::MessageData& message, WriteSummary& summary) {
  if (!record.envelope || !record.envelope->displayTo) return;
  namespace tags = mailstore::tags;
  const std::string& text = *record.envelope->displayTo;
  std::size_t at = 0;
  while (at <= text.size()) {
    const auto end = std::min(text.find(';', at), text.size());
    const std::string name = trim(std::string_view(text).substr(at, end - at));
    at = end + 1;
    if (name.empty()) continue;
    mailstore::PropertyBag row;
    row.setInt32(tags::PidTagRecipientType, tags::kRecipientTo);
    row.setString(tags::PidTagDisplayName, name);
    if (name.find('@') != std::string::npos) {
      const auto lt = name.find('<');
      const auto gt = name.find('>', lt == std::string::npos ? 0 : lt);
      const std::string address =
          lt != std::string::npos && gt != std::string::npos ? name.substr(lt + 1, gt - lt - 1) : name;
      row.setString(tags::PidTagAddressType, "SMTP");
      row.setString(tags::PidTagEmailAddress, address);
    }
    message.recipients.push_back(std::move(row));
    ++summary.recipients;
  }
}

}  // namespace

namespace detail {

mailstore::MessageData buildAppointment(const store::ItemRecord& record, const WriterContext& context,
                                        WriteSummary& summary, int depth) {
  mailstore::MessageData message;
  const std::string messageClass = messageClassIn(
      record, {"IPM.Appointment", "IPM.Schedule.Meeting", "IPM.OLE.CLASS.{00061055-0000-0000-C000-000000000046}"},
      "IPM.Appointment");
  guarded(summary, "message properties", [&] { putMessageProperties(record, messageClass, message, summary); });
  putBodies(record, message, summary);
  putRecipients(record, message, summary);
  if (message.recipients.empty()) guarded(summary, "attendees", [&] { putDisplayAttendees(record, message, summary); });
  guarded(summary, "private marking", [&] { putPrivateBlock(record, message); });
  putAttachments(record, context, depth == 0, {}, message, summary, depth);
  return message;
}

}  // namespace detail

mailstore::MessageData writeAppointment(const store::ItemRecord& record, const WriterContext& context,
                                        WriteSummary& summary) {
  return detail::buildAppointment(record, context, summary, 0);
}

}  // namespace qm::writers
