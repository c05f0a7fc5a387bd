// Contact writer ([MS-OXOCNTC]): the contact properties of the map, the
// display name, and the picture attached once as the contact photo.
#include "mailstore/prop_tags.h"
#include "writers/item_writers.h"
#include "writers/named_props.h"
#include "writers/writer_frame.h"

namespace qm::writers {

namespace {

// The length check comes first, so "contactpicture.jpeg" fails it. Only ASCII A-Z is folded, so
// "ContactPicture.JPG" matches. An absent name never matches.
bool isPictureName(const store::OptText& name) {
  if (!name || name->size() != 18) return false;
  static constexpr std::string_view kName = "contactpicture.jpg";
  for (std::size_t i = 0; i < kName.size(); ++i) {
    char c = (*name)[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != kName[i]) return false;
  }
  return true;
}

// The attachment marked as the photo, else the first one named as Outlook
// names it; -1 when none.
int photoIndex(const store::ItemRecord& record) {
  // An explicit photo flag wins over any file name. Embedded messages are never taken as the photo
  // in either pass.
  for (std::size_t i = 0; i < record.attachments.size(); ++i)
    if (!record.attachments[i].embedded && record.attachments[i].contactPhoto.value_or(false))
      return static_cast<int>(i);
  // A name match in any one of the three name fields is enough, and the lowest index wins.
  for (std::size_t i = 0; i < record.attachments.size(); ++i) {
    const auto& a = record.attachments[i];
    if (!a.embedded && (isPictureName(a.longFilename) || isPictureName(a.filename) || isPictureName(a.displayName)))
      return static_cast<int>(i);
  }
  return -1;
}

// Joins given, middle and surname in that order, with single spaces, skipping absent or empty
// parts: "Ann", no middle name and "Lee" give "Ann Lee".
std::string joinNames(const store::ContactInfo& c) {
  std::string out;
  for (const auto* part : {&c.givenName, &c.middleName, &c.surname})
    if (*part && !(*part)->empty()) out += (out.empty() ? "" : " ") + **part;
  return out;
}

}  // namespace

namespace detail {

mailstore::MessageData buildContact(const store::ItemRecord& record, const WriterContext& context,
                                    WriteSummary& summary, int depth) {
  namespace tags = mailstore::tags;
  mailstore::MessageData message;
  const std::string messageClass = messageClassIn(record, {"IPM.Contact"}, "IPM.Contact");
  guarded(summary, "message properties", [&] { putMessageProperties(record, messageClass, message, summary); });
  // The contact-list walk runs only when the record carries contact data.
  if (record.contact)
    guarded(summary, "contact list", [&] { putFields(record, store::WriteStep::ContactList, message.properties); });
  guarded(summary, "display name", [&] {
    // A display name already put by the earlier walks is kept. Otherwise the summary's subject is
    // used, then the joined name parts, and nothing is put when both are empty.
    if (message.properties.find(tags::PidTagDisplayName.id)) return;
    std::string name = summary.subject;
    if (name.empty() && record.contact) name = joinNames(*record.contact);
    if (!name.empty()) message.properties.setString(tags::PidTagDisplayName, name);
  });
  putBodies(record, message, summary);
  putRecipients(record, message, summary);
  guarded(summary, "private marking", [&] { putPrivateBlock(record, message); });
  AttachmentRoles roles;
  roles.contactPhoto = photoIndex(record);
  // When attachments are removed no photo role is passed on, so HasPicture below is not set
  // either.
  if (context.compaction == Compaction::RemoveAttachments) roles.contactPhoto = -1;
  putAttachments(record, context, depth == 0, roles, message, summary, depth);
  // Runs after the attachments, and only when a photo index remains.
  if (roles.contactPhoto >= 0) message.properties.set(nameOf(lid::HasPicture), mailstore::PropValue::boolean(true));
  return message;
}

}  // namespace detail

// The top-level entry point: depth 0 lets attachments be compacted.
mailstore::MessageData writeContact(const store::ItemRecord& record, const WriterContext& context,
                                    WriteSummary& summary) {
  return detail::buildContact(record, context, summary, 0);
}

}  // namespace qm::writers
