// Little-endian access to byte buffers, bounds-checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace qm {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Unchecked reads: the caller has already proved that the bytes exist.
inline std::uint16_t loadLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t loadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t loadLe64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(loadLe32(p)) | (static_cast<std::uint64_t>(loadLe32(p + 4)) << 32);
}

inline void storeLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void storeLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void storeLe64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Checked reads: nullopt when [offset, offset + width) is not inside the view.
inline bool fits(ByteView v, std::size_t offset, std::size_t length) {
  return offset <= v.size() && length <= v.size() - offset;
}
inline std::optional<std::uint8_t> readU8(ByteView v, std::size_t offset) {
  if (!fits(v, offset, 1)) return std::nullopt;
  return v[offset];
}
inline std::optional<std::uint16_t> readLe16(ByteView v, std::size_t offset) {
  if (!fits(v, offset, 2)) return std::nullopt;
  return loadLe16(v.data() + offset);
}
inline std::optional<std::uint32_t> readLe32(ByteView v, std::size_t offset) {
  if (!fits(v, offset, 4)) return std::nullopt;
  return loadLe32(v.data() + offset);
}
inline std::optional<std::uint64_t> readLe64(ByteView v, std::size_t offset) {
  if (!fits(v, offset, 8)) return std::nullopt;
  return loadLe64(v.data() + offset);
}

// Appends little-endian values to a growing buffer (writers).
inline void appendLe16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void appendLe32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void appendLe64(Bytes& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace qm
