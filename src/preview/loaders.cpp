/*
 * Turns an item record into what list views and preview panes show: a ListedRecord with per-class
 * details and a text summary, or an ItemPreview for the reading pane. listRecord and itemPreviewOf
 * both switch on the class code. Appointments, contacts and distribution lists, journals, tasks
 * and sticky notes go to their own builders, and everything else takes the mail path. Builders
 * append " Label : value\r\n" lines to a summary string passed by reference while filling their
 * entries, so lines appear in the order each builder writes them. Bodies and attachments come from
 * previewBodyOf, bodyTextOf and previewAttachmentsOf.
 */
#include "preview/loaders.h"

#include <algorithm>
#include <cstdio>

#include "preview/local_time.h"

namespace qm::preview {

namespace {

using store::ItemClassCode;
using store::ItemRecord;
using store::RecipientType;

// An empty string counts as absent here, while some callers test only whether the optional holds a
// value.
bool present(const store::OptText& text) { return text && !text->empty(); }

// Each line is a space, the label, " : ", the value and CRLF; label "Location" and value "Room 1"
// give " Location : Room 1\r\n".
void addLine(std::string& summary, std::string_view label, std::string_view value) {
  summary += ' ';
  summary += label;
  summary += " : ";
  summary += value;
  summary += "\r\n";
}

void addDateLine(std::string& summary, std::string_view label, const std::optional<FileTime>& time) {
  // Writes nothing unless shownTime gives a value for the time.
  if (!shownTime(time)) return;
  addLine(summary, label, formatLongDate(*time));
}

std::string subjectText(const ItemRecord& record) {
  if (record.envelope && record.envelope->subject) return record.envelope->subject->text;
  return {};
}

// A recipient as the lists name it: its display name, else its address.
std::string recipientText(const store::RecipientEntry& r) {
  // A display name wins over the stored address, and that wins over the SMTP address; a recipient
  // with none of them gives an empty string.
  if (present(r.displayName)) return *r.displayName;
  if (present(r.emailAddress)) return *r.emailAddress;
  if (present(r.smtpAddress)) return *r.smtpAddress;
  return {};
}

// Recipients of one type are joined with ';' and no spaces, and recipients that give empty text
// are skipped, so names A and B give "A;B".
std::string joinRecipients(const ItemRecord& record, RecipientType type) {
  std::string joined;
  for (const auto& r : record.recipients) {
    if (r.recipientType != type) continue;
    const std::string text = recipientText(r);
    if (text.empty()) continue;
    if (!joined.empty()) joined += ';';
    joined += text;
  }
  return joined;
}

std::string toText(const ItemRecord& record) {
  // Once any To recipient is complete, the recipient rows are used. Otherwise the first non-empty
  // of the display-To line and the two received-by addresses is used. The envelope must be
  // present, which mailRowOf checks before calling.
  if (record.hasCompleteRecipient(RecipientType::To)) return joinRecipients(record, RecipientType::To);
  const store::MessageEnvelope& e = *record.envelope;
  for (const store::OptText* t : {&e.displayTo, &e.receivedRepresentingEmailAddress, &e.receivedByEmailAddress})
    if (present(*t)) return **t;
  return {};
}

std::string ccText(const ItemRecord& record) {
  if (record.hasCompleteRecipient(RecipientType::Cc)) return joinRecipients(record, RecipientType::Cc);
  // The display-Cc line is returned whenever it is set, even when it is empty.
  return record.envelope && record.envelope->displayCc ? *record.envelope->displayCc : std::string();
}

std::string fromText(const store::MessageEnvelope& e) {
  // The sent-representing name comes before the sender name, the opposite order from
  // RowBuilder::build.
  if (present(e.sentRepresentingName)) return *e.sentRepresentingName;
  if (present(e.senderName)) return *e.senderName;
  return {};
}

// --- Contacts ---------------------------------------------------------------

using ContactField = const store::OptText store::ContactInfo::*;

// One line of a contact's summary and card. A null field reads the item's display name, and a
// non-empty cardForm replaces "Label : " in the card line only.
struct ContactLine {
  std::string_view label;
  ContactField field;         // nullptr: the item's display name
  std::string_view cardForm;  // "" for "Label : %s"
};

// The summary and card lines of a contact, in the order they are shown.
constexpr ContactLine kContactLines[] = {
    {"Fullname", nullptr, ""},
    {"Display As1", &store::ContactInfo::email1DisplayName, ""},
    {"Address1", &store::ContactInfo::emailAddress, ""},
    {"Address2", &store::ContactInfo::email2EmailAddress, ""},
    {"Address3", &store::ContactInfo::email3EmailAddress, ""},
    {"Company Name", &store::ContactInfo::companyName, ""},
    {"Account Name", &store::ContactInfo::account, ""},
    {"Assistant's Name", &store::ContactInfo::assistant, ""},
    {"Assistant Phone", &store::ContactInfo::assistantTelephoneNumber, ""},
    {"Billing Information", &store::ContactInfo::billing, ""},
    {"Business Address", &store::ContactInfo::workAddress, ""},
    {"Business Address City", &store::ContactInfo::businessCity, ""},
    {"Business Country", &store::ContactInfo::businessCountry, ""},
    {"Business Fax", &store::ContactInfo::businessFaxNumber, ""},
    {"Primary Fax", &store::ContactInfo::primaryFaxNumber, ""},
    {"Business Home Page", &store::ContactInfo::businessHomePage, ""},
    {"Business Phone", &store::ContactInfo::businessTelephoneNumber, ""},
    {"Business Phone2", &store::ContactInfo::business2TelephoneNumber, ""},
    {"Business Address PO Box", &store::ContactInfo::postOfficeBox, ""},
    {"Business Address Postal Code", &store::ContactInfo::postalCode, ""},
    {"Business Address State", &store::ContactInfo::stateOrProvince, ""},
    {"Business Address Street", &store::ContactInfo::streetAddress, ""},
    {"Car Phone", &store::ContactInfo::carTelephoneNumber, ""},
    {"Company Main Phone", &store::ContactInfo::companyMainTelephoneNumber, ""},
    {"Computer Network Name", &store::ContactInfo::computerNetworkName, ""},
    {"Customer ID", &store::ContactInfo::customerId, "Customer ID  : "},
    {"TTY/TDD Phone", &store::ContactInfo::ttyTddPhoneNumber, "TTY/TDD Phone  : "},
    {"Postal Address", &store::ContactInfo::postalAddress, ""},
    {"Department", &store::ContactInfo::departmentName, ""},
    {"FTP Site", &store::ContactInfo::ftpSite, ""},
    {"File As", &store::ContactInfo::fileUnder, ""},
    {"Government ID", &store::ContactInfo::governmentIdNumber, ""},
    {"Hobbies", &store::ContactInfo::hobbies, ""},
    {"Home Address", &store::ContactInfo::homeAddress, ""},
    {"Home Address City", &store::ContactInfo::homeAddressCity, ""},
    {"Home Address Country", &store::ContactInfo::homeAddressCountry, ""},
    {"Home Fax", &store::ContactInfo::homeFaxNumber, ""},
    {"Home Phone", &store::ContactInfo::homeTelephoneNumber, ""},
    {"Home Phone 2", &store::ContactInfo::home2TelephoneNumber, ""},
    {"Home Address PO Box", &store::ContactInfo::homeAddressPostOfficeBox, ""},
    {"Home Address Postal Code", &store::ContactInfo::homeAddressPostalCode, "Home Address Postal Code  : "},
    {"Home Address State", &store::ContactInfo::homeAddressStateOrProvince, ""},
    {"Home Address Street", &store::ContactInfo::homeAddressStreet, ""},
    {"IM Address", &store::ContactInfo::instantMessagingAddress, "IM Address  : "},
    {"Doc Company Name", &store::ContactInfo::namedProp80A1, ""},
    {"Callback", &store::ContactInfo::callbackTelephoneNumber, ""},
    {"Initials", &store::ContactInfo::initials, "Initials: "},
    {"ISDN", &store::ContactInfo::isdnNumber, ""},
    {"Job Title", &store::ContactInfo::title, "Job Title: "},
    {"Language", &store::ContactInfo::language, "Language: "},
    {"Location", &store::ContactInfo::location, ""},
    {"Manager's Name", &store::ContactInfo::managerName, ""},
    {"Mileage", &store::ContactInfo::mileage, ""},
    {"Mobile Phone", &store::ContactInfo::mobileTelephoneNumber, ""},
    {"Office Location", &store::ContactInfo::officeLocation, ""},
    {"Organizational ID Number", &store::ContactInfo::organizationalIdNumber, ""},
    {"Other Address", &store::ContactInfo::otherAddress, ""},
    {"Other Address City", &store::ContactInfo::otherAddressCity, ""},
    {"Other Address Country", &store::ContactInfo::otherAddressCountry, ""},
    {"Other Phone", &store::ContactInfo::otherTelephoneNumber, ""},
    {"Other Address PO Box", &store::ContactInfo::otherAddressPostOfficeBox, ""},
    {"Other Address Postal Code", &store::ContactInfo::otherAddressPostalCode, ""},
    {"Other Address State", &store::ContactInfo::otherAddressStateOrProvince, ""},
    {"Other Address Street", &store::ContactInfo::otherAddressStreet, ""},
    {"Pager", &store::ContactInfo::pagerTelephoneNumber, ""},
    {"Personal Home Page", &store::ContactInfo::personalHomePage, ""},
    {"Primary Phone", &store::ContactInfo::primaryTelephoneNumber, ""},
    {"Profession", &store::ContactInfo::profession, ""},
    {"Radio Phone", &store::ContactInfo::radioTelephoneNumber, ""},
    {"Referred By", &store::ContactInfo::referredByName, ""},
    {"Reminder Topic", &store::ContactInfo::flagRequest, ""},
    {"Spouse/Partner", &store::ContactInfo::spouseName, ""},
    {"Telex", &store::ContactInfo::telexNumber, ""},
    {"Internet Free/Busy Address", &store::ContactInfo::freeBusyLocation, ""},
    {"Address1 Transport", &store::ContactInfo::email1AddressType, ""},
    {"Address2 Transport", &store::ContactInfo::email2AddressType, ""},
    {"Address3 Transport", &store::ContactInfo::email3AddressType, ""},
    {"Work Address Postal Code", &store::ContactInfo::workAddressPostalCode, ""},
    {"E-mail2 Display As", &store::ContactInfo::email2DisplayName, ""},
    {"E-mail3 Display As", &store::ContactInfo::email3DisplayName, ""},
    {"Work Address Country", &store::ContactInfo::workAddressCountry, ""},
};

// Card lines stop at ContactCard::kMaxLines and later ones are dropped, while the summary keeps
// every line.
void addCardLine(ContactCard& card, std::string line) {
  if (card.lines.size() < ContactCard::kMaxLines) card.lines.push_back(std::move(line));
}

// The list's name is its subject, and it becomes both the summary heading and the card title.
ContactCard distListCard(const ItemRecord& record, std::string& summary) {
  ContactCard card;
  card.distList = true;
  const std::string name = subjectText(record);
  if (!name.empty()) {
    summary += " Distribution List Name : " + name + "\r\n\r\n";
    card.title = name;
  }
  if (record.distListMembers) {
    for (const store::DistListMember& m : *record.distListMembers) {
      if (!m.displayName.empty()) summary += "  Name : " + m.displayName + "\r\n";
      if (!m.emailAddress.empty()) summary += "  Email Address : " + m.emailAddress + "\r\n";
      if (!m.addressType.empty()) summary += "  Method : " + m.addressType + "\r\n";
      // A member reaches the card only with both a name and an address, as "Name : address".
      if (!m.displayName.empty() && !m.emailAddress.empty()) addCardLine(card, m.displayName + " : " + m.emailAddress);
    }
  }
  return card;
}

// --- Other classes ------------------------------------------------------------

std::int32_t clampedStatus(const store::OptInt& status) {
  // A missing status gives 0, and larger values are capped at 4.
  if (!status) return 0;
  return std::min(*status, 4);
}

// This only forwards to bodyTextOf, so the plain body comes first and an RTF or HTML body is used
// only without one.
std::string plainOrRtfText(const ItemRecord& record) { return bodyTextOf(record); }

CalendarEntry calendarEntryOf(const ItemRecord& record, std::string& summary) {
  CalendarEntry entry;
  entry.subject = subjectText(record);
  // The Subject line is written whenever a subject is present, even with empty text.
  if (record.envelope && record.envelope->subject) addLine(summary, "Subject", entry.subject);
  if (const auto& a = record.appointment) {
    entry.start = shownTime(a->startWhole);
    entry.end = shownTime(a->endWhole);
    addDateLine(summary, "Start Time", entry.start);
    addDateLine(summary, "End Time", entry.end);
    if (a->location) {
      entry.location = *a->location;
      addLine(summary, "Location", entry.location);
    }
    // Only conferencing types 0 and 1 add lines. Both give the organizer alias as NetMeeting, type
    // 0 adds the directory as Server Name, and type 1 adds the NetShow URL.
    if (a->conferencingType == 0 || a->conferencingType == 1) {
      if (a->organizerAlias) addLine(summary, "NetMeeting", *a->organizerAlias);
      if (a->conferencingType == 0 && a->directory) addLine(summary, "Server Name", *a->directory);
      if (a->conferencingType == 1 && a->netShowUrl) addLine(summary, "url", *a->netShowUrl);
    }
  }
  return entry;
}

// Journal summaries put times and type before the subject and body, unlike appointments, whose
// subject comes first.
TaskJournalEntry journalEntryOf(const ItemRecord& record, std::string& summary) {
  TaskJournalEntry entry;
  entry.subject = subjectText(record);
  entry.hasAttachments = !record.attachments.empty();
  if (const auto& j = record.journal) {
    entry.date = shownTime(j->logStart);
    addDateLine(summary, "Start Time", j->logStart);
    addDateLine(summary, "End Time", j->logEnd);
    if (j->logType) addLine(summary, "Type", *j->logType);
  }
  if (record.envelope && record.envelope->subject) addLine(summary, "Subject", entry.subject);
  if (const std::string body = plainOrRtfText(record); !body.empty()) addLine(summary, "Body", body);
  return entry;
}

TaskJournalEntry taskEntryOf(const ItemRecord& record, std::string& summary) {
  TaskJournalEntry entry;
  entry.subject = subjectText(record);
  entry.hasAttachments = !record.attachments.empty();
  if (const auto& t = record.task) {
    entry.date = shownTime(t->taskDueDate);
    entry.status = clampedStatus(t->taskStatus);
    // Percent complete is clamped to 0..1, and a missing value gives 0.
    entry.percentComplete = std::clamp(t->percentComplete.value_or(0.0), 0.0, 1.0);
    addDateLine(summary, "Due Date", t->taskDueDate);
    addDateLine(summary, "Start Date", t->taskStartDate);
    addDateLine(summary, "Date Complete", t->taskDateCompleted);
    // The owner line has its own form, " Owner: name \r\n", instead of addLine's " : " separator.
    if (t->taskOwner) summary += " Owner: " + *t->taskOwner + " \r\n";
  }
  // Mileage and billing are read from the contact part, and only when the task record carries one.
  if (const auto& c = record.contact) {
    if (c->mileage) addLine(summary, "Mileage", *c->mileage);
    if (c->billing) addLine(summary, "Billing Information", *c->billing);
  }
  if (record.envelope && record.envelope->subject) addLine(summary, "Subject", entry.subject);
  if (const std::string body = plainOrRtfText(record); !body.empty()) addLine(summary, "Body", body);
  return entry;
}

NoteEntry noteEntryOf(const ItemRecord& record) {
  NoteEntry entry;
  entry.subject = subjectText(record);
  entry.text = bodyTextOf(record);
  // A colour outside 0..5 or missing leaves entry.colour at its default.
  if (record.stickyNote && record.stickyNote->noteColor && *record.stickyNote->noteColor >= 0 &&
      *record.stickyNote->noteColor <= 5)
    entry.colour = *record.stickyNote->noteColor;
  return entry;
}

}  // namespace

// The class shown is the record's class code as it stands.
store::ItemClassCode shownClassOf(const ItemRecord& record) { return record.classCode; }

std::string mailSubjectOf(const ItemRecord& record) {
  if (!record.envelope) return {};
  const auto& e = *record.envelope;
  if (e.subject && !e.subject->text.empty()) return e.subject->text;
  // An empty or missing subject falls back to the conversation topic, then to empty.
  return e.conversationTopic.value_or("");
}

MailRow mailRowOf(const ItemRecord& record) {
  MailRow row;
  if (!record.envelope) return row;
  const store::MessageEnvelope& e = *record.envelope;
  row.subject = mailSubjectOf(record);
  row.from = fromText(e);
  row.to = toText(record);
  row.date = mailDate(e);
  // An item is unread only when flags are present and the read bit is clear, so missing flags
  // count as read. A missing importance is not high.
  row.unread = e.messageFlags && (*e.messageFlags & 0x1) == 0;
  row.highImportance = e.importance == 2;
  // The names the mail carries, for the split by address.
  if (!record.hasCompleteRecipient(RecipientType::To)) {
    for (const store::OptText* t : {&e.displayTo, &e.receivedRepresentingEmailAddress, &e.receivedByEmailAddress})
      if (present(*t)) {
        row.correspondents.push_back(**t);
        break;
      }
  }
  for (const store::OptText* t : {&e.sentRepresentingName, &e.senderName, &e.displayCc, &e.displayBcc})
    if (present(*t)) row.correspondents.push_back(**t);
  for (const auto& r : record.recipients)
    if (std::string text = recipientText(r); !text.empty()) row.correspondents.push_back(std::move(text));
  return row;
}

// summaryOut may be null, and then the summary is built and discarded.
ContactCard contactCardOf(const ItemRecord& record, std::string* summaryOut) {
  std::string summary;
  ContactCard card;
  if (record.classCode == ItemClassCode::DistList) {
    card = distListCard(record, summary);
  } else {
    if (record.contact) {
      for (const ContactLine& line : kContactLines) {
        // A null field pointer reads the item's display name instead of a contact field.
        const store::OptText& value = line.field ? record.contact.value().*(line.field) : record.displayName;
        // Absent values are skipped, but an empty string still gives a line with nothing after the
        // label.
        if (!value) continue;
        addLine(summary, line.label, *value);
        addCardLine(card,
                    (line.cardForm.empty() ? std::string(line.label) + " : " : std::string(line.cardForm)) + *value);
      }
      const auto& c = *record.contact;
      // The card title is the first non-empty of given name, surname, display name and file-as.
      for (const store::OptText* t : {&c.givenName, &c.surname, &record.displayName, &c.fileUnder})
        if (present(*t)) {
          card.title = **t;
          break;
        }
    } else if (present(record.displayName)) {
      card.title = *record.displayName;
    }
    // For contacts, the subject goes last in both the summary and the card.
    if (record.envelope && record.envelope->subject) {
      addLine(summary, "Subject", record.envelope->subject->text);
      addCardLine(card, "Subject : " + record.envelope->subject->text);
    }
  }
  if (summaryOut) *summaryOut = std::move(summary);
  return card;
}

// Runs the whole listRecord with a default ListedItem and keeps only the summary. For mail, Other
// and None it stays empty because that branch writes no summary.
std::string summaryOf(const ItemRecord& record) { return listRecord({}, record).summary; }

ListedRecord listRecord(const convert::ListedItem& item, const ItemRecord& record) {
  ListedRecord out;
  out.item = item;
  out.classCode = shownClassOf(record);
  out.attachmentCount = record.attachments.size();
  switch (out.classCode) {
    case ItemClassCode::Appointment:
      out.details = calendarEntryOf(record, out.summary);
      out.logSubject = subjectText(record);
      break;
    case ItemClassCode::Contact:
    case ItemClassCode::DistList:
      out.details = contactCardOf(record, &out.summary);
      out.logSubject = subjectText(record);
      break;
    case ItemClassCode::Journal:
      out.details = journalEntryOf(record, out.summary);
      out.logSubject = subjectText(record);
      break;
    case ItemClassCode::Task:
      out.details = taskEntryOf(record, out.summary);
      out.logSubject = subjectText(record);
      break;
    // A sticky note's summary is its body text itself, not labelled lines.
    case ItemClassCode::StickyNote: {
      NoteEntry note = noteEntryOf(record);
      out.summary = note.text;
      out.logSubject = note.subject;
      out.details = std::move(note);
      break;
    }
    case ItemClassCode::Mail:
    case ItemClassCode::Other:
    // Other and None are listed as mail, with a MailRow as details.
    case ItemClassCode::None: {
      MailRow row = mailRowOf(record);
      out.logSubject = row.subject;
      out.details = std::move(row);
      break;
    }
  }
  return out;
}

std::optional<ItemPreview> itemPreviewOf(const ItemRecord& record) {
  switch (shownClassOf(record)) {
    case ItemClassCode::Appointment: {
      // The summary lines are built but discarded; only the entry's fields feed the preview.
      std::string ignored;
      CalendarEntry entry = calendarEntryOf(record, ignored);
      return AppointmentPreview{std::move(entry.subject), std::move(entry.location),   entry.start, entry.end,
                                previewBodyOf(record),    previewAttachmentsOf(record)};
    }
    case ItemClassCode::Task: {
      TaskPreview p;
      p.subject = subjectText(record);
      if (const auto& t = record.task) {
        p.owner = t->taskOwner.value_or("");
        p.dueDate = shownTime(t->taskDueDate);
        p.startDate = shownTime(t->taskStartDate);
        p.status = clampedStatus(t->taskStatus);
        p.percentComplete = std::clamp(t->percentComplete.value_or(0.0), 0.0, 1.0);
      }
      p.body = previewBodyOf(record);
      p.attachments = previewAttachmentsOf(record);
      return p;
    }
    case ItemClassCode::Journal: {
      JournalPreview p;
      p.subject = subjectText(record);
      if (const auto& j = record.journal) {
        p.type = j->logType.value_or("");
        p.start = shownTime(j->logStart);
        p.end = shownTime(j->logEnd);
        p.durationMinutes = j->logDuration.value_or(0);
        p.companies = j->companies;
      }
      p.body = previewBodyOf(record);
      p.attachments = previewAttachmentsOf(record);
      return p;
    }
    case ItemClassCode::Contact:
    case ItemClassCode::DistList: {
      ContactPreview p;
      p.distList = record.classCode == ItemClassCode::DistList;
      // The summary is filled through the pointer, and the card itself is kept only for its title.
      p.title = contactCardOf(record, &p.summary).title;
      p.attachments = previewAttachmentsOf(record);
      return p;
    }
    case ItemClassCode::StickyNote: {
      NoteEntry note = noteEntryOf(record);
      // Note previews carry a body but no attachments.
      return NotePreview{std::move(note.subject), note.colour, previewBodyOf(record)};
    }
    case ItemClassCode::Mail:
    case ItemClassCode::Other:
    case ItemClassCode::None:
      break;
  }
  // Mail, Other and None arrive here. Without an envelope the header fields stay empty, but the
  // body and attachments are still looked up.
  MailPreview p;
  if (record.envelope) {
    const MailRow row = mailRowOf(record);
    p.from = row.from;
    p.to = row.to;
    p.subject = row.subject;
    p.date = row.date;
    p.cc = ccText(record);
  }
  p.body = previewBodyOf(record);
  p.attachments = previewAttachmentsOf(record);
  return p;
}

}  // namespace qm::preview
