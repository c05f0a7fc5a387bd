/*
 * Turns one store ItemRecord into a mailstore::MessageData in a fixed order: message class and
 * message-level properties, bodies, recipients, private marking, then attachments. Each step runs
 * through guarded, so an exception becomes a counted failure in the WriteSummary and the item goes
 * on, unless targetUnusable says the destination itself failed, in which case it propagates and
 * the save ends. Embedded messages are built recursively by the writer of their class at depth +
 * 1, and their own summary is folded into the outer one. The WriterContext decides whether
 * attachment bytes are copied whole, handed over as a ByteSource read from the record, zipped, or
 * extracted to a folder and linked.
 */
#include "writers/writer_frame.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>

#include "base/error.h"

#include "mailstore/prop_tags.h"
#include "outputs/attachment_archive.h"
#include "rtf/lzfu.h"
#include "store/messaging/message_reader.h"
#include "store/messaging/pc_parser.h"
#include "writers/item_writers.h"
#include "writers/named_props.h"

namespace qm::writers {

namespace {

namespace tags = mailstore::tags;
using mailstore::AttachmentData;
using mailstore::MessageData;
using mailstore::PropValue;
using store::ItemRecord;

// Embedded messages deeper than this are left out (the reader bounds the
// nesting too; this keeps a hand-made record from recursing without end).
constexpr int kMaxDepth = 64;

// [MS-OXCMSG] 2.2.1.6 PidTagMessageFlags: the bits a client may set.  Submit,
// associated and has-attachment are the store's to decide.
constexpr std::int32_t kSettableMessageFlags = 0x0001 /* read */ | 0x0002 /* unmodified */ | 0x0008 /* unsent */ |
                                               0x0020 /* from me */ | 0x0080 /* resend */ | 0x0100 /* notify read */ |
                                               0x0200 /* notify unread */ | 0x0400 /* ever read */ |
                                               0x2000 /* internet */ | 0x8000 /* untrusted */;
// The flags written when the envelope stores none: such an item is saved as read.
constexpr std::int32_t kMessageFlagRead = 0x0001;

// Room made at once for the properties of a message: most need no more.
constexpr std::size_t kTypicalMessageProperties = 64;

// Folds only ASCII A to Z; bytes of multibyte UTF-8 sequences pass unchanged, so the comparisons
// below ignore case for ASCII letters only.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// An empty prefix always matches; a text shorter than the prefix never does.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(text[i]) != lower(prefix[i])) return false;
  return true;
}

// Once the sizes are equal, a prefix test over the whole length is an equality test: "UTF-8" and
// "utf-8" (both 5) match.
bool equalsNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && startsWithNoCase(a, b); }

// An empty string counts as missing, the same as no value at all.
bool nonEmpty(const store::OptText& t) { return t && !t->empty(); }

// Returns the first non-empty text in the given order of priority; the static empty value lets
// callers write `if (t)` and get false without holding a reference to a temporary.
const store::OptText& firstOf(std::initializer_list<const store::OptText*> texts) {
  static const store::OptText none;
  for (const auto* t : texts)
    if (nonEmpty(*t)) return *t;
  return none;
}

// Only the part after the last slash or backslash is searched for a dot: "C:\\docs\\a.tar.gz"
// gives ".gz", "dir.v2/readme" gives "", and "a." gives ".".
std::string extensionOf(std::string_view name) {
  const auto base = name.find_last_of("/\\");
  const std::string_view last = base == std::string_view::npos ? name : name.substr(base + 1);
  const auto dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string{} : std::string(last.substr(dot));
}

}  // namespace

// Only std::exception is caught; the note reads "<what>: <message>", for example "subject: ...".
void guarded(WriteSummary& summary, std::string_view what, const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& ex) {
    // A storage that refused fails more than this step: the save ends.
    if (targetUnusable(ex)) throw;
    summary.fail(std::string(what) + ": " + ex.what());
  }
}

// A stored class keeps its own spelling and case: with family {"IPM.StickyNote"},
// "ipm.stickynote.custom" is kept as stored, while "IPM.Note" or no class gives the fallback.
std::string messageClassIn(const ItemRecord& record, std::initializer_list<std::string_view> family,
                           std::string_view fallback) {
  if (nonEmpty(record.messageClass))
    for (const auto prefix : family)
      if (startsWithNoCase(*record.messageClass, prefix)) return *record.messageClass;
  return std::string(fallback);
}

// ---- Message properties -----------------------------------------------------

void putMessageProperties(const ItemRecord& record, std::string_view messageClass, MessageData& message,
                          WriteSummary& summary) {
  auto& bag = message.properties;
  bag.reserve(kTypicalMessageProperties);
  bag.setString(tags::PidTagMessageClass, std::string(messageClass));
  // Only the client-settable bits survive: a stored 0x0019 (read, unsent, has-attachment) becomes
  // 0x0009.
  const std::int32_t flags = record.envelope && record.envelope->messageFlags
                                 ? (*record.envelope->messageFlags & kSettableMessageFlags)
                                 : kMessageFlagRead;
  bag.setInt32(tags::PidTagMessageFlags, flags);
  using store::WriteStep;
  // Not guarded here: an exception from the item times escapes to the caller's guard and ends
  // every later step of this function.
  putFields(record, WriteStep::ItemTimes, bag);
  guarded(summary, "display name", [&] { putFields(record, WriteStep::DisplayName, bag); });
  guarded(summary, "comment", [&] { putFields(record, WriteStep::Comment, bag); });

  if (record.envelope) {
    const auto& e = *record.envelope;
    guarded(summary, "message properties", [&] {
      putFields(record, WriteStep::Message, bag);  // importance 0 (low) is a value too
      // Flag status is kept only for the values 0 to 2; any other stored value is dropped.
      if (e.flagStatus && *e.flagStatus >= 0 && *e.flagStatus <= 2) bag.setInt32(tag::PidTagFlagStatus, *e.flagStatus);
    });
    guarded(summary, "subject", [&] {
      if (e.subject) {
        // The summary text is set before the bag is touched, so the progress window shows the
        // subject even if storing it fails.
        summary.subject = e.subject->text;
      } else if (e.conversationTopic) {
        summary.subject = *e.conversationTopic;
      }
      // PidTagSubject is set only when a subject or topic exists; the Subject step then adds its
      // own stored fields.
      if (e.subject || e.conversationTopic) bag.setString(tags::PidTagSubject, summary.subject);
      putFields(record, WriteStep::Subject, bag);
    });
    guarded(summary, "display texts", [&] {
      // For the summary only: the To text falls back to the received-representing address, then to
      // the received-by address.
      const auto& to = firstOf({&e.displayTo, &e.receivedRepresentingEmailAddress, &e.receivedByEmailAddress});
      if (to) summary.to = *to;
      putFields(record, WriteStep::DisplayTexts, bag);
    });
    // Times as stored: a missing time stays missing.
    guarded(summary, "times", [&] { putFields(record, WriteStep::Times, bag); });
    guarded(summary, "report properties", [&] { putFields(record, WriteStep::Report, bag); });
    guarded(summary, "Internet headers", [&] { putFields(record, WriteStep::InternetHeaders, bag); });
    guarded(summary, "sender", [&] {
      // Each property as stored (address type "EX" kept); the sender falls
      // back to the representing identity and the other way round.
      putFields(record, WriteStep::Sender, bag);
      const auto& name = firstOf({&e.sentRepresentingName, &e.senderName});
      const auto& address = firstOf({&e.sentRepresentingEmailAddress, &e.senderEmailAddress});
      // The shown sender prefers the representing name over the sender name, then the representing
      // address over the sender address, else it stays empty.
      summary.sender = name ? *name : address ? *address : std::string{};
    });
    guarded(summary, "categories", [&] { putFields(record, WriteStep::Categories, bag); });
    guarded(summary, "linked contacts", [&] { putFields(record, WriteStep::LinkedContacts, bag); });
  }

  // Each class block has its own guard, so a record carrying several blocks still gets the later
  // ones when an earlier one fails.
  if (record.appointment)
    guarded(summary, "calendar properties", [&] { putFields(record, WriteStep::Appointment, bag); });
  if (record.contact) guarded(summary, "contact properties", [&] { putFields(record, WriteStep::Contact, bag); });
  if (record.journal) guarded(summary, "journal properties", [&] { putFields(record, WriteStep::Journal, bag); });
  if (record.stickyNote) guarded(summary, "note properties", [&] { putFields(record, WriteStep::StickyNote, bag); });
  if (record.task) guarded(summary, "task properties", [&] { putFields(record, WriteStep::Task, bag); });
}

// ---- Bodies -----------------------------------------------------------------

std::uint32_t charsetCodePage(std::string_view name) {
  struct Charset {
    std::string_view name;
    std::uint32_t codePage;
  };
  // Several aliases map to one code page (for example "utf-8" and "utf8" both give 65001); a name
  // must match an entry whole, ignoring ASCII case.
  static constexpr Charset kCharsets[] = {
      {"utf-8", 65001},       {"utf8", 65001},        {"us-ascii", 20127},    {"ascii", 20127},
      {"iso-8859-1", 28591},  {"latin1", 28591},      {"iso-8859-2", 28592},  {"iso-8859-3", 28593},
      {"iso-8859-4", 28594},  {"iso-8859-5", 28595},  {"iso-8859-6", 28596},  {"iso-8859-7", 28597},
      {"iso-8859-8", 28598},  {"iso-8859-9", 28599},  {"iso-8859-13", 28603}, {"iso-8859-15", 28605},
      {"windows-874", 874},   {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252},
      {"windows-1253", 1253}, {"windows-1254", 1254}, {"windows-1255", 1255}, {"windows-1256", 1256},
      {"windows-1257", 1257}, {"windows-1258", 1258}, {"shift_jis", 932},     {"shift-jis", 932},
      {"sjis", 932},          {"iso-2022-jp", 50220}, {"euc-jp", 51932},      {"gb2312", 936},
      {"gbk", 936},           {"gb18030", 54936},     {"big5", 950},          {"ks_c_5601-1987", 949},
      {"euc-kr", 51949},      {"iso-2022-kr", 50225}, {"koi8-r", 20866},      {"koi8-u", 21866},
      {"utf-16", 1200},       {"utf-16le", 1200},     {"utf-16be", 1201},     {"utf-7", 65000},
      {"tis-620", 874},       {"cp1252", 1252},       {"cp1251", 1251},       {"cp1250", 1250},
  };
  for (const auto& c : kCharsets)
    if (equalsNoCase(name, c.name)) return c.codePage;
  // 0 stands for an unknown name; htmlCodePage then goes on to look for a later "charset".
  return 0;
}

std::uint32_t htmlCodePage(const ItemRecord& record) {
  if (!record.envelope) return kCodePageUtf8;
  const auto& e = *record.envelope;
  // A positive stored code page wins even when the HTML names another charset.
  if (e.internetCodepage && *e.internetCodepage > 0) return static_cast<std::uint32_t>(*e.internetCodepage);
  if (e.bodyHtml) {
    const std::string_view html(reinterpret_cast<const char*>(e.bodyHtml->data()), e.bodyHtml->size());
    static constexpr std::string_view kKey = "charset";
    // Tries every position for "charset": `<meta charset="ISO-8859-1">` skips `="` and reads the
    // token "ISO-8859-1", giving 28591; `content="text/html; charset=windows-1252"` gives 1252.
    for (std::size_t at = 0; at + kKey.size() <= html.size(); ++at) {
      if (!startsWithNoCase(html.substr(at), kKey)) continue;
      std::size_t i = at + kKey.size();
      while (i < html.size() && (html[i] == ' ' || html[i] == '\t')) ++i;
      // A "charset" not followed by '=' (after blanks), such as one in running text, is passed
      // over.
      if (i >= html.size() || html[i] != '=') continue;
      ++i;
      while (i < html.size() && (html[i] == ' ' || html[i] == '\t' || html[i] == '"' || html[i] == '\'')) ++i;
      std::size_t end = i;
      // The token ends at the first character outside letters, digits and - _ . :, so a closing
      // quote or semicolon ends it.
      while (end < html.size() && (std::isalnum(static_cast<unsigned char>(html[end])) || html[end] == '-' ||
                                   html[end] == '_' || html[end] == '.' || html[end] == ':'))
        ++end;
      // An unknown name does not stop the search: a later occurrence can still give a code page.
      if (const auto cp = charsetCodePage(html.substr(i, end - i))) return cp;
    }
  }
  return kCodePageUtf8;
}

void putBodies(const ItemRecord& record, MessageData& message, WriteSummary& summary) {
  // With no envelope there are no bodies, and nothing is counted.
  if (!record.envelope) return;
  const auto& e = *record.envelope;
  auto& bag = message.properties;
  guarded(summary, "plain body", [&] { putField(bag, tags::PidTagBody, e.body); });
  guarded(summary, "RTF body", [&] {
    // An absent or empty compressed RTF is left out without being counted as skipped.
    if (!e.rtfCompressed || e.rtfCompressed->empty()) return;
    // Decompression serves only as a check: the compressed bytes are stored exactly as they were
    // read.
    if (!rtf::decompressRtf(*e.rtfCompressed)) {
      summary.skip("RTF body that does not decode");
      return;
    }
    bag.setBinary(tags::PidTagRtfCompressed, *e.rtfCompressed);
  });
  guarded(summary, "HTML body", [&] {
    if (!e.bodyHtml) {
      // The item's Internet code page stays with it without an HTML body too.
      if (e.internetCodepage && *e.internetCodepage > 0)
        bag.setInt32(tags::PidTagInternetCodepage, static_cast<std::int32_t>(*e.internetCodepage));
      return;
    }
    // The HTML bytes go as they are; the code page written beside them comes from htmlCodePage, so
    // a declared or detected charset travels with the body.
    bag.setBinary(tags::PidTagHtml, *e.bodyHtml);
    bag.setInt32(tags::PidTagInternetCodepage, static_cast<std::int32_t>(htmlCodePage(record)));
  });
}

// ---- Recipients -------------------------------------------------------------

void putRecipients(const ItemRecord& record, MessageData& message, WriteSummary& summary) {
  message.recipients.reserve(message.recipients.size() + record.recipients.size());
  for (const auto& r : record.recipients) {
    guarded(summary, "recipient", [&] {
      // A type no mail uses (4, 0xFFFFFFFF ...) is no To, Cc or Bcc row.
      if (r.recipientType && static_cast<std::uint32_t>(*r.recipientType) > 3) {
        summary.skip("recipient of an unknown type");
        return;
      }
      const bool smtp = nonEmpty(r.smtpAddress);
      const store::OptText& address = smtp ? r.smtpAddress : r.emailAddress;
      const store::OptText& name = firstOf({&r.displayName, &r.transmittableDisplayName, &address});
      if (!name) {
        summary.skip("recipient without name or address");
        return;
      }
      // The type order: "SMTP" when an SMTP address is stored, else the stored address type, else
      // "SMTP" when the address holds '@', else none, which leaves out the address type and the
      // entry id.
      std::string type;
      if (smtp) {
        type = "SMTP";
      } else if (nonEmpty(r.addressType)) {
        type = *r.addressType;
      } else if (address && address->find('@') != std::string::npos) {
        type = "SMTP";
      }
      mailstore::PropertyBag row;
      row.reserve(8);  // every property below
      // A recipient stored without a type is written as a To recipient.
      const auto kind = r.recipientType ? static_cast<std::int32_t>(*r.recipientType) : tags::kRecipientTo;
      row.setInt32(tags::PidTagRecipientType, kind);
      row.setString(tags::PidTagDisplayName, *name);
      if (!type.empty()) row.setString(tags::PidTagAddressType, type);
      if (address) row.setString(tags::PidTagEmailAddress, *address);
      if (smtp) row.setString(tags::PidTagSmtpAddress, *r.smtpAddress);
      putField(row, tag::PidTagTransmittableDisplayName, r.transmittableDisplayName);
      row.setInt32(tags::PidTagDisplayType, 0);  // DT_MAILUSER
      // A one-off entry id is made only when both an address and a type are known.
      if (address && !type.empty())
        row.setBinary(tags::PidTagEntryId,
                      store::encodeOneOffEntryId(*name, type, *address, true, kDefaultLegacyCodePage));
      message.recipients.push_back(std::move(row));
      ++summary.recipients;
    });
  }
}

void putPrivateBlock(const ItemRecord& record, MessageData& message) {
  // Nothing is done unless the appointment block stores a non-zero private value.
  if (!record.appointment || !record.appointment->isPrivate || *record.appointment->isPrivate == 0) return;
  auto& bag = message.properties;
  bag.set(nameOf(lid::Private), PropValue::boolean(true));
  bag.setBool(tag::PidTagAlternateRecipientAllowed, false);
  bag.setBool(tag::PidTagRecipientReassignmentProhibited, true);
  // A stored sensitivity stays (a private item may be marked confidential).
  if (!record.envelope || !record.envelope->sensitivity) bag.setInt32(tags::PidTagSensitivity, 2);
}

// ---- Attachments ------------------------------------------------------------

namespace {

// The metadata shared by embedded and file attachments, copied as stored.
void putAttachmentMetadata(const store::AttachmentEntry& a, AttachmentData& d) {
  auto& p = d.properties;
  putField(p, tags::PidTagAttachMimeTag, a.mimeTag);
  putField(p, tags::PidTagAttachContentId, a.contentId);
  putField(p, tag::PidTagAttachContentLocation, a.contentLocation);
  putField(p, tags::PidTagRenderingPosition, a.renderingPosition);
  putField(p, tags::PidTagAttachFlags, a.attachFlags);
  putField(p, tag::PidTagExceptionReplaceTime, a.exceptionReplaceTime);
  putField(p, tag::PidTagAttachmentLinkId, a.attachmentLinkId);
  putField(p, tag::PidTagExceptionStartTime, a.exceptionStartTime);
  putField(p, tag::PidTagExceptionEndTime, a.exceptionEndTime);
  putField(p, tag::PidTagAttachmentFlags, a.attachmentFlags);
  if (a.hidden) p.setBool(tags::PidTagAttachmentHidden, *a.hidden);
  putField(p, tags::PidTagCreationTime, a.creationTime);
  putField(p, tags::PidTagLastModificationTime, a.lastModificationTime);
}

// The data of one attachment of a record, left in the store until the
// target reads it; damage met is counted on the record as a read of the item
// would count it.  When it has been read through once already (see
// putAttachments), its size is known and a read that fails now is a change of
// the store under the save, which the target treats as a failure of the item.
class RecordAttachmentSource final : public mailstore::ByteSource {
 public:
  // Without a size the source asks the stored entry, whose size may be inexact; with the size from
  // the counting pass in putAttachments it is exact.
  RecordAttachmentSource(const ItemRecord& record, std::size_t index, std::optional<std::uint64_t> size)
      : m_record(record), m_index(index), m_size(size) {}
  std::uint64_t size() const override { return m_size ? *m_size : m_record.attachments.at(m_index).data->size(); }
  bool sizeExact() const override { return m_size || m_record.attachments.at(m_index).data->sizeExact(); }
  bool readChunks(const std::function<bool(ByteView)>& chunk) const override {
    return store::readAttachmentChunks(m_record, m_index, chunk);
  }
  std::optional<StoredForm> storedForm() const override {
    const auto form = m_record.attachments.at(m_index).data->storedForm();
    if (!form) return std::nullopt;
    return StoredForm{form->first, form->second};
  }
  bool readStoredBlocks(const std::function<bool(ByteView, std::uint32_t)>& block) const override {
    return m_record.attachments.at(m_index).data->readStoredBlocks(block);
  }

 private:
  // A reference: the record must outlive every source built on it, including the AttachmentData
  // handed to the target.
  const ItemRecord& m_record;
  std::size_t m_index;
  std::optional<std::uint64_t> m_size;
};

// An attachment with a content id, or one marked hidden, counts as inline for the paper-clip mark.
bool isInline(const store::AttachmentEntry& a) { return nonEmpty(a.contentId) || (a.hidden && *a.hidden); }

}  // namespace

void putAttachments(const ItemRecord& record, const WriterContext& context, bool topLevel, const AttachmentRoles& roles,
                    MessageData& message, WriteSummary& summary, int depth) {
  if (record.attachments.empty()) return;
  if (context.compaction == Compaction::RemoveAttachments) {
    // One skip per attachment, embedded messages included; no attachment or embedded message is
    // written.
    for (std::size_t i = 0; i < record.attachments.size(); ++i) summary.skip("attachment removed by compaction");
    return;
  }
  // Unnamed attachments get "fileno 0", "fileno 1" and so on, numbered only among the unnamed ones
  // of this message.
  int nameless = 0;
  bool allInline = true;
  for (std::size_t index = 0; index < record.attachments.size(); ++index) {
    const auto& a = record.attachments[index];
    AttachmentData d;
    // The default role -1 matches no index, so only the contact writer marks a photo.
    const bool photo = static_cast<int>(index) == roles.contactPhoto;
    if (a.embedded) {
      // The top level is depth 0; an embedded message that would sit deeper than 64 levels is left
      // out and counted.
      if (depth + 1 > kMaxDepth) {
        summary.skip("embedded message nested too deep");
        continue;
      }
      bool built = false;
      guarded(summary, "embedded message", [&] {
        // The embedded item is counted in its own summary and merged afterwards: an inner failure
        // in "Report" is added to the outer count and noted as `in "Report": failed: ...`.
        WriteSummary inner;
        auto embedded = std::make_unique<MessageData>(
            detail::builderFor(a.embedded->classCode)(*a.embedded, context, inner, depth + 1));
        d.properties.setInt32(tags::PidTagAttachMethod, tags::kAttachEmbeddedMessage);
        // The name prefers the stored display name, then the inner subject, then "Unknown".
        const std::string name = nonEmpty(a.displayName)  ? *a.displayName
                                 : !inner.subject.empty() ? inner.subject
                                                          : std::string("Unknown");
        d.properties.setString(tags::PidTagDisplayName, name);
        putField(d.properties, tags::PidTagAttachFilename, a.filename);
        putField(d.properties, tags::PidTagAttachLongFilename, a.longFilename);
        putAttachmentMetadata(a, d);
        d.embedded = std::move(embedded);
        // Adds this message plus every message nested inside it.
        summary.embedded += 1 + inner.embedded;
        summary.skipped += inner.skipped;
        summary.failed += inner.failed;
        for (auto& n : inner.notes) summary.notes.push_back("in \"" + inner.subject + "\": " + n);
        built = true;
      });
      // When building failed, the guard has already counted it and nothing is attached.
      if (!built) continue;
      allInline = allInline && isInline(a);
      message.attachments.push_back(std::move(d));
      ++summary.attachments;
      continue;
    }
    // A method other than by-value with no data is skipped, and the note names the method number.
    if (!a.data && a.method && *a.method != tags::kAttachByValue) {
      summary.skip("attachment without data (method " + std::to_string(*a.method) + ")");
      continue;
    }
    if (!a.data) {  // nothing to carry: never an empty part in its place
      summary.skip("attachment without data");
      continue;
    }
    guarded(summary, "attachment", [&] {
      // Data left in the store is read now; damaged, the attachment is left
      // out and counted in the item's damage, as a read of the item does.
      // A target that reads as it writes is given a source instead; so is
      // compaction below, which packs or extracts it a block at a time.  The
      // source is read through once first, holding nothing: a file format
      // cannot take back a part it has begun, so damage must be known before
      // the part is written, and the read gives the exact size that some
      // formats need up front.  A target that takes back a part it could not
      // finish (a PST) gets the source without that pass, unless compaction
      // here writes it out first.
      const bool compact = topLevel && !photo && !nonEmpty(a.contentId);
      const bool compactedHere = compact && context.compaction != Compaction::None;
      // The first branch hands over a source without the counting pass; the second reads through
      // once, keeping only the byte count; the last reads the data whole.
      if (context.attachmentSources && a.data->inStore() && context.targetLeavesOutFailedSources && !compactedHere) {
        d.source = std::make_shared<RecordAttachmentSource>(record, index, std::nullopt);
      } else if (context.attachmentSources && a.data->inStore()) {
        std::uint64_t size = 0;
        if (!store::readAttachmentChunks(record, index, [&](ByteView piece) {
              size += piece.size();
              return true;
            }))
          return;
        // A zero-byte attachment gets no source and goes as empty data by value.
        if (size > 0) d.source = std::make_shared<RecordAttachmentSource>(record, index, size);
      } else {
        std::optional<Bytes> data = store::readAttachmentData(record, index);
        if (!data) return;
        d.data = std::move(*data);
      }
      const std::string name = firstOf({&a.longFilename, &a.filename, &a.displayName})
                                   ? *firstOf({&a.longFilename, &a.filename, &a.displayName})
                                   : "fileno " + std::to_string(nameless++);
      // Empty when a source was set; compaction then reads from the source held in the content.
      const ByteView bytes(d.data);
      auto& p = d.properties;
      const bool ole = a.method && *a.method == tags::kAttachOle;  // stays an OLE object unless compacted
      // Every other method with data, including one stored by reference, is written by value.
      p.setInt32(tags::PidTagAttachMethod, ole ? tags::kAttachOle : tags::kAttachByValue);
      p.setString(tags::PidTagAttachLongFilename, nonEmpty(a.longFilename) ? *a.longFilename : name);
      p.setString(tags::PidTagAttachFilename, nonEmpty(a.filename) ? *a.filename : name);
      p.setString(tags::PidTagDisplayName, nonEmpty(a.displayName) ? *a.displayName : name);
      // Without a stored extension one is taken from the name: "report.pdf" gives ".pdf".
      const std::string extension = nonEmpty(a.extension) ? *a.extension : extensionOf(name);
      if (!extension.empty()) p.setString(tags::PidTagAttachExtension, extension);
      putAttachmentMetadata(a, d);
      if (photo) {
        p.setBool(tags::PidTagAttachmentHidden, true);
        p.setBool(tag::PidTagAttachmentContactPhoto, true);
      } else if (a.contactPhoto) {
        p.setBool(tag::PidTagAttachmentContactPhoto, false);  // a second photo stays an ordinary file
      }

      const outputs::AttachmentContent content{name, bytes, std::nullopt, std::nullopt, d.source.get()};
      // On success the archive replaces the data and the source, and every name becomes the
      // archive's name; on failure the attachment stays as prepared above and the failure is
      // counted.
      if (compact && context.compaction == Compaction::CompressAttachments) {
        try {
          auto archive = outputs::zipAttachmentForStore(content);
          p.setInt32(tags::PidTagAttachMethod, tags::kAttachByValue);
          p.setString(tags::PidTagAttachLongFilename, archive.displayName);
          p.setString(tags::PidTagAttachFilename, archive.displayName);
          p.setString(tags::PidTagDisplayName, archive.displayName);
          p.setString(tags::PidTagAttachExtension, ".zip");
          p.setString(tags::PidTagAttachMimeTag, "application/zip");
          d.data = std::move(archive.bytes);
          d.source.reset();
        } catch (const std::exception& ex) {
          summary.fail("archive of \"" + name + "\" (attached as it is): " + ex.what());
        }
      } else if (compact && (context.compaction == Compaction::ExtractAttachments ||
                             context.compaction == Compaction::ExtractCompressAttachments)) {
        // On success only the link stays in the message: the method becomes by-reference-only,
        // both path properties hold the file's path, and the data and source are dropped.
        try {
          std::filesystem::path path;
          if (context.compaction == Compaction::ExtractAttachments) {
            path = outputs::extractAttachmentToFolder(context.attachmentFolder, content);
          } else {
            path = outputs::zipAttachmentToFolder(context.attachmentFolder, content).path;
          }
          p.setInt32(tags::PidTagAttachMethod, tags::kAttachByRefOnly);
          p.setString(tags::PidTagAttachLongPathname, path.string());
          p.setString(tags::PidTagAttachPathname, path.string());
          d.data.clear();
          d.source.reset();
        } catch (const std::exception& ex) {
          // The folder's storage refused (full disk, size limit): every later
          // file would fail too, so the save ends here instead.
          if (targetUnusable(ex)) throw;
          summary.fail("extraction of \"" + name + "\" (attached as it is): " + ex.what());
        }
      }
      // A contact photo counts as inline even without a content id.
      allInline = allInline && (isInline(a) || photo);
      message.attachments.push_back(std::move(d));
      ++summary.attachments;
    });
  }
  // Set only when every attachment is inline: such an item shows no paper clip.
  if (!message.attachments.empty() && allInline)
    message.properties.set(nameOf(lid::SmartNoAttach), PropValue::boolean(true));
}

mailstore::MessageData buildFramedItem(const store::ItemRecord& record, const WriterContext& context,
                                       WriteSummary& summary, int depth, std::initializer_list<std::string_view> family,
                                       std::string_view fallback) {
  mailstore::MessageData message;
  const std::string messageClass = messageClassIn(record, family, fallback);
  // The property step also has an outer guard, so an exception from an unguarded step inside it
  // ends only the rest of that step; bodies, recipients and attachments still run.
  guarded(summary, "message properties", [&] { putMessageProperties(record, messageClass, message, summary); });
  putBodies(record, message, summary);
  putRecipients(record, message, summary);
  guarded(summary, "private marking", [&] { putPrivateBlock(record, message); });
  // Only depth 0 is the top level, and the default roles mark no photo.
  putAttachments(record, context, depth == 0, {}, message, summary, depth);
  return message;
}

}  // namespace qm::writers
