// The one table of the record fields and their properties: which property
// fills which field of an `ItemRecord`, how the property context parser reads
// it, which writer step copies it back (and as which type), and the name
// `qmtool show` prints for it.  The parser, the writers' field copying and
// qmtool's field names are walks over this table; a field that needs more
// than a plain copy names the step of its own that handles it.  The fields of
// an item's attachments and recipient rows have rows of their own.
//
// A field may have several rows: one per property it is read from or written
// to (a contact's business city is PidTagLocality and PidLidWorkAddressCity).
// A property is read into at most one field.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/ltp/property_tags.h"
#include "store/messaging/item_record.h"

namespace qm::store {

// Which part of an `ItemRecord` a field lives in; Attachment and Recipient:
// a field of one `AttachmentEntry` or `RecipientEntry` of the item.
enum class RecordPart : std::uint8_t {
  Item,
  Envelope,
  Folder,
  Contact,
  Appointment,
  Journal,
  StickyNote,
  Task,
  Attachment,
  Recipient,
};

// The record a part's fields are read into: the item, one attachment or one
// recipient row.  A property is read into at most one field of each.
enum class RecordKind : std::uint8_t { Item, Attachment, Recipient };
RecordKind recordKindOf(RecordPart part);

// How the property context parser fills the field from the property.
enum class ReadRule : std::uint8_t {
  Set,      // the value replaces what an earlier property put there
  IfEmpty,  // only while the field is still empty (a twin of a property that wins)
  Own,      // a step of the parser's own (message class, subject, bodies, appointment times ...)
  Ignore,   // written by the writers, never read
};

// The writer step that copies the field to the property, in table order.
// Each step is one guarded group of the writers; None: not copied by a walk.
enum class WriteStep : std::uint8_t {
  None,
  ItemTimes,
  DisplayName,
  Comment,
  Message,
  Subject,
  DisplayTexts,
  Times,
  Report,
  InternetHeaders,
  Sender,
  Categories,
  LinkedContacts,
  Appointment,
  Contact,
  ContactList,  // a contact's directory list and its number, with the item's code page
  Journal,
  StickyNote,
  Task,
};

// When a row's second field stands in for its own.
enum class Fallback : std::uint8_t {
  None,
  WhenAbsent,  // the own field is missing
  WhenEmpty,   // the own field is missing or an empty text
};

// A property: a fixed id, or a property set with a LID or a name.
struct PropertyKey {
  std::uint16_t id = 0;  // fixed id (below 0x8000); 0 for a named property
  Guid set{};
  std::uint32_t lid = 0;  // numeric named property
  std::string_view name;  // string-named property (lid 0)

  bool isNamed() const { return id == 0; }
  friend bool operator==(const PropertyKey&, const PropertyKey&) = default;
};

constexpr PropertyKey tag(std::uint16_t id) { return PropertyKey{id, {}, 0, {}}; }
constexpr PropertyKey named(NamedId n) { return PropertyKey{0, n.set, n.lid, {}}; }
constexpr PropertyKey named(Guid set, std::string_view name) { return PropertyKey{0, set, 0, name}; }

// Whether a value read from a store is this property.
bool matches(const PropertyKey& key, const PropertyValue& value);

// A field of a record, by its type.  Monostate: the row names no field (it
// only marks its part as met), or the part is absent.
using FieldSlot =
    std::variant<std::monostate, OptText*, OptInt*, OptTime*, OptBytes*, std::optional<bool>*, std::optional<double>*,
                 std::optional<std::int16_t>*, std::vector<std::string>*, std::optional<SubjectInfo>*,
                 std::optional<std::uint32_t>*, std::optional<RecipientType>*>;
using FieldView =
    std::variant<std::monostate, const OptText*, const OptInt*, const OptTime*, const OptBytes*,
                 const std::optional<bool>*, const std::optional<double>*, const std::optional<std::int16_t>*,
                 const std::vector<std::string>*, const std::optional<SubjectInfo>*,
                 const std::optional<std::uint32_t>*, const std::optional<RecipientType>*>;

// How a row reaches its field: from the record of its kind (an item, an
// attachment or a recipient row).  Asked with a record of another kind it
// names no field (monostate).
template <class Result, template <class> class Ref>
class FieldAccess {
 public:
  constexpr FieldAccess(Result (*item)(Ref<ItemRecord>)) : m_item(item) {}
  constexpr FieldAccess(Result (*attachment)(Ref<AttachmentEntry>)) : m_attachment(attachment) {}
  constexpr FieldAccess(Result (*recipient)(Ref<RecipientEntry>)) : m_recipient(recipient) {}

  Result operator()(Ref<ItemRecord> r) const { return m_item ? m_item(r) : Result{}; }
  Result operator()(Ref<AttachmentEntry> r) const { return m_attachment ? m_attachment(r) : Result{}; }
  Result operator()(Ref<RecipientEntry> r) const { return m_recipient ? m_recipient(r) : Result{}; }

 private:
  Result (*m_item)(Ref<ItemRecord>) = nullptr;
  Result (*m_attachment)(Ref<AttachmentEntry>) = nullptr;
  Result (*m_recipient)(Ref<RecipientEntry>) = nullptr;
};

template <class T>
using MutableRef = T&;
template <class T>
using ConstRef = const T&;
using FieldSlotAccess = FieldAccess<FieldSlot, MutableRef>;
using FieldViewAccess = FieldAccess<FieldView, ConstRef>;

struct PropertyField {
  PropertyKey key;
  PropType type{};  // the type the writers give the property; PropType{} (0) when not written
  RecordPart part{};
  std::string_view label;  // the field's name in `qmtool show`
  FieldSlotAccess slot;    // the field, its part created
  FieldViewAccess view;    // the field; monostate when its part is absent
  std::uint8_t shown = 0;  // its place among its part's fields in `qmtool show` (from 1); 0: another row shows it
  ReadRule read = ReadRule::Set;
  WriteStep write = WriteStep::None;
  Fallback fallback = Fallback::None;
  FieldView (*orElse)(const ItemRecord&) = nullptr;  // the field that stands in
};

// Every row.  Rows of one write step are in the order the writers put them.
std::span<const PropertyField> propertyTable();

// The row the parser reads `value` by into a record of `kind` (ReadRule Set,
// IfEmpty or Own), or null.
const PropertyField* readRowFor(const PropertyValue& value, RecordKind kind = RecordKind::Item);

// The shown rows of one part, in `qmtool show`'s order.
std::vector<const PropertyField*> shownFields(RecordPart part);

}  // namespace qm::store
