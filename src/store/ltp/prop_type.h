// Property types ([MS-OXCDATA] 2.11.1): the one list, for the readers and
// the writers.  A value read from a store keeps the type code it was stored
// with, known or not, so the type holds any 16-bit code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm::store {

enum class PropType : std::uint16_t {
  Int16 = 0x0002,
  Int32 = 0x0003,
  Float = 0x0004,
  Double = 0x0005,
  Currency = 0x0006,
  AppTime = 0x0007,
  Error = 0x000A,
  Boolean = 0x000B,
  Object = 0x000D,
  Int64 = 0x0014,
  String8 = 0x001E,  // text in the store's code page
  String = 0x001F,   // UTF-16LE text
  SysTime = 0x0040,
  Guid = 0x0048,
  ServerId = 0x00FB,
  Restriction = 0x00FD,
  RuleAction = 0x00FE,
  Binary = 0x0102,
  MvInt16 = 0x1002,
  MvInt32 = 0x1003,
  MvFloat = 0x1004,
  MvDouble = 0x1005,
  MvCurrency = 0x1006,
  MvAppTime = 0x1007,
  MvInt64 = 0x1014,
  MvString8 = 0x101E,
  MvString = 0x101F,
  MvSysTime = 0x1040,
  MvGuid = 0x1048,
  MvBinary = 0x1102,
};

// The type code as stored.
constexpr std::uint16_t code(PropType t) { return static_cast<std::uint16_t>(t); }

inline constexpr std::uint16_t kMultiValueFlag = 0x1000;  // MV_FLAG
constexpr bool isMultiValued(PropType t) { return (code(t) & kMultiValueFlag) != 0; }
// The multi-valued type of a single-valued one.
constexpr PropType multiValued(PropType t) { return static_cast<PropType>(code(t) | kMultiValueFlag); }
constexpr bool isText(PropType t) {
  return t == PropType::String || t == PropType::String8 || t == PropType::MvString || t == PropType::MvString8;
}

// Bytes of one value of a fixed-size type (the element size for a multi-valued
// type); 0 for variable-size types and for types the readers do not know.
std::size_t fixedValueSize(PropType type);
// True for the types whose values are kept by reference in a heap
// (strings, binaries, objects, GUIDs and every multi-valued type).
bool isVariableType(PropType type);
// Bytes of a value that a PC record or a TC row holds in place ([MS-PST]
// 2.3.3.3, 2.3.4.4): the fixed-size single-valued types.  0 for every value
// held by reference (an HNID), whatever its size.
inline std::size_t inPlaceValueSize(PropType type) { return isVariableType(type) ? 0 : fixedValueSize(type); }
// True for every type the readers return (fixed or variable).
inline bool isKnownType(PropType type) { return fixedValueSize(type) != 0 || isVariableType(type); }

}  // namespace qm::store
