// The typed property model of the mail store: property tags, values, named
// properties and property bags ([MS-OXCDATA] 2.9, 2.11).  Writers fill bags;
// the store decides how each value is laid out on disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "base/file_time.h"
#include "store/ltp/property_row.h"

namespace qm::mailstore {

using store::Guid;
using store::NamedProperty;

// Property types, one list for the reader and the writers.  `String` is
// text: the model holds it as UTF-8 and the store writes it as PtypString
// (0x001F) or, in an ANSI store, as PtypString8 (0x001E) in the store's code
// page.
using store::isMultiValued;
using store::isText;
using store::PropType;

// A property tag: a 16-bit id and a type.  Ids 0x8000 and above are named
// properties; their id is given by the store's name-to-id map.
struct PropTag {
  std::uint16_t id = 0;
  PropType type = PropType::Int32;

  constexpr std::uint32_t value() const {
    return (static_cast<std::uint32_t>(id) << 16) | static_cast<std::uint16_t>(type);
  }
  static constexpr PropTag fromValue(std::uint32_t tag) {
    return PropTag{static_cast<std::uint16_t>(tag >> 16), static_cast<PropType>(tag & 0xFFFF)};
  }
  friend constexpr bool operator==(const PropTag&, const PropTag&) = default;
};

// A FILETIME: 100-ns intervals since 1601-01-01 UTC, the same type the reader uses.
using FileTime = qm::FileTime;

// A value and the type it is stored as.  The alternative held matches the
// type: Int16 int16_t; Int32 and Error int32_t; Float and Double and AppTime
// double; Currency and Int64 int64_t; Boolean bool; SysTime FileTime; String
// std::string (UTF-8); Binary and Object Bytes; Guid Guid; and vectors of
// those for the multi-valued types.
class PropValue {
 public:
  using Data =
      std::variant<std::int16_t, std::int32_t, std::int64_t, bool, double, FileTime, std::string, Bytes, Guid,
                   std::vector<std::int16_t>, std::vector<std::int32_t>, std::vector<std::int64_t>, std::vector<double>,
                   std::vector<FileTime>, std::vector<std::string>, std::vector<Bytes>, std::vector<Guid>>;

  PropValue() = default;
  // Checks that `data` holds the alternative that belongs to `type`; throws
  // PropertyError otherwise.
  PropValue(PropType type, Data data);

  static PropValue int16(std::int16_t v) { return {PropType::Int16, v}; }
  static PropValue int32(std::int32_t v) { return {PropType::Int32, v}; }
  static PropValue int64(std::int64_t v) { return {PropType::Int64, v}; }
  static PropValue boolean(bool v) { return {PropType::Boolean, v}; }
  static PropValue float64(double v) { return {PropType::Double, v}; }
  static PropValue time(FileTime v) { return {PropType::SysTime, v}; }
  static PropValue string(std::string v) { return {PropType::String, std::move(v)}; }
  static PropValue binary(Bytes v) { return {PropType::Binary, std::move(v)}; }
  static PropValue guid(const Guid& v) { return {PropType::Guid, v}; }
  static PropValue strings(std::vector<std::string> v) { return {PropType::MvString, std::move(v)}; }
  static PropValue binaries(std::vector<Bytes> v) { return {PropType::MvBinary, std::move(v)}; }
  static PropValue int32s(std::vector<std::int32_t> v) { return {PropType::MvInt32, std::move(v)}; }

  PropType type() const { return m_type; }
  const Data& data() const { return m_data; }

  // Typed reads; nullopt when the value holds another type.
  std::optional<std::int64_t> asInteger() const;  // Int16, Int32, Error, Int64, Currency, Boolean
  const std::string* asString() const;
  const Bytes* asBinary() const;

  friend bool operator==(const PropValue&, const PropValue&) = default;

 private:
  PropType m_type = PropType::Int32;
  Data m_data = std::int32_t{0};
};

// Where a property lives: a fixed id below 0x8000, or a named property.
struct PropKey {
  std::variant<std::uint16_t, NamedProperty> key;

  static PropKey id(std::uint16_t propId) { return PropKey{propId}; }
  static PropKey named(NamedProperty np) { return PropKey{std::move(np)}; }
  bool isNamed() const { return std::holds_alternative<NamedProperty>(key); }
  friend bool operator==(const PropKey&, const PropKey&) = default;
};

struct Property {
  PropKey key;
  PropValue value;
  friend bool operator==(const Property&, const Property&) = default;
};

// An ordered set of properties: at most one value per id or named property.
class PropertyBag {
 public:
  // Sets or replaces a property.  The tag's type is the stored type; `value`
  // must hold that type (text for String/String8).
  void set(PropTag tag, PropValue value);
  void set(const NamedProperty& name, PropValue value);
  void set(PropKey key, PropValue value);
  // Shorthands for the common cases.
  void setString(PropTag tag, std::string text) { set(tag, PropValue(tag.type, std::move(text))); }
  void setInt32(PropTag tag, std::int32_t v) { set(tag, PropValue(tag.type, v)); }
  void setBool(PropTag tag, bool v) { set(tag, PropValue(tag.type, v)); }
  void setTime(PropTag tag, FileTime t) { set(tag, PropValue(tag.type, t)); }
  void setBinary(PropTag tag, Bytes b) { set(tag, PropValue(tag.type, std::move(b))); }

  // Room for `count` properties in all.
  void reserve(std::size_t count) { m_props.reserve(count); }

  bool remove(const PropKey& key);
  const PropValue* find(std::uint16_t propId) const;
  const PropValue* find(const NamedProperty& name) const;
  const PropValue* find(const PropKey& key) const;

  const std::vector<Property>& properties() const { return m_props; }
  bool empty() const { return m_props.empty(); }
  std::size_t size() const { return m_props.size(); }

  friend bool operator==(const PropertyBag&, const PropertyBag&) = default;

 private:
  std::vector<Property> m_props;
};

// Well-known property sets ([MS-OXPROPS] 1.3.2), in file byte order.
namespace psets {
Guid fromString(const char* text);  // "00020329-0000-0000-C000-000000000046"
const Guid& mapi();                 // PS_MAPI
const Guid& publicStrings();        // PS_PUBLIC_STRINGS
const Guid& common();               // PSETID_Common
const Guid& address();              // PSETID_Address
const Guid& appointment();          // PSETID_Appointment
const Guid& task();                 // PSETID_Task
const Guid& log();                  // PSETID_Log (journal)
const Guid& note();                 // PSETID_Note
const Guid& internetHeaders();      // PS_INTERNET_HEADERS
}  // namespace psets

}  // namespace qm::mailstore
