/*
 * Turns a nested stream of key and value calls into output: JsonSink writes compact JSON and
 * TextSink writes one "dotted.path: value" line per scalar, numbering array elements from 0. Both
 * keep a stack of open levels that each begin call pushes and each end call pops, so callers must
 * pair them. writeRecord walks an item record through the property table's field lists, its
 * optional parts, recipients, attachments and embedded messages, omitting every absent value.
 */
#include "qmtool/field_sink.h"

#include <cinttypes>

#include "base/file_time.h"
#include "store/messaging/property_table.h"

namespace qmtool {

namespace store = qm::store;

// ---- JSON -------------------------------------------------------------------

void JsonSink::quoted(std::string_view s) {
  std::fputc('"', m_out);
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        std::fputs("\\\"", m_out);
        break;
      case '\\':
        std::fputs("\\\\", m_out);
        break;
      case '\n':
        std::fputs("\\n", m_out);
        break;
      case '\r':
        std::fputs("\\r", m_out);
        break;
      case '\t':
        std::fputs("\\t", m_out);
        break;
      default:
        if (c < 0x20)
          std::fprintf(m_out, "\\u%04x", c);
        else
          std::fputc(c, m_out);
    }
  }
  std::fputc('"', m_out);
}

// At top level nothing is written and the key is ignored; inside a level every element but the
// first gets a comma, and only objects write the key, so two numbers give {"a":1,"b":2} in an
// object and [1,2] in an array.
void JsonSink::prefix(std::string_view key) {
  if (m_levels.empty()) return;
  Level& level = m_levels.back();
  if (!level.first) std::fputc(',', m_out);
  level.first = false;
  if (!level.array) {
    quoted(key);
    std::fputc(':', m_out);
  }
}

void JsonSink::text(std::string_view key, std::string_view value) {
  prefix(key);
  quoted(value);
}
void JsonSink::number(std::string_view key, std::int64_t value) {
  prefix(key);
  std::fprintf(m_out, "%" PRId64, value);
}
void JsonSink::real(std::string_view key, double value) {
  prefix(key);
  // Seventeen significant digits are enough to read the same double back.
  std::fprintf(m_out, "%.17g", value);
}
void JsonSink::boolean(std::string_view key, bool value) {
  prefix(key);
  std::fputs(value ? "true" : "false", m_out);
}
void JsonSink::null(std::string_view key) {
  prefix(key);
  std::fputs("null", m_out);
}
void JsonSink::beginObject(std::string_view key) {
  prefix(key);
  std::fputc('{', m_out);
  // A Level holds whether it is an array, then whether no element has been written yet.
  m_levels.push_back({false, true});
}
void JsonSink::endObject() {
  m_levels.pop_back();
  std::fputc('}', m_out);
  // The newline follows only the outermost object, ending the one-line document.
  if (m_levels.empty()) std::fputc('\n', m_out);
}
void JsonSink::beginArray(std::string_view key) {
  prefix(key);
  std::fputc('[', m_out);
  m_levels.push_back({true, true});
}
void JsonSink::endArray() {
  m_levels.pop_back();
  std::fputc(']', m_out);
}

// ---- Text -------------------------------------------------------------------

std::string TextSink::path(std::string_view key) {
  // At top level the key is used as it is; inside an object it follows the parent's path and a
  // dot, and inside an array an index takes its place, so with a root object of empty path a
  // recipient's name is "recipients.0.displayName".
  if (m_levels.empty()) return std::string(key);
  Level& level = m_levels.back();
  std::string p = level.path;
  if (!p.empty()) p += '.';
  if (level.array)
    p += std::to_string(level.next++);
  else
    p += key;
  return p;
}

void TextSink::line(std::string_view key, std::string_view value) {
  const std::string p = path(key);
  // %.*s prints the view by its length, so it needs no terminating NUL.
  std::fprintf(m_out, "%s: %.*s\n", p.c_str(), static_cast<int>(value.size()), value.data());
}

// Newlines and CRs are escaped so each value stays on its own line.
void TextSink::text(std::string_view key, std::string_view value) {
  std::string escaped;
  for (const char c : value) {
    if (c == '\n')
      escaped += "\\n";
    else if (c == '\r')
      escaped += "\\r";
    else
      escaped += c;
  }
  line(key, escaped);
}
void TextSink::number(std::string_view key, std::int64_t value) { line(key, std::to_string(value)); }
// std::to_string prints doubles with six decimals, unlike the JSON sink.
void TextSink::real(std::string_view key, double value) { line(key, std::to_string(value)); }
void TextSink::boolean(std::string_view key, bool value) { line(key, value ? "true" : "false"); }
void TextSink::null(std::string_view key) { line(key, "-"); }
// Opening a level prints nothing, so an empty object or array leaves no line at all.
void TextSink::beginObject(std::string_view key) { m_levels.push_back({path(key), false, 0}); }
void TextSink::endObject() { m_levels.pop_back(); }
void TextSink::beginArray(std::string_view key) { m_levels.push_back({path(key), true, 0}); }
void TextSink::endArray() { m_levels.pop_back(); }

// ---- Records ----------------------------------------------------------------

std::string hexOf(qm::ByteView bytes, std::size_t limit) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

namespace {

constexpr std::size_t kHexLimit = 64;

// Each overload writes nothing for an absent value, so the key is missing entirely rather than
// shown as null.
void visit(FieldSink& s, std::string_view key, const store::OptText& v) {
  if (v) s.text(key, *v);
}
void visit(FieldSink& s, std::string_view key, const store::OptTime& v) {
  if (v) s.text(key, qm::formatIso8601Utc(*v));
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
  // Recipient types are shown by their integer value.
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
  if (!v) return;
  s.beginObject(key);
  s.number("size", static_cast<std::int64_t>(v->size()));
  s.text("hex", hexOf(*v, kHexLimit));
  s.endObject();
}
// An empty list is omitted like an absent value.
void visit(FieldSink& s, std::string_view key, const std::vector<std::string>& v) {
  if (v.empty()) return;
  s.beginArray(key);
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

// Used for the alternative a field view takes when it has no value to show.
void visit(FieldSink&, std::string_view, std::monostate) {}
template <class T>
void visit(FieldSink& s, std::string_view key, const T* field) {
  visit(s, key, *field);
}

// The fields of one part the record (an item, an attachment or a recipient
// row) holds, named and ordered by the property table.
template <class Record>
void visitFields(FieldSink& s, const Record& r, store::RecordPart part) {
  // Each row's view of the record returns a variant, and std::visit calls the overload for
  // whichever alternative it holds, under the row's label.
  for (const store::PropertyField* row : store::shownFields(part))
    std::visit([&](const auto& field) { visit(s, row->label, field); }, row->view(r));
}

// The optional part is only tested for presence; its fields are read from the whole record through
// the table's rows for that part.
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
  // A zero code page is left out.
  if (r.textCodePage) s.number("textCodePage", r.textCodePage);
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
  // Recipients and attachments are always written, as empty arrays when there are none, unlike the
  // optional parts above.
  s.beginArray("recipients");
  for (const auto& rec : r.recipients) {
    s.beginObject("");
    visitFields(s, rec, RecordPart::Recipient);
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
    if (a.embedded) {
      s.beginObject("embedded");
      // Embedded messages recurse, so their fields nest under "embedded" as deep as the messages
      // are nested.
      visitRecord(s, *a.embedded);
      s.endObject();
    }
    s.endObject();
  }
  s.endArray();
}

}  // namespace

void writeRecord(FieldSink& sink, const store::ItemRecord& record) { visitRecord(sink, record); }

}  // namespace qmtool
