// The typed property model: checks that values match their types, and the
// well-known property sets.
#include "mailstore/property.h"

#include <algorithm>

#include "mailstore/mail_store_error.h"

namespace qm::mailstore {

namespace {

// The variant alternative each type needs.
template <typename T>
bool holds(const PropValue::Data& d) {
  return std::holds_alternative<T>(d);
}

// Several types share one alternative: Int32 and Error both take int32_t, and Float, Double and
// AppTime all take double. So only the PropType stored beside the data tells them apart.
bool matches(PropType type, const PropValue::Data& d) {
  switch (type) {
    case PropType::Int16:
      return holds<std::int16_t>(d);
    case PropType::Int32:
    case PropType::Error:
      return holds<std::int32_t>(d);
    case PropType::Float:
    case PropType::Double:
    case PropType::AppTime:
      return holds<double>(d);
    case PropType::Currency:
    case PropType::Int64:
      return holds<std::int64_t>(d);
    case PropType::Boolean:
      return holds<bool>(d);
    case PropType::SysTime:
      return holds<FileTime>(d);
    case PropType::String:
    case PropType::String8:
      return holds<std::string>(d);
    case PropType::Binary:
    case PropType::Object:
      return holds<Bytes>(d);
    case PropType::Guid:
      return holds<Guid>(d);
    case PropType::MvInt16:
      return holds<std::vector<std::int16_t>>(d);
    case PropType::MvInt32:
      return holds<std::vector<std::int32_t>>(d);
    case PropType::MvDouble:
      return holds<std::vector<double>>(d);
    case PropType::MvInt64:
      return holds<std::vector<std::int64_t>>(d);
    case PropType::MvString:
    case PropType::MvString8:
      return holds<std::vector<std::string>>(d);
    case PropType::MvSysTime:
      return holds<std::vector<FileTime>>(d);
    case PropType::MvGuid:
      return holds<std::vector<Guid>>(d);
    case PropType::MvBinary:
      return holds<std::vector<Bytes>>(d);
    case PropType::MvFloat:
    case PropType::MvAppTime:
    case PropType::MvCurrency:
    case PropType::ServerId:
    case PropType::Restriction:
    case PropType::RuleAction:
      // Types a message of ours never carries.
      return false;
  }
  // Reached for any type value that no case above names. Such a value is refused, like the
  // unsupported types.
  return false;
}

}  // namespace

PropValue::PropValue(PropType type, Data data) : m_type(type), m_data(std::move(data)) {
  // Because of this check, every PropValue keeps a type and data that belong together. The static
  // factories in the header always pass such a pair.
  if (!matches(type, m_data)) throw PropertyError(static_cast<std::uint16_t>(type), "value does not match its type");
}

// Error reads as its int32 code, Currency as its raw int64 and a Boolean as 1 or 0. A double, text
// or binary value gives nullopt rather than a conversion.
std::optional<std::int64_t> PropValue::asInteger() const {
  if (auto p = std::get_if<std::int16_t>(&m_data)) return *p;
  if (auto p = std::get_if<std::int32_t>(&m_data)) return *p;
  if (auto p = std::get_if<std::int64_t>(&m_data)) return *p;
  if (auto p = std::get_if<bool>(&m_data)) return *p ? 1 : 0;
  return std::nullopt;
}

const std::string* PropValue::asString() const { return std::get_if<std::string>(&m_data); }
const Bytes* PropValue::asBinary() const { return std::get_if<Bytes>(&m_data); }

void PropertyBag::set(PropTag tag, PropValue value) {
  // Ids from 0x8000 up get their meaning from the store's name-to-id map. They are set through the
  // NamedProperty overload, which skips this check.
  if (tag.id >= 0x8000) throw PropertyError(tag.value(), "ids from 0x8000 up are named properties; set them by name");
  // The only mismatch allowed is text against text, String under String8 or the reverse. The value
  // is stored as given, so it keeps its own type.
  if (tag.type != value.type() && !(isText(tag.type) && isText(value.type())))
    throw PropertyError(tag.value(), "value type differs from the tag's type");
  set(PropKey::id(tag.id), std::move(value));
}

void PropertyBag::set(const NamedProperty& name, PropValue value) { set(PropKey::named(name), std::move(value)); }

namespace {

// Where `key` is in `props`: fixed ids, the most keys, are compared as
// numbers without going through the variant.
template <class Props>
auto findKey(Props& props, const PropKey& key) {
  // This is a template so that find and set share it through const and non-const iterators. A
  // named key never matches a fixed id here.
  if (const auto* id = std::get_if<std::uint16_t>(&key.key))
    return std::find_if(props.begin(), props.end(), [&](const Property& p) {
      const auto* other = std::get_if<std::uint16_t>(&p.key.key);
      return other && *other == *id;
    });
  return std::find_if(props.begin(), props.end(), [&](const Property& p) { return p.key == key; });
}

}  // namespace

void PropertyBag::set(PropKey key, PropValue value) {
  // Replacing in place keeps each key once and keeps properties() in the order keys were first
  // set. The search is linear in the bag's size.
  if (const auto it = findKey(m_props, key); it != m_props.end()) {
    it->value = std::move(value);
    return;
  }
  m_props.push_back(Property{std::move(key), std::move(value)});
}

bool PropertyBag::remove(const PropKey& key) {
  const auto it = findKey(m_props, key);
  if (it == m_props.end()) return false;
  m_props.erase(it);
  return true;
}

const PropValue* PropertyBag::find(std::uint16_t propId) const { return find(PropKey::id(propId)); }
const PropValue* PropertyBag::find(const NamedProperty& name) const { return find(PropKey::named(name)); }
const PropValue* PropertyBag::find(const PropKey& key) const {
  const auto it = findKey(m_props, key);
  // The pointer points into the bag's vector, so a later remove, or a set that appends, can
  // invalidate it.
  return it != m_props.end() ? &it->value : nullptr;
}

namespace psets {

// Parses GUID text. Hex pairs become bytes and dashes are skipped. For "00020328-…" the text bytes
// 00 02 03 28 land as 28 03 02 00, the next two pairs of bytes swap, and the last eight bytes keep
// text order.
Guid fromString(const char* text) {
  // Data1..Data3 are little-endian in the file, Data4 is in text order.
  auto nib = [](char c) -> std::uint8_t {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    return static_cast<std::uint8_t>(c - 'A' + 10);
  };
  std::uint8_t raw[16];
  int n = 0;
  for (const char* p = text; *p && n < 16; ++p) {
    if (*p == '-') continue;
    raw[n++] = static_cast<std::uint8_t>(nib(p[0]) << 4 | nib(p[1]));
    // This steps over the pair's second digit; the loop's own ++p then moves on.
    ++p;
  }
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  Guid g;
  for (int i = 0; i < 16; ++i) g.bytes[static_cast<std::size_t>(i)] = raw[kOrder[i]];
  return g;
}

// Each GUID is parsed once, on the first call, into a function-local static. C++ initializes it
// once even under concurrent calls, and the reference stays valid.
#define QM_PSET(fn, text)                   \
  const Guid& fn() {                        \
    static const Guid g = fromString(text); \
    return g;                               \
  }
QM_PSET(mapi, "00020328-0000-0000-C000-000000000046")
QM_PSET(publicStrings, "00020329-0000-0000-C000-000000000046")
QM_PSET(common, "00062008-0000-0000-C000-000000000046")
QM_PSET(address, "00062004-0000-0000-C000-000000000046")
QM_PSET(appointment, "00062002-0000-0000-C000-000000000046")
QM_PSET(task, "00062003-0000-0000-C000-000000000046")
QM_PSET(log, "0006200A-0000-0000-C000-000000000046")
QM_PSET(note, "0006200E-0000-0000-C000-000000000046")
QM_PSET(internetHeaders, "00020386-0000-0000-C000-000000000046")
#undef QM_PSET

}  // namespace psets

}  // namespace qm::mailstore
