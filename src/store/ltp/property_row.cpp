// Value readings and the layout of multi-valued values ([MS-PST] 2.3.3.4).
#include "store/ltp/property_row.h"

#include <cstdio>

namespace qm::store {

// Prints the first three fields from their little-endian bytes and the last eight bytes as stored,
// so Guid::make(0x00062008, 0, 0, kMapiTail) prints back as
// {00062008-0000-0000-C000-000000000046}; its 38 characters and the terminator fit the 40-byte
// buffer.
std::string Guid::toString() const {
  const auto& b = bytes;
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(loadLe32(b.data())), static_cast<unsigned>(loadLe16(b.data() + 4)),
                static_cast<unsigned>(loadLe16(b.data() + 6)), b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

// Multi-valued fixed types give their element width, so MvInt64 gives 8. Guid gives 16 though
// isVariableType also names it, which makes inPlaceValueSize(Guid) 0 and keeps GUID values out of
// the PC record.
std::size_t fixedValueSize(PropType type) {
  switch (type) {
    case PropType::Boolean:
      return 1;
    case PropType::Int16:
    case PropType::MvInt16:
      return 2;
    case PropType::Int32:
    case PropType::Float:
    case PropType::Error:
    case PropType::MvInt32:
    case PropType::MvFloat:
      return 4;
    case PropType::Double:
    case PropType::Currency:
    case PropType::AppTime:
    case PropType::Int64:
    case PropType::SysTime:
    case PropType::MvDouble:
    case PropType::MvCurrency:
    case PropType::MvAppTime:
    case PropType::MvInt64:
    case PropType::MvSysTime:
      return 8;
    case PropType::Guid:
    case PropType::MvGuid:
      return 16;
    default:
      return 0;
  }
}

// Every multi-valued type is listed, fixed-element ones included, so a PC holds an MvInt32 value
// by HNID and never in its record.
bool isVariableType(PropType type) {
  switch (type) {
    case PropType::String8:
    case PropType::String:
    case PropType::Binary:
    case PropType::Object:
    case PropType::Guid:
    case PropType::ServerId:
    case PropType::Restriction:
    case PropType::RuleAction:
    case PropType::MvInt16:
    case PropType::MvInt32:
    case PropType::MvFloat:
    case PropType::MvDouble:
    case PropType::MvCurrency:
    case PropType::MvAppTime:
    case PropType::MvInt64:
    case PropType::MvString8:
    case PropType::MvString:
    case PropType::MvSysTime:
    case PropType::MvGuid:
    case PropType::MvBinary:
      return true;
    default:
      return false;
  }
}

// Chooses the reading by width alone: a 1-byte Boolean 0x01 gives 1, a 2-byte Int16 is
// zero-extended, and 3 or 8 bytes give nullopt.
std::optional<std::uint32_t> PropertyValue::asUInt32() const {
  switch (data.size()) {
    case 1:
      return data[0];
    case 2:
      return loadLe16(data.data());
    case 4:
      return loadLe32(data.data());
    default:
      return std::nullopt;
  }
}

std::optional<std::int32_t> PropertyValue::asInt32() const {
  if (data.size() != 4) return std::nullopt;
  return static_cast<std::int32_t>(loadLe32(data.data()));
}

std::optional<std::uint64_t> PropertyValue::asUInt64() const {
  if (data.size() != 8) return std::nullopt;
  return loadLe64(data.data());
}

// Takes any width asUInt32 accepts; two bytes 00 01 read as 0x0100 and so are true.
std::optional<bool> PropertyValue::asBool() const {
  auto v = asUInt32();
  if (!v) return std::nullopt;
  return *v != 0;
}

// Reads only the first four bytes, the subnode id; the size after them is not used.
std::optional<disk::NodeId> PropertyValue::objectNid() const {
  if (type != PropType::Object || data.size() < 4) return std::nullopt;
  return disk::NodeId{loadLe32(data.data())};
}

std::optional<std::vector<ByteView>> multiValueElements(const PropertyValue& value) {
  // The fixed-element multi-valued types are in isVariableType too, so both tests pass for every
  // Mv type and fail for every single-valued one.
  if (!isMultiValued(value.type) || !isVariableType(value.type)) return std::nullopt;
  const ByteView bytes(value.data);
  std::vector<ByteView> out;
  // Fixed elements split evenly: a 12-byte MvInt32 gives three 4-byte views, a 10-byte one gives
  // nullopt.
  if (const std::size_t width = fixedValueSize(value.type)) {
    if (bytes.size() % width != 0) return std::nullopt;
    out.reserve(bytes.size() / width);
    for (std::size_t at = 0; at < bytes.size(); at += width) out.push_back(bytes.subspan(at, width));
    return out;
  }
  // ulCount, rgulDataOffsets[ulCount], then the elements back to back.
  const auto count = readLe32(bytes, 0);
  // No readable count: an empty value is an empty list, and a shorter non-empty one does not fit.
  if (!count) return bytes.empty() ? std::optional<std::vector<ByteView>>(out) : std::nullopt;
  // Keeps the offset table inside the bytes: 20 bytes allow at most (20 - 4) / 4 = 4 offsets after
  // the count.
  if (*count > (bytes.size() - 4) / 4) return std::nullopt;
  const std::size_t dataStart = 4 + std::size_t{*count} * 4;
  out.reserve(*count);
  for (std::uint32_t i = 0; i < *count; ++i) {
    const std::size_t start = loadLe32(bytes.data() + 4 + 4 * i);
    const std::size_t end = i + 1 < *count ? loadLe32(bytes.data() + 8 + 4 * i) : bytes.size();
    // Offsets must not point into the table, must not decrease and must stay inside the bytes;
    // with count 2, offsets 12 and 14 and 20 bytes, dataStart is 12 and the elements are bytes
    // 12-13 and 14-19.
    if (start < dataStart || start > end || end > bytes.size()) return std::nullopt;
    out.push_back(bytes.subspan(start, end - start));
  }
  return out;
}

const PropertyValue* PropertyRow::findNamed(const Guid& set, std::uint32_t lid) const {
  for (const auto& v : values)
    if (v.named && v.named->set == set && v.named->lid == lid) return &v;
  return nullptr;
}

// Requires an empty LID, so a numeric entry of the same set is never matched through its name
// field.
const PropertyValue* PropertyRow::findNamed(const Guid& set, std::string_view name) const {
  for (const auto& v : values)
    if (v.named && v.named->set == set && !v.named->lid && v.named->name == name) return &v;
  return nullptr;
}

}  // namespace qm::store
