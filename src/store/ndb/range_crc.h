// CRCs of many overlapping ranges of one buffer (the [MS-PST] CRC of crc.h).
// The sweep must test the CRC of every candidate block, and in random-looking
// data (encoded or compressed blocks) candidates overlap heavily; prefix CRCs
// answer each range in constant time after one pass over the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/bytes.h"

namespace qm::store {

// The CRC register after feeding `data` to a register holding `crc`
// (computeCrc(d, crc): folded by carry-less multiplication where the processor
// can, else zlib's table code).
std::uint32_t crcUpdate(std::uint32_t crc, ByteView data);

// The CRC register after feeding `count` zero bytes to a register holding `crc`
// (multiplication by x^(8 count) modulo the CRC polynomial).
std::uint32_t crcAppendZeros(std::uint32_t crc, std::uint64_t count);

// Prefix CRCs of one buffer at every 64th byte, computed once.
class PrefixCrc {
 public:
  // `allowClmul` false keeps to the table code (tests compare the two).
  explicit PrefixCrc(ByteView data, bool allowClmul = true);
  // The CRC of data[begin, end); begin <= end <= data.size().
  std::uint32_t range(std::size_t begin, std::size_t end) const;

 private:
  std::uint32_t prefix(std::size_t position) const;
  ByteView m_data;
  std::unique_ptr<std::uint32_t[]> m_checkpoints;  // CRC of data[0, 64 k)
};

}  // namespace qm::store
