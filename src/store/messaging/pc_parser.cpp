/*
 * Turns the rows of a property context into an `ItemRecord`, and attachment and recipient rows
 * into their entries; it also sorts message and container classes into kinds, and reads and writes
 * one-off entry ids. `parseItemProperties` picks one code page for the item, then hands each value
 * that `readRowFor` maps to a `PropertyField` to `applyRow`. A plain row goes through `readInto`,
 * which converts by the type of the field's slot. A row marked `ReadRule::Own` goes to its handler
 * in `kOwnRules`, and those handlers share flags in `ItemContext` to settle which of two competing
 * properties wins. Every typed reader returns nullopt when the value's type or size does not fit,
 * so such a value leaves its field as it was.
 */
#include "store/messaging/pc_parser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "store/ltp/property_tags.h"
#include "store/messaging/property_table.h"

namespace qm::store {

namespace {

// ---- Values by type, each read bounded by the value's size ----------------

bool isUnicodeText(PropType type) { return type == PropType::String; }
// Only the single-valued text types; the multi-valued ones go through `stringsOf`.
bool isSingleText(PropType type) { return type == PropType::String || type == PropType::String8; }

// UTF-16LE for Unicode text, the given code page for 8-bit text; any other type gives nullopt, so
// a non-text value in a text field changes nothing.
OptText textOf(PropType type, ByteView data, std::uint32_t codePage) {
  if (type == PropType::String) return utf16leToUtf8(data);
  if (type == PropType::String8) return decodeCodePage(data, codePage);
  return std::nullopt;
}
OptText textOf(const PropertyValue& v, std::uint32_t codePage) { return textOf(v.type, v.data, codePage); }

// Int16, Int32 and Boolean widen to int, and data shorter than the type's width gives nullopt. A
// Boolean is 1 for any nonzero first byte. An Int64 of -7 is kept, while 5000000000 is past
// INT32_MAX and gives nullopt.
OptInt intOf(const PropertyValue& v) {
  switch (v.type) {
    case PropType::Int32:
      if (v.data.size() >= 4) return static_cast<std::int32_t>(loadLe32(v.data.data()));
      break;
    case PropType::Int16:
      if (v.data.size() >= 2) return static_cast<std::int16_t>(loadLe16(v.data.data()));
      break;
    case PropType::Boolean:
      if (!v.data.empty()) return v.data[0] != 0 ? 1 : 0;
      break;
    case PropType::Int64:  // a 64-bit value in a 32-bit field: kept only when it fits
      if (v.data.size() >= 8) {
        const auto x = static_cast<std::int64_t>(loadLe64(v.data.data()));
        if (x >= INT32_MIN && x <= INT32_MAX) return static_cast<std::int32_t>(x);
      }
      break;
    default:
      break;
  }
  return std::nullopt;
}

// Goes through `intOf`, so an Int32 of 2 reads as true, and an Int64 outside the 32-bit range
// gives nullopt rather than false.
std::optional<bool> boolOf(const PropertyValue& v) {
  if (const auto i = intOf(v)) return *i != 0;
  return std::nullopt;
}

// The raw 64-bit FILETIME count, with no conversion here.
OptTime timeOf(const PropertyValue& v) {
  if (v.type == PropType::SysTime && v.data.size() >= 8) return FileTime{loadLe64(v.data.data())};
  return std::nullopt;
}

// The bits are copied with memcpy instead of a pointer cast, and a Float is widened to double.
std::optional<double> doubleOf(const PropertyValue& v) {
  if (v.type == PropType::Double && v.data.size() >= 8) {
    const std::uint64_t bits = loadLe64(v.data.data());
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  if (v.type == PropType::Float && v.data.size() >= 4) {
    const std::uint32_t bits = loadLe32(v.data.data());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  return std::nullopt;
}

// Every type but Object gives its raw bytes, texts and integers included.
OptBytes bytesOf(const PropertyValue& v) {
  if (v.type == PropType::Object) return std::nullopt;  // a subnode reference, not content
  return v.data;
}

// The flag passed on is true for UTF-16 entries and false for 8-bit ones.
std::optional<std::vector<std::string>> stringsOf(const PropertyValue& v, std::uint32_t codePage) {
  if (v.type == PropType::MvString) return decodeMultiValuedText(v.data, true, codePage);
  if (v.type == PropType::MvString8) return decodeMultiValuedText(v.data, false, codePage);
  return std::nullopt;
}

// setIf lets a later present value overwrite and never erases with nullopt; fillIf keeps the first
// present value.
template <class T>
void setIf(std::optional<T>& field, std::optional<T> value) {
  if (value) field = std::move(value);
}
template <class T>
void fillIf(std::optional<T>& field, std::optional<T> value) {
  if (!field && value) field = std::move(value);
}

// ---- Reading the rows of the property table ---------------------------------

// State of one parse of one property context.
struct ItemContext {
  ItemRecord& rec;
  // The page `codePageOf` chose, used for every 8-bit text of this item.
  std::uint32_t codePage;
  // Set by the first message class that decodes as text; later ones are then ignored.
  bool classTaken = false;
  bool startFromWhole = false;  // PidLidAppointmentStartWhole beats PidLidClipStart
  bool endFromWhole = false;
  bool logTypeFromType = false;  // PidLidLogType beats PidLidLogTypeDesc

  ItemRecord& item() { return rec; }
  // Each accessor creates its part on first use, so a handler that calls one and then rejects the
  // value still leaves that part present.
  MessageEnvelope& envelope() { return rec.envelope ? *rec.envelope : rec.envelope.emplace(); }
  FolderInfo& folder() { return rec.folderInfo ? *rec.folderInfo : rec.folderInfo.emplace(); }
  ContactInfo& contact() { return rec.contact ? *rec.contact : rec.contact.emplace(); }
  AppointmentInfo& appointment() { return rec.appointment ? *rec.appointment : rec.appointment.emplace(); }
  JournalInfo& journal() { return rec.journal ? *rec.journal : rec.journal.emplace(); }
  StickyNoteInfo& note() { return rec.stickyNote ? *rec.stickyNote : rec.stickyNote.emplace(); }
  TaskInfo& task() { return rec.task ? *rec.task : rec.task.emplace(); }

  OptText text(const PropertyValue& v) const { return textOf(v, codePage); }
};

using ItemApply = void (*)(ItemContext&, const PropertyValue&);

void applyMessageClass(ItemContext& c, const PropertyValue& v) {
  if (c.classTaken) return;
  auto text = c.text(v);
  if (!text) return;  // not a text: a later message class may still come
  // Sets the kind and the text together, so `classCode` always matches `messageClass`.
  c.rec.classCode = classOfMessageClass(*text);
  c.rec.messageClass = std::move(text);
  c.classTaken = true;
}

// Unlike the message class, this overwrites whatever came before, a message class included, and
// leaves `classTaken` unset, so a later message class can still replace it.
void applyContainerClass(ItemContext& c, const PropertyValue& v) {
  auto text = c.text(v);
  if (!text) return;
  c.rec.classCode = classOfContainerClass(*text);
  c.rec.messageClass = std::move(text);
}

// A subject is marked only when its first character is U+0001 (8-bit: the
// byte 0x01); the next character is the prefix length, the text follows.
void applySubject(ItemContext& c, const PropertyValue& v) {
  auto& env = c.envelope();
  if (!isSingleText(v.type)) return;
  SubjectInfo subject;
  const std::size_t unit = isUnicodeText(v.type) ? 2 : 1;
  const ByteView data = v.data;
  // Unicode 01 00 05 00 'R' 00 ... is marked with prefix length 5 and text from byte 4; 8-bit 01
  // 04 "FW: x" has prefix length 4 and text from byte 2. A Unicode marker needs its second byte to
  // be 0.
  const bool marked = data.size() >= unit && data[0] == 0x01 && (unit == 1 || data[1] == 0);
  ByteView rest = data;
  if (marked) {
    subject.marked = true;
    // Read only when both marker units are there; a subject made of the lone marker is marked,
    // with no length and empty text.
    if (data.size() >= 2 * unit) subject.prefixLength = unit == 2 ? loadLe16(data.data() + 2) : data[1];
    rest = data.subspan(std::min(data.size(), 2 * unit));
  }
  // Text that does not decode still sets a subject, with empty text.
  subject.text = textOf(v.type, rest, c.codePage).value_or(std::string{});
  env.subject = std::move(subject);
}

void applyBody(ItemContext& c, const PropertyValue& v) {
  auto& env = c.envelope();
  // Any decoded body overwrites the one before it.
  setIf(env.body, c.text(v));
}

void applyAlternateBody(ItemContext& c, const PropertyValue& v) {
  if (!isSingleText(v.type)) return;
  auto& env = c.envelope();
  // Fills the body only when there is none or it is empty, so a real body is never replaced.
  if (!env.body || env.body->empty()) setIf(env.body, c.text(v));
}

// The HTML body exactly as stored; a text-typed one is held as UTF-8.
void applyBodyHtml(ItemContext& c, const PropertyValue& v) {
  auto& env = c.envelope();
  if (isSingleText(v.type)) {
    // The decoded text is stored as UTF-8 bytes; text that fails to decode leaves `bodyHtml` as it
    // was.
    if (auto text = c.text(v)) env.bodyHtml = Bytes(text->begin(), text->end());
  } else {
    // An Object value gives nullopt here and sets nothing; any other type is kept as raw bytes.
    setIf(env.bodyHtml, bytesOf(v));
  }
}

void applyKeywords(ItemContext& c, const PropertyValue& v) {
  auto& env = c.envelope();
  if (!env.keywords.empty()) return;  // the first Keywords value of the item counts
  // A value that is not multi-valued text leaves the list empty, so a later Keywords value can
  // still fill it.
  if (auto list = stringsOf(v, c.codePage)) env.keywords = std::move(*list);
}

// The entries of a multi-valued binary value, each copied.
std::vector<Bytes> binariesOf(const PropertyValue& v) {
  std::vector<Bytes> out;
  // Any other type gives an empty list.
  if (v.type != PropType::MvBinary) return out;
  for (const ByteView entry : splitMultiValued(v.data)) out.emplace_back(entry.begin(), entry.end());
  return out;
}

void applyMemberIds(ItemContext& c, const PropertyValue& v) {
  // The first non-empty list wins; a wrong-typed value gives an empty list and leaves room for the
  // next.
  if (c.rec.distListMemberIds.empty()) c.rec.distListMemberIds = binariesOf(v);
}

void applyOneOffMembers(ItemContext& c, const PropertyValue& v) {
  // The members part is created even when the value then turns out to be the wrong type.
  auto& members = c.rec.distListMembers ? *c.rec.distListMembers : c.rec.distListMembers.emplace();
  if (v.type != PropType::MvBinary) return;
  // The raw ids come only from the first value, while the parsed members of every value are
  // appended, so two such values give one list of both.
  if (c.rec.distListOneOffIds.empty()) c.rec.distListOneOffIds = binariesOf(v);
  auto parsed = parseOneOffMembers(v.data, c.codePage);
  members.insert(members.end(), std::make_move_iterator(parsed.begin()), std::make_move_iterator(parsed.end()));
}

// Always overwrites and raises the flag. If ClipStart came first it had already set `startWhole`,
// and this replaces it, so the whole-time value wins in either order.
void applyStartWhole(ItemContext& c, const PropertyValue& v) {
  auto& s = c.appointment();
  if (auto t = timeOf(v)) {
    s.startWhole = t;
    c.startFromWhole = true;
  }
}

// The same for the end: the whole-time value wins over ClipEnd in either order.
void applyEndWhole(ItemContext& c, const PropertyValue& v) {
  auto& s = c.appointment();
  if (auto t = timeOf(v)) {
    s.endWhole = t;
    c.endFromWhole = true;
  }
}

// PidLidClipStart/End: kept, and the start or end unless the whole-time
// property came first.
void applyClipStart(ItemContext& c, const PropertyValue& v) {
  auto& s = c.appointment();
  auto t = timeOf(v);
  setIf(s.clipStart, t);
  if (!c.startFromWhole) setIf(s.startWhole, t);
}

void applyClipEnd(ItemContext& c, const PropertyValue& v) {
  auto& s = c.appointment();
  auto t = timeOf(v);
  setIf(s.clipEnd, t);
  if (!c.endFromWhole) setIf(s.endWhole, t);
}

// PidLidLogType beats PidLidLogTypeDesc.
void applyLogType(ItemContext& c, const PropertyValue& v) {
  // Overwrites any earlier LogTypeDesc value and raises the flag that makes later ones ignored.
  auto& s = c.journal();
  if (auto t = c.text(v)) {
    s.logType = std::move(t);
    c.logTypeFromType = true;
  }
}

void applyLogTypeDesc(ItemContext& c, const PropertyValue& v) {
  auto& s = c.journal();
  // Taken only until a LogType has been seen.
  if (!c.logTypeFromType) setIf(s.logType, c.text(v));
}

// The parser's own steps, for the table's rows marked ReadRule::Own.
struct OwnRule {
  PropertyKey key;
  ItemApply apply;
};

// Searched in order for each Own row; an Own row whose key has no entry here is skipped without
// effect.
constexpr OwnRule kOwnRules[] = {
    {tag(PidTagMessageClass), applyMessageClass},
    {tag(PidTagContainerClass), applyContainerClass},
    {tag(PidTagSubject), applySubject},
    {tag(PidTagBody), applyBody},
    {tag(PidTagUserEntryId), applyAlternateBody},
    {tag(PidTagBodyHtml), applyBodyHtml},
    {named(PS_PUBLIC_STRINGS, kNameKeywords), applyKeywords},
    {named(PidLidDistributionListMembers), applyMemberIds},
    {named(PidLidDistributionListOneOffMembers), applyOneOffMembers},
    {named(PidLidAppointmentStartWhole), applyStartWhole},
    {named(PidLidAppointmentEndWhole), applyEndWhole},
    {named(PidLidClipStart), applyClipStart},
    {named(PidLidClipEnd), applyClipEnd},
    {named(PidLidLogType), applyLogType},
    {named(PidLidLogTypeDesc), applyLogTypeDesc},
};

// Lets `std::visit` take one lambda per alternative of the slot variant.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// A plain row: the value read by the field's type into the field (its part
// already created).
void readInto(const FieldSlot& slot, ReadRule rule, const PropertyValue& v, std::uint32_t codePage) {
  // IfEmpty keeps the first present value, and every other rule lets the last present value stand.
  const bool onlyIfEmpty = rule == ReadRule::IfEmpty;
  auto put = [&](auto& field, auto value) {
    if (onlyIfEmpty)
      fillIf(field, std::move(value));
    else
      setIf(field, std::move(value));
  };
  std::visit(Overloaded{
                 [](std::monostate) {},
                 [&](OptText* f) { put(*f, textOf(v, codePage)); },
                 [&](OptInt* f) { put(*f, intOf(v)); },
                 [&](OptTime* f) { put(*f, timeOf(v)); },
                 [&](OptBytes* f) { put(*f, bytesOf(v)); },
                 [&](std::optional<bool>* f) { put(*f, boolOf(v)); },
                 [&](std::optional<double>* f) { put(*f, doubleOf(v)); },
                 [&](std::optional<std::int16_t>* f) {
                   // An int outside the int16 range, such as 40000, gives nullopt and leaves the
                   // field untouched.
                   std::optional<std::int16_t> value;
                   if (const auto i = intOf(v); i && *i >= INT16_MIN && *i <= INT16_MAX)
                     value = static_cast<std::int16_t>(*i);
                   put(*f, value);
                 },
                 [&](std::vector<std::string>* f) {
                   // IfEmpty keeps a list that is already filled; otherwise any decoded list
                   // replaces the old one.
                   if (onlyIfEmpty && !f->empty()) return;
                   if (auto list = stringsOf(v, codePage)) *f = std::move(*list);
                 },
                 // Read by the parser's own steps.
                 [](std::optional<SubjectInfo>*) {},
                 [](std::optional<std::uint32_t>*) {},
                 [](std::optional<RecipientType>*) {},
             },
             slot);
}

void applyRow(ItemContext& c, const PropertyField& row, const PropertyValue& v) {
  // Plain rows are converted by the slot's type; Own rows are dispatched by key.
  if (row.read != ReadRule::Own) {
    readInto(row.slot(c.rec), row.read, v, c.codePage);
    return;
  }
  for (const auto& own : kOwnRules)
    if (own.key == row.key) {
      own.apply(c, v);
      return;
    }
}

// ---- Attachments and recipient rows -------------------------------------------

// An object-typed value names the subnode of an embedded message; the message
// node reader resolves it.
void applyAttachData(AttachmentEntry& a, const PropertyValue& v) {
  // Only a Binary value is taken as data.
  if (v.type == PropType::Binary) a.data = v.data;
}

void applyAttachRowId(AttachmentEntry& a, const PropertyValue& v) {
  // The int is cast to unsigned, so -1 becomes 0xFFFFFFFF.
  if (const auto id = intOf(v)) a.rowId = static_cast<std::uint32_t>(*id);
}

// The high bits may carry flags (MAPI_P1 0x10000000, MAPI_SUBMITTED
// 0x80000000); what is left is the type, 0..3.  Any other value (4, 0xFFFFFFFF)
// is kept as it is: such a recipient is no To, Cc or Bcc and is left out.
void applyRecipientType(RecipientEntry& r, const PropertyValue& v) {
  // 0x10000001 gives type 1. 0x80000004 masks to 4, which is past 3, so the raw 0x80000004 is
  // kept.
  constexpr std::uint32_t kFlags = 0x10000000u | 0x80000000u;
  if (const auto t = intOf(v)) {
    const auto raw = static_cast<std::uint32_t>(*t);
    const std::uint32_t type = raw & ~kFlags;
    r.recipientType = static_cast<RecipientType>(type <= 3 ? type : raw);
  }
}

template <class Entry>
struct EntryStep {
  PropertyKey key;
  void (*apply)(Entry&, const PropertyValue&);
};

constexpr EntryStep<AttachmentEntry> kAttachmentSteps[] = {
    {tag(PidTagAttachDataBinary), applyAttachData},
    {tag(PidTagLtpRowId), applyAttachRowId},
};
constexpr EntryStep<RecipientEntry> kRecipientSteps[] = {
    {tag(PidTagRecipientType), applyRecipientType},
};

// `kind` limits `readRowFor` to the fields of that entry type. Own fields run only the first step
// whose key matches, and values with no field are skipped.
template <class Entry, std::size_t N>
void parseEntry(const PropertyRow& row, Entry& entry, RecordKind kind, const EntryStep<Entry> (&steps)[N],
                std::uint32_t codePage) {
  for (const PropertyValue& v : row.values) {
    const PropertyField* field = readRowFor(v, kind);
    if (!field) continue;
    if (field->read != ReadRule::Own) {
      readInto(field->slot(entry), field->read, v, codePage);
      continue;
    }
    for (const auto& step : steps)
      if (step.key == field->key) {
        step.apply(entry, v);
        break;
      }
  }
}

// ---- Class patterns -----------------------------------------------------------

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // Folds only ASCII A–Z, so other bytes, including UTF-8 sequences, must match exactly.
    auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

struct ClassPattern {
  std::string_view prefix;
  ItemClassCode code;
};

// Tested in order; the first prefix that matches decides.  Message classes
// are case-insensitive ([MS-OXCMSG] 2.2.1.3).
constexpr ClassPattern kMessageClasses[] = {
    {"IPM.Note", ItemClassCode::Mail},
    {"IPM.Post", ItemClassCode::Mail},
    {"IPM.Fax", ItemClassCode::Mail},
    {"IPM.Recall.Report.Failure", ItemClassCode::Mail},
    {"IPM.Recall.Report.Success", ItemClassCode::Mail},
    {"REPORT.IPM.Note.IPNRN", ItemClassCode::Mail},
    {"REPORT.IPM.Note.NDR", ItemClassCode::Mail},
    {"REPORT.IPM.Note.DR", ItemClassCode::Mail},
    {"REPORT.IPM.Note.Delayed.DR", ItemClassCode::Mail},
    {"IPM.Document", ItemClassCode::Mail},
    {"IPM.Outlook.Recall", ItemClassCode::Mail},
    {"IPM.Recall.Report", ItemClassCode::Mail},
    {"IPM.Remote", ItemClassCode::Mail},
    {"IPM.Report", ItemClassCode::Mail},
    {"IPM.Resend", ItemClassCode::Mail},
    {"REPORT.IPM.Note.IPNNRN", ItemClassCode::Mail},
    {"REPORT.IPM.Schedule.Meeting.Request.NDR", ItemClassCode::Mail},
    {"REPORT.IPM.Schedule.Meeting.Resp.Pos.NDR", ItemClassCode::Mail},
    {"REPORT.IPM.Schedule.Meeting.Resp.Tent.NDR", ItemClassCode::Mail},
    {"REPORT.IPM.Schedule.Meeting.Canceled.NDR", ItemClassCode::Mail},
    {"REPORT.IPM.Note.SMIME.NDR", ItemClassCode::Mail},
    {"IPM.Contact", ItemClassCode::Contact},
    {"IPM.Appointment", ItemClassCode::Appointment},
    {"IPM.Schedule.Meeting.Resp.Pos", ItemClassCode::Appointment},
    {"IPM.Schedule.Meeting.Request", ItemClassCode::Appointment},
    {"IPM.Schedule.Meeting.Canceled", ItemClassCode::Appointment},
    {"IPM.Schedule.Meeting.Resp.Neg", ItemClassCode::Appointment},
    {"IPM.Schedule.Meeting.Resp.Tent", ItemClassCode::Appointment},
    {"IPM.StickyNote", ItemClassCode::StickyNote},
    {"IPM.Activity", ItemClassCode::Journal},
    {"IPM.Task", ItemClassCode::Task},  // also IPM.TaskRequest.*
    {"IPM.DistList", ItemClassCode::DistList},
    // The exceptions of a recurring appointment, embedded in its attachments
    // ([MS-OXOCAL] 2.2.10.1.2).
    {"IPM.OLE.CLASS.{00061055-0000-0000-C000-000000000046}", ItemClassCode::Appointment},
};

// Container classes are compared as written ([MS-OXOSFLD] values).
constexpr ClassPattern kContainerClasses[] = {
    {"IPF.Note", ItemClassCode::Mail},
    {"IPF.Imap", ItemClassCode::Mail},
    {"IPF.Contact", ItemClassCode::Contact},
    {"IPF.Journal", ItemClassCode::Journal},
    {"IPF.Appointment", ItemClassCode::Appointment},
    {"IPF.StickyNote", ItemClassCode::StickyNote},
    {"IPF.Task", ItemClassCode::Task},
};

// ---- One-off entry ids ------------------------------------------------------

// MAPI_ONE_OFF_UID ([MS-OXCDATA] 2.2.5.1).
constexpr std::array<std::uint8_t, 16> kOneOffProvider = {0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19,
                                                          0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02};
// The bit is tested in the 16-bit flags word at offset 22.
constexpr std::uint16_t kOneOffUnicode = 0x8000;  // MAPI_ONE_OFF_UNICODE
// 4 bytes of flags, the 16-byte provider, a 2-byte version and 2 bytes of flags, so strings start
// at offset 24.
constexpr std::size_t kOneOffHeader = 24;         // flags, provider, version, flags

// Reads one zero-terminated string at `at`, bounded by the entry; advances
// `at` past its terminator.  Empty when the terminator is missing.
std::optional<std::string> readOneOffString(ByteView entry, std::size_t& at, bool unicode, std::uint32_t codePage) {
  const std::size_t unit = unicode ? 2 : 1;
  // Steps in whole units from `at`, so a Unicode terminator counts only on a 2-byte boundary from
  // there. When no terminator turns up, `at` is left unchanged.
  for (std::size_t end = at; end + unit <= entry.size(); end += unit) {
    const bool zero = unicode ? (entry[end] == 0 && entry[end + 1] == 0) : entry[end] == 0;
    if (!zero) continue;
    const ByteView s = entry.subspan(at, end - at);
    at = end + unit;
    if (unicode) return utf16leToUtf8(s);
    // 8-bit text that does not decode gives an empty string, not nullopt, so the entry can still
    // be whole.
    return decodeCodePage(s, codePage).value_or(std::string{});
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> declaredCodePage(const PropertyRow& row) {
  // The message code page is tried before the internet one. A value that is not positive, or has
  // no ANSI page for `ansiCodePageFor` to map to, moves on to the next property.
  for (const std::uint16_t id : {PidTagMessageCodepage, PidTagInternetCodepage})
    if (const PropertyValue* v = row.find(id))
      if (const auto cp = intOf(*v); cp && *cp > 0)
        if (const auto ansi = ansiCodePageFor(static_cast<std::uint32_t>(*cp))) return *ansi;
  return std::nullopt;
}

// The order is the item's own declared page, then the store's page if it is known, then the legacy
// page if it is known, then the built-in default.
std::uint32_t codePageOf(const PropertyRow& row, const TextPolicy& policy) {
  if (const auto own = declaredCodePage(row)) return *own;
  if (policy.storeCodePage && isKnownCodePage(*policy.storeCodePage)) return *policy.storeCodePage;
  if (isKnownCodePage(policy.legacyCodePage)) return policy.legacyCodePage;
  return kDefaultLegacyCodePage;
}

void parseItemProperties(const PropertyRow& row, ItemRecord& record, const TextPolicy& policy) {
  // Chosen once before any value is read, so every 8-bit text uses it wherever the code page
  // property sits in the row.
  ItemContext context{record, codePageOf(row, policy)};
  record.textCodePage = context.codePage;
  for (const PropertyValue& v : row.values)
    if (const PropertyField* field = readRowFor(v)) applyRow(context, *field, v);
}

void parseAttachmentProperties(const PropertyRow& row, AttachmentEntry& attachment, std::uint32_t codePage) {
  parseEntry(row, attachment, RecordKind::Attachment, kAttachmentSteps, codePage);
}

RecipientEntry parseRecipientRow(const PropertyRow& row, std::uint32_t codePage) {
  RecipientEntry r;
  // Recipient rows read only recipient fields, plus the type step.
  parseEntry(row, r, RecordKind::Recipient, kRecipientSteps, codePage);
  return r;
}

// The first prefix in table order decides, so "IPM.TaskRequest.Accept" matches "IPM.Task". Only a
// bare "IPM", in any case, falls back to Mail, and "IPM.Foo" is Other.
ItemClassCode classOfMessageClass(std::string_view messageClass) {
  for (const auto& p : kMessageClasses)
    if (startsWithIgnoringCase(messageClass, p.prefix)) return p.code;
  if (messageClass.size() == 3 && startsWithIgnoringCase(messageClass, "IPM")) return ItemClassCode::Mail;
  return ItemClassCode::Other;
}

ItemClassCode classOfContainerClass(std::string_view containerClass) {
  // Compared case-sensitively, so "ipf.note" is Other; only the distribution-list prefix is then
  // tried without regard to case.
  for (const auto& p : kContainerClasses)
    if (containerClass.starts_with(p.prefix)) return p.code;
  if (startsWithIgnoringCase(containerClass, "IPM.DistList")) return ItemClassCode::DistList;
  return ItemClassCode::Other;
}

std::vector<DistListMember> parseOneOffMembers(ByteView value, std::uint32_t codePage) {
  std::vector<DistListMember> members;
  for (const ByteView entry : splitMultiValued(value)) {
    // An entry needs the full 24-byte header and the provider id at offset 4, which the size check
    // keeps in bounds.
    if (entry.size() < kOneOffHeader) continue;
    if (!std::equal(kOneOffProvider.begin(), kOneOffProvider.end(), entry.begin() + 4)) continue;
    const bool unicode = (loadLe16(entry.data() + 22) & kOneOffUnicode) != 0;
    std::size_t at = kOneOffHeader;
    auto name = readOneOffString(entry, at, unicode, codePage);
    // Name, address type and address are read in turn, and each read runs only when the one before
    // found its terminator.
    auto type = name ? readOneOffString(entry, at, unicode, codePage) : std::nullopt;
    auto address = type ? readOneOffString(entry, at, unicode, codePage) : std::nullopt;
    if (!address) continue;  // cut short: not a whole entry
    members.push_back({std::move(*name), std::move(*type), std::move(*address)});
  }
  return members;
}

Bytes encodeOneOffEntryId(const DistListMember& member, bool unicode, std::uint32_t codePage) {
  return encodeOneOffEntryId(member.displayName, member.addressType, member.emailAddress, unicode, codePage);
}

Bytes encodeOneOffEntryId(std::string_view displayName, std::string_view addressType, std::string_view emailAddress,
                          bool unicode, std::uint32_t codePage) {
  Bytes out;
  // The 3 counts one terminator per string. The reserve is only a size hint, since UTF-16 and
  // code-page lengths can differ from the UTF-8 sizes.
  const std::size_t textBytes = displayName.size() + addressType.size() + emailAddress.size() + 3;
  out.reserve(kOneOffHeader + (unicode ? 2 * textBytes : textBytes));
  // The layout `parseOneOffMembers` expects: flags, provider, a zero version, then the flags word
  // with the Unicode bit.
  appendLe32(out, 0);  // flags
  for (const std::uint8_t b : kOneOffProvider) out.push_back(b);
  appendLe16(out, 0);
  appendLe16(out, unicode ? kOneOffUnicode : 0);
  for (const std::string_view s : {displayName, addressType, emailAddress}) {
    if (unicode) {
      appendUtf16le(s, out);
    } else {
      // A string that cannot be encoded is written as empty but still terminated, so the later
      // strings keep their positions.
      const Bytes text = encodeCodePage(s, codePage).value_or(Bytes{});
      out.insert(out.end(), text.begin(), text.end());
    }
    // Two zero bytes end a Unicode string, one ends an 8-bit string.
    out.insert(out.end(), unicode ? 2 : 1, 0);
  }
  return out;
}

}  // namespace qm::store
