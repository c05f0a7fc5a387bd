/*
 * Gives each progress phase its printed name and turns an item record into the row a list of items
 * shows. itemRowOf copies class, subject, names, times, size, flags and attachment counts from the
 * record and its envelope. It also gathers the sender and recipient texts that a search reads, and
 * uses searchableAddress to keep Exchange directory paths out of them.
 */
#include "convert/job_sink.h"

namespace qm::convert {

std::string_view phaseName(Phase phase) {
  switch (phase) {
    case Phase::Probe:
      return "probe";
    case Phase::Index:
      return "index";
    case Phase::Scan:
      return "scan";
    case Phase::Save:
      return "save";
  }
  // Reached only for a value outside the four enumerators, such as one cast from an integer.
  return "?";
}

namespace {

// An address a user would type: an Exchange one is a directory path
// ("/O=.../OU=EXCHANGE ADMINISTRATIVE GROUP/CN=..."), which every such
// address shares, so it is left out.
std::optional<std::string> searchableAddress(const store::OptText& type, const store::OptText& address) {
  if (!address || address->empty()) return std::nullopt;
  // The "EX" type and a leading '/' each drop the address, so a directory path is left out even
  // when its type is missing or spelled otherwise.
  if (type && (*type == "EX" || *type == "ex")) return std::nullopt;
  if (address->starts_with('/')) return std::nullopt;
  return address;
}

}  // namespace

ItemRow itemRowOf(const store::ItemRecord& r) {
  ItemRow row;
  // The caller still fills nodeId, folderId and inLostFound.
  row.readable = true;
  row.classCode = r.classCode;
  row.messageClass = r.messageClass.value_or("");
  if (r.envelope) {
    const auto& e = *r.envelope;
    if (e.subject) row.subject = e.subject->text;
    // value_or falls back only when a name is absent: a sender name that is present but empty
    // stays empty.
    row.from = e.senderName.value_or(e.sentRepresentingName.value_or(""));
    row.to = e.displayTo.value_or("");
    if (e.sentRepresentingName && !e.sentRepresentingName->empty()) row.senderTexts.push_back(*e.sentRepresentingName);
    if (const auto a = searchableAddress(e.senderAddressType, e.senderEmailAddress)) row.senderTexts.push_back(*a);
    if (const auto a = searchableAddress(e.sentRepresentingAddressType, e.sentRepresentingEmailAddress))
      row.senderTexts.push_back(*a);
    if (e.displayCc && !e.displayCc->empty()) row.recipientTexts.push_back(*e.displayCc);
    if (e.messageDeliveryTime) row.received = e.messageDeliveryTime->ticks;
    if (e.clientSubmitTime) row.sent = e.clientSubmitTime->ticks;
    row.size = e.messageSize;
    row.flags = e.messageFlags;
    row.importance = e.importance;
  }
  for (const store::RecipientEntry& recipient : r.recipients) {
    // Only To and Cc recipients feed the search; every other recipient type is skipped.
    if (recipient.recipientType != store::RecipientType::To && recipient.recipientType != store::RecipientType::Cc)
      continue;
    if (recipient.displayName && !recipient.displayName->empty()) row.recipientTexts.push_back(*recipient.displayName);
    if (recipient.smtpAddress && !recipient.smtpAddress->empty()) row.recipientTexts.push_back(*recipient.smtpAddress);
    if (const auto a = searchableAddress(recipient.addressType, recipient.emailAddress))
      row.recipientTexts.push_back(*a);
  }
  row.attachments = r.attachments.size();
  row.embedded = r.embeddedCount();
  return row;
}

}  // namespace qm::convert
