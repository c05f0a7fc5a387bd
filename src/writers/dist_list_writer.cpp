// Distribution-list writer ([MS-OXOCNTC] 2.2.2): the members as stored, with
// their entry ids (one-off entries and wrapped entry ids of contacts), any
// number of them; the list's name.
#include "mailstore/prop_tags.h"
#include "store/messaging/pc_parser.h"
#include "writers/item_writers.h"
#include "writers/named_props.h"
#include "writers/writer_frame.h"

namespace qm::writers {

namespace detail {

mailstore::MessageData buildDistList(const store::ItemRecord& record, const WriterContext& context,
                                     WriteSummary& summary, int depth) {
  namespace tags = mailstore::tags;
  using mailstore::PropValue;
  mailstore::MessageData message;
  const std::string messageClass = messageClassIn(record, {"IPM.DistList"}, "IPM.DistList");
  guarded(summary, "message properties", [&] { putMessageProperties(record, messageClass, message, summary); });
  guarded(summary, "members", [&] {
    auto& bag = message.properties;
    // Stored one-off ids are used as they are. Only when there are none are they encoded from the
    // parsed members, with the default legacy code page.
    std::vector<Bytes> oneOffs = record.distListOneOffIds;
    if (oneOffs.empty() && record.distListMembers)
      for (const auto& m : *record.distListMembers)
        oneOffs.push_back(store::encodeOneOffEntryId(m, true, kDefaultLegacyCodePage));
    // A list that holds only one-off members names them in both lists.
    const std::vector<Bytes>& members = record.distListMemberIds.empty() ? oneOffs : record.distListMemberIds;
    // Member ids fall back to the one-offs, so a list with only one-off members puts both
    // properties with the same values.
    if (!members.empty()) bag.set(nameOf(lid::DistributionListMembers), PropValue::binaries(members));
    if (!oneOffs.empty()) bag.set(nameOf(lid::DistributionListOneOffMembers), PropValue::binaries(oneOffs));
    // The checksum is put only alongside stored member ids, so a list whose members came from
    // one-offs carries none.
    if (record.distListChecksum && !record.distListMemberIds.empty())
      bag.set(nameOf(lid::DistributionListChecksum), PropValue::int32(*record.distListChecksum));
    // The list's own name comes first, then the display name, then the subject. With no list name
    // and a display name "Team", "Team" is used for both properties.
    const std::string name = record.distListName  ? *record.distListName
                             : record.displayName ? *record.displayName
                                                  : summary.subject;
    if (!name.empty()) {
      bag.set(nameOf(lid::DistributionListName), PropValue::string(name));
      // A display name put by the message-property step is left as it is.
      if (!bag.find(tags::PidTagDisplayName.id)) bag.setString(tags::PidTagDisplayName, name);
    }
  });
  putBodies(record, message, summary);
  guarded(summary, "private marking", [&] { putPrivateBlock(record, message); });
  // No attachment roles are passed, so no attachment gets special treatment here.
  putAttachments(record, context, depth == 0, {}, message, summary, depth);
  return message;
}

}  // namespace detail

// The top-level entry point, at depth 0.
mailstore::MessageData writeDistList(const store::ItemRecord& record, const WriterContext& context,
                                     WriteSummary& summary) {
  return detail::buildDistList(record, context, summary, 0);
}

}  // namespace qm::writers
