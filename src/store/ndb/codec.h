// Encodings of data blocks: none, permute ([MS-PST] NDB_CRYPT_PERMUTE) and
// cyclic (NDB_CRYPT_CYCLIC).  Only data blocks are encoded; pages and internal
// blocks never are.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qm::store {

enum class Encoding : std::uint8_t { None = 0, Permute = 1, Cyclic = 2 };

void permuteDecode(std::span<std::uint8_t> data);
void permuteEncode(std::span<std::uint8_t> data);
// The cyclic coding is its own inverse; `key` is the block id (low 32 bits used).
void cyclicCode(std::span<std::uint8_t> data, std::uint64_t key);

void decodeBlock(std::span<std::uint8_t> data, Encoding encoding, std::uint64_t blockId);
void encodeBlock(std::span<std::uint8_t> data, Encoding encoding, std::uint64_t blockId);

std::string_view encodingName(Encoding encoding);
// The header's bCryptMethod; nullopt for values other than 0, 1, 2.
std::optional<Encoding> encodingFromByte(std::uint8_t value);

}  // namespace qm::store
