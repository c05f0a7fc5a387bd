/*
 * Walks an item record and reports it to a FieldSink as a stream of calls: scalars under their
 * keys, parts as named objects, lists as arrays whose elements have empty keys. visitRecord writes
 * the class, the item's own fields, each present part, distribution-list members, recipients and
 * attachments, recursing into embedded messages. writeItemFields then appends the damage. Which
 * fields appear, and in what order, comes from store::shownFields, and each field's value type
 * selects a visit overload. RecordedFields keeps such calls in order so replay can make them again
 * on another sink; begin and end calls stay paired because every writer here emits them in pairs.
 */
#include "preview/item_fields.h"

#include <optional>
#include <utility>
#include <variant>

#include "base/bytes.h"
#include "base/file_time.h"
#include "store/messaging/property_table.h"

namespace qm::preview {

// ---- Recorded calls ---------------------------------------------------------

void RecordedFields::text(std::string_view key, std::string_view value) {
  add(Call::Text, key).text = std::string(value);
}
void RecordedFields::number(std::string_view key, std::int64_t value) { add(Call::Number, key).number = value; }
void RecordedFields::real(std::string_view key, double value) { add(Call::Real, key).real = value; }
// Booleans share the number slot as 0 or 1, and replay turns any nonzero value back into true.
void RecordedFields::boolean(std::string_view key, bool value) { add(Call::Boolean, key).number = value ? 1 : 0; }
void RecordedFields::null(std::string_view key) { add(Call::Null, key); }
void RecordedFields::beginObject(std::string_view key) { add(Call::BeginObject, key); }
void RecordedFields::endObject() { add(Call::EndObject, {}); }
void RecordedFields::beginArray(std::string_view key) { add(Call::BeginArray, key); }
void RecordedFields::endArray() { add(Call::EndArray, {}); }

// The returned reference points into m_calls and holds only until the next add, since emplace_back
// may reallocate. Each public method therefore stores its value straight away.
RecordedFields::Entry& RecordedFields::add(Call call, std::string_view key) {
  Entry& entry = m_calls.emplace_back();
  entry.call = call;
  entry.key = std::string(key);
  return entry;
}

// Calls are replayed in recorded order with the stored key. End calls were recorded with an empty
// key, and they are replayed without one.
void RecordedFields::replay(FieldSink& sink) const {
  for (const Entry& e : m_calls) {
    switch (e.call) {
      case Call::Text:
        sink.text(e.key, e.text);
        break;
      case Call::Number:
        sink.number(e.key, e.number);
        break;
      case Call::Real:
        sink.real(e.key, e.real);
        break;
      case Call::Boolean:
        sink.boolean(e.key, e.number != 0);
        break;
      case Call::Null:
        sink.null(e.key);
        break;
      case Call::BeginObject:
        sink.beginObject(e.key);
        break;
      case Call::EndObject:
        sink.endObject();
        break;
      case Call::BeginArray:
        sink.beginArray(e.key);
        break;
      case Call::EndArray:
        sink.endArray();
        break;
    }
  }
}

// ---- Records ----------------------------------------------------------------

namespace {

// The first bytes of a value in hex.
std::string hexOf(ByteView bytes, std::size_t limit) {
  // Each byte gives two lowercase digits, high nibble first, so bytes 0xAB 0x01 give "ab01".
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

// At most 64 bytes are shown, which is at most 128 hex digits. The "size" beside them still
// reports the full length.
constexpr std::size_t kHexLimit = 64;

// Each optional overload writes nothing for an absent value, so an absent field leaves no key at
// all rather than a null.
void visit(FieldSink& s, std::string_view key, const store::OptText& v) {
  if (v) s.text(key, *v);
}
void visit(FieldSink& s, std::string_view key, const store::OptTime& v) {
  // Times are written as ISO 8601 UTC text, not as numbers.
  if (v) s.text(key, formatIso8601Utc(*v));
}
void visit(FieldSink& s, std::string_view key, const store::OptInt& v) {
  if (v) s.number(key, *v);
}
void visit(FieldSink& s, std::string_view key, const std::optional<std::int16_t>& v) {
  if (v) s.number(key, *v);
}
void visit(FieldSink& s, std::string_view key, const std::optional<std::uint32_t>& v) {
  if (v) s.number(key, *v);
}
void visit(FieldSink& s, std::string_view key, const std::optional<store::RecipientType>& v) {
  // Recipient types are written as their underlying number.
  if (v) s.number(key, static_cast<std::int64_t>(*v));
}
void visit(FieldSink& s, std::string_view key, const std::optional<bool>& v) {
  if (v) s.boolean(key, *v);
}
void visit(FieldSink& s, std::string_view key, const std::optional<double>& v) {
  if (v) s.real(key, *v);
}
// Byte values: their size and their first bytes in hex.
void visit(FieldSink& s, std::string_view key, const store::OptBytes& v) {
  // A byte value becomes an object with two keys, for example {"size": 3, "hex": "0a0b0c"}.
  if (!v) return;
  s.beginObject(key);
  s.number("size", static_cast<std::int64_t>(v->size()));
  s.text("hex", hexOf(*v, kHexLimit));
  s.endObject();
}
void visit(FieldSink& s, std::string_view key, const std::vector<std::string>& v) {
  // An empty list writes no array, just as an absent optional writes no key.
  if (v.empty()) return;
  s.beginArray(key);
  // Elements get an empty key, which sinks ignore inside an array.
  for (const auto& x : v) s.text("", x);
  s.endArray();
}
void visit(FieldSink& s, std::string_view key, const std::optional<store::SubjectInfo>& v) {
  if (!v) return;
  s.beginObject(key);
  s.boolean("marked", v->marked);
  s.number("prefixLength", v->prefixLength);
  s.text("text", v->text);
  s.endObject();
}

// The monostate alternative of a field view writes nothing.
void visit(FieldSink&, std::string_view, std::monostate) {}
// A field viewed through a pointer is dereferenced and handed to the overload for its type, so the
// pointer must not be null.
template <class T>
void visit(FieldSink& s, std::string_view key, const T* field) {
  visit(s, key, *field);
}

// The fields of one part the record (an item, an attachment or a recipient
// row) holds, named and ordered by the property table.
template <class Record>
void visitFields(FieldSink& s, const Record& r, store::RecordPart part) {
  // row->view(r) gives the field as a variant, and std::visit sends it to the visit overload
  // matching its type, under the table's label.
  for (const store::PropertyField* row : store::shownFields(part))
    std::visit([&](const auto& field) { visit(s, row->label, field); }, row->view(r));
}

// visitFields receives the whole record r rather than sub; sub is only tested for presence, and
// the table's views reach the part through r.
template <class T>
void visitPart(FieldSink& s, std::string_view key, const store::ItemRecord& r, const std::optional<T>& sub,
               store::RecordPart part) {
  if (!sub) return;
  s.beginObject(key);
  visitFields(s, r, part);
  s.endObject();
}

void visitRecord(FieldSink& s, const store::ItemRecord& r) {
  s.text("class", store::itemClassName(r.classCode));
  using store::RecordPart;
  visitFields(s, r, RecordPart::Item);
  // textCodePage is written only when it is nonzero.
  if (r.textCodePage) s.number("textCodePage", r.textCodePage);
  // Parts appear in this fixed order, and only those the record holds.
  visitPart(s, "envelope", r, r.envelope, RecordPart::Envelope);
  visitPart(s, "folderInfo", r, r.folderInfo, RecordPart::Folder);
  visitPart(s, "contact", r, r.contact, RecordPart::Contact);
  visitPart(s, "appointment", r, r.appointment, RecordPart::Appointment);
  visitPart(s, "journal", r, r.journal, RecordPart::Journal);
  visitPart(s, "stickyNote", r, r.stickyNote, RecordPart::StickyNote);
  visitPart(s, "task", r, r.task, RecordPart::Task);
  if (r.distListMembers) {
    s.beginArray("distListMembers");
    for (const auto& m : *r.distListMembers) {
      s.beginObject("");
      s.text("displayName", m.displayName);
      s.text("addressType", m.addressType);
      s.text("emailAddress", m.emailAddress);
      s.endObject();
    }
    s.endArray();
  }
  // "recipients" and "attachments" are always written, as empty arrays when the record has none.
  s.beginArray("recipients");
  for (const auto& rec : r.recipients) {
    s.beginObject("");
    visitFields(s, rec, RecordPart::Recipient);
    // Each recipient object ends with "complete", taken from isComplete after the table's fields.
    s.boolean("complete", rec.isComplete());
    s.endObject();
  }
  s.endArray();
  s.beginArray("attachments");
  for (const auto& a : r.attachments) {
    s.beginObject("");
    visitFields(s, a, RecordPart::Attachment);
    // Held: the show command reads every attachment's data first.
    visit(s, "data", a.data ? a.data->read() : std::nullopt);
    // An embedded message nests its whole record under "embedded". Its damage is not written,
    // because writeDamage runs only for the top-level record.
    if (a.embedded) {
      s.beginObject("embedded");
      visitRecord(s, *a.embedded);
      s.endObject();
    }
    s.endObject();
  }
  s.endArray();
}

// What of an item its read could not get, after its fields; nothing when it
// read whole.  "text" is the same words as the save's log row; "kinds" one
// fixed name per kind of damage met; "lostAttachments" the attachments left
// out for it.
void writeDamage(FieldSink& sink, const store::ItemDamage& damage) {
  using store::DamageKind;
  // Kinds are written in this table's order, not in the order they were met.
  static constexpr std::pair<DamageKind, const char*> kKinds[] = {
      {DamageKind::BlockCrc, "block-crc"},
      {DamageKind::BlockMissing, "block-missing"},
      {DamageKind::DataTreeCut, "data-tree-cut"},
      {DamageKind::DataOverLimit, "data-over-limit"},
      {DamageKind::PropertiesUnreadable, "properties-unreadable"},
      {DamageKind::TableUnreadable, "table-unreadable"},
      {DamageKind::AttachmentDataMissing, "attachment-data-missing"},
      {DamageKind::SubnodesMissing, "subnodes-missing"},
  };
  // An item without damage gets no "damage" key at all.
  if (!damage.any()) return;
  sink.beginObject("damage");
  sink.text("text", damage.describe());
  sink.beginArray("kinds");
  for (const auto& [kind, name] : kKinds)
    if (damage.has(kind)) sink.text("", name);
  sink.endArray();
  // "kinds" is always written inside a damage object, even when empty, while "lostAttachments" is
  // left out when there are none.
  if (!damage.lostAttachments.empty()) {
    sink.beginArray("lostAttachments");
    for (const std::string& name : damage.lostAttachments) sink.text("", name);
    sink.endArray();
  }
  sink.endObject();
}

}  // namespace

// Damage comes after every field, so a reader of the stream in order meets it last.
void writeItemFields(FieldSink& sink, const store::ItemRecord& record) {
  visitRecord(sink, record);
  writeDamage(sink, record.damage);
}

}  // namespace qm::preview
