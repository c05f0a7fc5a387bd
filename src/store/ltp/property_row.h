// Rows of properties read from a heap-on-node: one row for a property context,
// one per table row for a table context.  Plain value types.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "store/ltp/prop_type.h"
#include "store/ndb/disk/ids.h"

namespace qm::store {

// A property set GUID as stored (the 16 bytes in file order).
struct Guid {
  std::array<std::uint8_t, 16> bytes{};
  friend bool operator==(const Guid&, const Guid&) = default;
  friend auto operator<=>(const Guid&, const Guid&) = default;

  // The GUID {d1-d2-d3-d4[0..1]-d4[2..7]} in its stored form (first three
  // fields little-endian, as [MS-DTYP] GUID packets are).
  static constexpr Guid make(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3, std::array<std::uint8_t, 8> d4) {
    Guid g;
    for (int i = 0; i < 4; ++i) g.bytes[i] = static_cast<std::uint8_t>(d1 >> (8 * i));
    for (int i = 0; i < 2; ++i) g.bytes[4 + i] = static_cast<std::uint8_t>(d2 >> (8 * i));
    for (int i = 0; i < 2; ++i) g.bytes[6 + i] = static_cast<std::uint8_t>(d3 >> (8 * i));
    for (int i = 0; i < 8; ++i) g.bytes[8 + i] = d4[i];
    return g;
  }
  // "{00062008-0000-0000-C000-000000000046}"
  std::string toString() const;
};

// A named property ([MS-OXCDATA] 2.6, [MS-PST] 2.4.7): a property set and
// either a numeric LID (all 32 bits) or a name.
struct NamedProperty {
  Guid set;
  std::optional<std::uint32_t> lid;  // numeric named property
  std::string name;                  // string-named property (UTF-8), when lid is empty
  friend bool operator==(const NamedProperty&, const NamedProperty&) = default;
};

struct PropertyValue {
  std::uint16_t id = 0;  // property id as stored; >= 0x8000 for named properties
  PropType type{};       // property type as stored
  // For ids >= 0x8000: what the store's name-to-id map says the id stands for.
  // Values whose named id the map does not resolve are dropped by the readers.
  std::optional<NamedProperty> named;
  // The value's bytes as stored (fixed-size values little-endian, in the
  // type's own width: 2 bytes for Int16, 1 for Boolean, 8 for SysTime ...).
  // Type Object holds the 8-byte reference of [MS-PST] 2.3.3.5: the subnode id
  // of the object, then its size.
  Bytes data;

  std::uint32_t tag() const { return (static_cast<std::uint32_t>(id) << 16) | code(type); }
  bool isNamed() const { return named.has_value(); }

  // Little-endian readings of `data`; nullopt when it has another width.
  std::optional<std::uint32_t> asUInt32() const;  // 1, 2 or 4 bytes, zero-extended
  std::optional<std::int32_t> asInt32() const;    // 4 bytes
  std::optional<std::uint64_t> asUInt64() const;  // 8 bytes (SysTime, Int64, ...)
  std::optional<bool> asBool() const;             // any width 1..4, non-zero is true
  // The subnode an Object value refers to.
  std::optional<disk::NodeId> objectNid() const;
  // Friendly equality for tests and tools.
  friend bool operator==(const PropertyValue&, const PropertyValue&) = default;
};

// The elements of a multi-valued value ([MS-PST] 2.3.3.4): fixed-size element
// types split evenly; variable-size ones by their count and offset table.
// Every offset is checked; nullopt when the value is not multi-valued or its
// layout does not fit its bytes.
std::optional<std::vector<ByteView>> multiValueElements(const PropertyValue& value);

struct PropertyRow {
  std::vector<PropertyValue> values;

  // The first plain (not named) value with this id, any type.
  const PropertyValue* find(std::uint16_t propId) const {
    for (const auto& v : values)
      if (v.id == propId && !v.named) return &v;
    return nullptr;
  }
  // The first plain value with this id and type.
  const PropertyValue* findTag(std::uint32_t tag) const {
    for (const auto& v : values)
      if (v.tag() == tag && !v.named) return &v;
    return nullptr;
  }
  // The first named value of that property set and LID, or of that set and name.
  const PropertyValue* findNamed(const Guid& set, std::uint32_t lid) const;
  const PropertyValue* findNamed(const Guid& set, std::string_view name) const;
};

}  // namespace qm::store
