// Rows of properties read from a heap-on-node: one row for a property context,
// one per table row for a table context.  Plain value types.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/bytes.h"

namespace qm::store {

// A property set GUID as stored (the 16 bytes in file order).
struct Guid {
  std::array<std::uint8_t, 16> bytes{};
  friend bool operator==(const Guid&, const Guid&) = default;
  friend auto operator<=>(const Guid&, const Guid&) = default;
};

// A named property ([MS-OXCDATA] 2.6, [MS-PST] 2.4.7): a property set and
// either a numeric LID (all 32 bits) or a name.
struct NamedProperty {
  Guid set;
  std::optional<std::uint32_t> lid;  // numeric named property
  std::string name;                  // string-named property (UTF-8), when lid is empty
  friend bool operator==(const NamedProperty&, const NamedProperty&) = default;
};

// Property types used by the readers ([MS-OXCDATA] 2.11.1).
namespace pt {
inline constexpr std::uint16_t Int16 = 0x0002, Int32 = 0x0003, Float = 0x0004, Double = 0x0005,
                               Currency = 0x0006, AppTime = 0x0007, Error = 0x000A, Boolean = 0x000B,
                               Object = 0x000D, Int64 = 0x0014, String8 = 0x001E, Unicode = 0x001F,
                               SysTime = 0x0040, Guid = 0x0048, Binary = 0x0102, MvInt16 = 0x1002,
                               MvInt32 = 0x1003, MvInt64 = 0x1014, MvString8 = 0x101E,
                               MvUnicode = 0x101F, MvSysTime = 0x1040, MvGuid = 0x1048,
                               MvBinary = 0x1102;
}  // namespace pt

struct PropertyValue {
  std::uint16_t id = 0;    // property id as stored; >= 0x8000 for named properties
  std::uint16_t type = 0;  // property type as stored
  // For ids >= 0x8000: what the store's name-to-id map says the id stands for.
  // Values whose named id the map does not resolve are dropped by the readers.
  std::optional<NamedProperty> named;
  Bytes data;  // the value's bytes as stored (fixed-size values little-endian)

  std::uint32_t tag() const { return (static_cast<std::uint32_t>(id) << 16) | type; }
};

struct PropertyRow {
  std::vector<PropertyValue> values;

  const PropertyValue* find(std::uint16_t propId) const {
    for (const auto& v : values)
      if (v.id == propId && !v.named) return &v;
    return nullptr;
  }
};

}  // namespace qm::store
