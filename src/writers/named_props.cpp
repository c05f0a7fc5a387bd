#include "writers/named_props.h"

#include <cstdint>

#include "base/text.h"
#include "mailstore/prop_tags.h"

namespace qm::writers {

namespace {

using mailstore::PropKey;
using mailstore::PropValue;
// Writes an integer as the given type. For Boolean, any nonzero value becomes true (2 gives true).
// For Int16, only the low 16 bits are kept (70000 becomes 4464). Every other type goes through
// PropValue(type, v) unchanged.
void setValue(PropertyBag& bag, PropKey key, PropType type, std::int32_t v) {
  switch (type) {
    case PropType::Boolean:
      bag.set(std::move(key), PropValue::boolean(v != 0));
      break;
    case PropType::Int16:
      bag.set(std::move(key), PropValue::int16(static_cast<std::int16_t>(v)));
      break;
    default:
      bag.set(std::move(key), PropValue(type, v));
      break;
  }
}

}  // namespace

// The result is named by numeric lid and carries no string name.
NamedProperty nameOf(const NamedField& field) { return NamedProperty{field.set, field.lid, {}}; }

// Named by string in PS_PUBLIC_STRINGS, with no lid, so it is keyed differently from every nameOf
// result.
NamedProperty keywordsName() {
  return NamedProperty{store::PS_PUBLIC_STRINGS, std::nullopt, std::string(store::kNameKeywords)};
}

// The function-local static is initialised once, on the first call, and every later call returns
// that same object.
const Guid& psetidMeeting() {
  static const Guid g = store::PSETID_Meeting;
  return g;
}

NamedProperty isRecurringName() {
  return NamedProperty{store::PidLidIsRecurring.set, store::PidLidIsRecurring.lid, {}};
}

// Ticks are copied as they are: no zone shift and no range check.
mailstore::FileTime toStoreTime(FileTime t) { return mailstore::FileTime{t.ticks}; }

// Every putField overload does nothing for an absent value, but it does put a present empty text
// or empty byte string.
void putField(PropertyBag& bag, PropTag tag, const store::OptText& value) {
  if (value) bag.set(tag, PropValue::string(*value));
}
void putField(PropertyBag& bag, PropTag tag, const store::OptTime& value) {
  if (value) bag.set(tag, PropValue::time(toStoreTime(*value)));
}
// The int is written through setValue under the tag's own type, so a Boolean or Int16 tag gets the
// conversions described there.
void putField(PropertyBag& bag, PropTag tag, const store::OptInt& value) {
  if (value) setValue(bag, PropKey::id(tag.id), tag.type, *value);
}
void putField(PropertyBag& bag, PropTag tag, const store::OptBytes& value) {
  if (value) bag.set(tag, PropValue::binary(*value));
}
void putField(PropertyBag& bag, const NamedField& f, const store::OptText& value) {
  if (value) bag.set(nameOf(f), PropValue::string(*value));
}
void putField(PropertyBag& bag, const NamedField& f, const store::OptTime& value) {
  if (value) bag.set(nameOf(f), PropValue::time(toStoreTime(*value)));
}
void putField(PropertyBag& bag, const NamedField& f, const store::OptInt& value) {
  if (value) setValue(bag, PropKey::named(nameOf(f)), f.type, *value);
}
void putField(PropertyBag& bag, const NamedField& f, const std::optional<bool>& value) {
  if (value) bag.set(nameOf(f), PropValue::boolean(*value));
}
void putField(PropertyBag& bag, const NamedField& f, const std::optional<double>& value) {
  if (value) bag.set(nameOf(f), PropValue::float64(*value));
}
void putField(PropertyBag& bag, const NamedField& f, const store::OptBytes& value) {
  if (value) bag.set(nameOf(f), PropValue::binary(*value));
}
// Hands the list to putStrings, so empty elements are dropped here too.
void putField(PropertyBag& bag, const NamedField& f, const std::vector<std::string>& values) {
  putStrings(bag, nameOf(f), values);
}

// Keeps the order of the non-empty texts: {"a","","b"} becomes {"a","b"}. When every element is
// empty, nothing is set, and anything already under the name stays.
void putStrings(PropertyBag& bag, const NamedProperty& name, const std::vector<std::string>& values) {
  std::vector<std::string> kept;
  for (const auto& v : values)
    if (!v.empty()) kept.push_back(v);
  if (!kept.empty()) bag.set(name, PropValue::strings(std::move(kept)));
}

// ---- Stored text lists ----------------------------------------------------

namespace {

// A unit counts as Latin when its high byte is 0. ASCII "ab" stored as 61 00 62 00 gives 2 units,
// both Latin, so the answer is true. The 8-bit bytes 61 62 63 64 read as units 0x6261 and 0x6463,
// none Latin, so the answer is false. With no entries, or only empty ones, 0 >= 0 returns true.
bool readsAsLatinUtf16(const std::vector<ByteView>& entries) {
  std::size_t units = 0, latin = 0;
  for (const ByteView e : entries) {
    // An odd byte count cannot be UTF-16, so that one entry makes the whole list read as 8-bit.
    if (e.size() % 2 != 0) return false;
    for (std::size_t i = 0; i + 1 < e.size(); i += 2) {
      const unsigned unit = e[i] | (unsigned{e[i + 1]} << 8);
      if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low surrogate alone
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        // A high surrogate needs a full second unit after it. When fewer than 4 bytes remain from
        // i, the pair is cut short.
        if (i + 3 >= e.size()) return false;
        const unsigned next = e[i + 2] | (unsigned{e[i + 3]} << 8);
        if (next < 0xDC00 || next > 0xDFFF) return false;
        // The surrogate pair counts as one unit. Its Latin test then reads the high byte of the
        // low surrogate, which is never 0.
        i += 2;
      }
      ++units;
      if (e[i + 1] == 0) ++latin;
    }
  }
  return latin * 2 >= units;
}

}  // namespace

// One width decision covers every entry. With code page 0 the default is used. An entry that fails
// to decode becomes an empty string, which strings() in putRow later drops.
std::vector<std::string> storedTextList(ByteView stored, std::uint32_t codePage) {
  if (codePage == 0) codePage = kDefaultLegacyCodePage;
  const auto entries = splitMultiValued(stored);
  std::vector<std::string> out;
  const bool wide = readsAsLatinUtf16(entries);
  for (const ByteView e : entries)
    out.push_back(wide ? utf16leToUtf8(e) : decodeCodePage(e, codePage).value_or(std::string{}));
  return out;
}

// ---- Walks of the property table ---------------------------------------------

namespace {

// Merges several lambdas into one visitor for std::visit. The deduction guide lets Overloaded{...}
// take the lambdas' types.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

using store::FieldView;

// True only for a text field whose pointer is set, whose optional holds a value and whose text is
// non-empty. A field of any other type gives false.
bool nonEmptyText(const FieldView& v) {
  const auto* text = std::get_if<const store::OptText*>(&v);
  return text && *text && **text && !(**text)->empty();
}

// The empty view is never present, and a string list is present only when it is non-empty. The
// generic lambda covers every other field pointer by has_value().
bool present(const FieldView& v) {
  return std::visit(
      Overloaded{[](std::monostate) { return false; }, [](const std::vector<std::string>* f) { return !f->empty(); },
                 [](const auto* f) { return f->has_value(); }},
      v);
}

// The field a row puts: its own, or the one that stands in for it.
FieldView chosenField(const store::PropertyField& row, const store::ItemRecord& record) {
  FieldView own = row.view(record);
  switch (row.fallback) {
    case store::Fallback::None:
      return own;
    case store::Fallback::WhenAbsent:
      return present(own) ? own : row.orElse(record);
    case store::Fallback::WhenEmpty: {
      if (nonEmptyText(own)) return own;
      FieldView other = row.orElse(record);
      return nonEmptyText(other) ? other : FieldView{};
    }
  }
  // Reached only for a fallback value outside the three enumerators; the row's own field is then
  // used.
  return own;
}

// A row has one of three key forms. A fixed id is put as PropTag with the row's type. A named key
// uses its string name when that is non-empty, otherwise its lid. propKey makes the same choice
// for the setValue path.
void putRow(PropertyBag& bag, const store::PropertyField& row, const FieldView& field, std::uint32_t codePage) {
  const auto type = static_cast<PropType>(row.type);
  const store::PropertyKey& key = row.key;
  auto put = [&](PropValue value) {
    if (!key.isNamed()) {
      bag.set(PropTag{key.id, type}, std::move(value));
    } else if (!key.name.empty()) {
      bag.set(NamedProperty{key.set, std::nullopt, std::string(key.name)}, std::move(value));
    } else {
      bag.set(NamedProperty{key.set, key.lid, {}}, std::move(value));
    }
  };
  auto propKey = [&] {
    return key.isNamed()
               ? PropKey::named(key.name.empty() ? NamedProperty{key.set, key.lid, {}}
                                                 : NamedProperty{key.set, std::nullopt, std::string(key.name)})
               : PropKey::id(key.id);
  };
  auto strings = [&](const std::vector<std::string>& values) {
    std::vector<std::string> kept;
    for (const auto& v : values)
      if (!v.empty()) kept.push_back(v);
    if (!kept.empty()) put(PropValue::strings(std::move(kept)));
  };
  std::visit(Overloaded{
                 [](std::monostate) {},
                 [&](const store::OptText* f) {
                   if (*f) put(PropValue::string(**f));
                 },
                 [&](const store::OptTime* f) {
                   if (*f) put(PropValue::time(toStoreTime(**f)));
                 },
                 [&](const store::OptInt* f) {
                   if (*f) setValue(bag, propKey(), type, **f);
                 },
                 [&](const store::OptBytes* f) {
                   // Bytes whose row is typed MvString go out as texts decoded by storedTextList
                   // with the record's code page; any other bytes go out as binary.
                   if (!*f) return;
                   // A multi-valued text kept as its stored bytes goes out as texts.
                   if (type == PropType::MvString)
                     strings(storedTextList(**f, codePage));
                   else
                     put(PropValue::binary(**f));
                 },
                 [&](const std::optional<bool>* f) {
                   if (*f) put(PropValue::boolean(**f));
                 },
                 [&](const std::optional<double>* f) {
                   if (*f) put(PropValue::float64(**f));
                 },
                 [&](const std::optional<std::int16_t>* f) {
                   if (*f) put(PropValue::int16(**f));
                 },
                 [&](const std::vector<std::string>* f) { strings(*f); },
                 [](const std::optional<store::SubjectInfo>*) {},  // the subject has a step of its own
                 // Attachment and recipient fields: their writers copy them.
                 [](const std::optional<std::uint32_t>*) {},
                 [](const std::optional<store::RecipientType>*) {},
             },
             field);
}

// The rows of each write step, in table order: a walk visits only its own.
const std::vector<const store::PropertyField*>& rowsOf(store::WriteStep step) {
  // Built once, on the first call. The outer index is the numeric value of WriteStep, and each
  // inner list keeps table order. A step above every row's step gets the shared empty list.
  static const auto byStep = [] {
    std::vector<std::vector<const store::PropertyField*>> out;
    for (const auto& row : store::propertyTable()) {
      const auto at = static_cast<std::size_t>(row.write);
      if (at >= out.size()) out.resize(at + 1);
      out[at].push_back(&row);
    }
    return out;
  }();
  static const std::vector<const store::PropertyField*> none;
  const auto at = static_cast<std::size_t>(step);
  return at < byStep.size() ? byStep[at] : none;
}

}  // namespace

// Each row of the step is put in table order from its chosen field. The record's textCodePage is
// passed on, and a 0 there means the default code page when stored text lists are decoded.
void putFields(const store::ItemRecord& record, store::WriteStep step, PropertyBag& bag) {
  for (const store::PropertyField* row : rowsOf(step))
    putRow(bag, *row, chosenField(*row, record), record.textCodePage);
}

}  // namespace qm::writers
