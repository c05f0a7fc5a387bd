#include "rtf/lzfu.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>

#include "base/crc.h"

namespace qm::rtf {

namespace {

constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kDictSize = 4096;
constexpr std::size_t kDictMask = kDictSize - 1;
constexpr std::size_t kMaxMatch = 17;  // 4-bit length field + 2

// [MS-OXRTFCP] 2.1.2.1: the dictionary's initial contents.
constexpr std::string_view kPreload =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
    "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n"
    "\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
static_assert(kPreload.size() == 207);

using Dictionary = std::array<std::uint8_t, kDictSize>;

Dictionary initialDictionary() {
  Dictionary d{};
  std::copy(kPreload.begin(), kPreload.end(), d.begin());
  return d;
}

void putHeader(Bytes& out, std::uint32_t compSize, std::uint32_t rawSize, std::uint32_t type, std::uint32_t crc) {
  appendLe32(out, compSize);
  appendLe32(out, rawSize);
  appendLe32(out, type);
  appendLe32(out, crc);
}

// Keeps, for every byte value, the set of dictionary positions holding it, so
// that the encoder visits only positions whose first byte matches, in
// ascending order.
class PositionIndex {
 public:
  explicit PositionIndex(const Dictionary& d) {
    for (std::size_t p = 0; p < kDictSize; ++p) set(d[p], p);
  }
  void move(std::uint8_t from, std::uint8_t to, std::size_t p) {
    m_bits[from][p / 64] &= ~(std::uint64_t{1} << (p % 64));
    set(to, p);
  }
  template <class Visit>  // Visit(position) -> true to stop
  void forEach(std::uint8_t value, Visit&& visit) const {
    const auto& words = m_bits[value];
    for (std::size_t w = 0; w < words.size(); ++w)
      for (std::uint64_t bits = words[w]; bits; bits &= bits - 1)
        if (visit(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)))) return;
  }

 private:
  void set(std::uint8_t v, std::size_t p) { m_bits[v][p / 64] |= std::uint64_t{1} << (p % 64); }
  std::array<std::array<std::uint64_t, kDictSize / 64>, 256> m_bits{};
};

}  // namespace

std::optional<DecompressedRtf> decompressRtf(ByteView stored) {
  if (stored.size() < kHeaderSize) return std::nullopt;
  const std::uint32_t compSize = loadLe32(stored.data());
  const std::uint32_t rawSize = loadLe32(stored.data() + 4);
  const std::uint32_t type = loadLe32(stored.data() + 8);
  const std::uint32_t crc = loadLe32(stored.data() + 12);
  const std::size_t available = stored.size() - kHeaderSize;

  DecompressedRtf result;
  if (type == kUncompressedType) {
    const std::size_t n = std::min<std::size_t>(rawSize, available);
    result.text.assign(reinterpret_cast<const char*>(stored.data() + kHeaderSize), n);
    result.complete = n == rawSize;
    return result;
  }
  if (type != kCompressedType) return std::nullopt;

  // COMPSIZE counts the 12 header bytes after itself; the CONTENTS are what
  // follows the header, clipped to the bytes actually present.
  const std::size_t declared = compSize >= 12 ? compSize - 12 : 0;
  const ByteView contents = stored.subspan(kHeaderSize, std::min(declared, available));
  result.crcMatches = declared <= available && computeCrc(contents) == crc;

  // One control byte and eight 2-byte references expand to at most 8 * 17
  // bytes, so the output can never exceed 8 bytes per input byte: RAWSIZE
  // beyond that is not believed.
  result.text.reserve(std::min<std::size_t>(rawSize, contents.size() * 8));

  Dictionary dict = initialDictionary();
  std::size_t write = kPreload.size();
  std::size_t pos = 0;
  const std::size_t n = contents.size();
  while (pos < n) {
    const std::uint8_t control = contents[pos++];
    for (int bit = 0; bit < 8; ++bit) {
      if ((control >> bit) & 1) {
        if (n - pos < 2) return result;
        const unsigned v = (static_cast<unsigned>(contents[pos]) << 8) | contents[pos + 1];
        pos += 2;
        const std::size_t offset = v >> 4;
        const std::size_t length = (v & 0xF) + 2;
        if (offset == write) {  // end of stream ([MS-OXRTFCP] 2.1.3.1.4)
          result.complete = true;
          return result;
        }
        for (std::size_t k = 0; k < length; ++k) {
          const std::uint8_t b = dict[(offset + k) & kDictMask];
          result.text.push_back(static_cast<char>(b));
          dict[write] = b;
          write = (write + 1) & kDictMask;
        }
      } else {
        if (pos >= n) return result;
        const std::uint8_t b = contents[pos++];
        result.text.push_back(static_cast<char>(b));
        dict[write] = b;
        write = (write + 1) & kDictMask;
      }
    }
  }
  return result;
}

Bytes compressRtf(std::string_view rtf) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(rtf.data());
  const std::size_t n = rtf.size();

  Dictionary dict = initialDictionary();
  auto index = std::make_unique<PositionIndex>(dict);
  std::size_t write = kPreload.size();

  auto putByte = [&](std::uint8_t b) {
    if (dict[write] != b) index->move(dict[write], b, write);
    dict[write] = b;
    write = (write + 1) & kDictMask;
  };
  // Length of the match at dictionary position p for the input at i, as the
  // decoder would copy it: bytes written by this very reference are read back
  // when the copy runs into them.
  auto matchLength = [&](std::size_t p, std::size_t i, std::size_t limit) {
    std::size_t k = 0;
    for (; k < limit; ++k) {
      const std::size_t at = (p + k) & kDictMask;
      const std::size_t ahead = (at - write) & kDictMask;
      const std::uint8_t b = ahead < k ? in[i + ahead] : dict[at];
      if (b != in[i + k]) break;
    }
    return k;
  };

  Bytes body;
  std::size_t controlAt = 0;
  int bit = 8;
  auto beginToken = [&](bool reference) {
    if (bit == 8) {
      controlAt = body.size();
      body.push_back(0);
      bit = 0;
    }
    if (reference) body[controlAt] = static_cast<std::uint8_t>(body[controlAt] | (1u << bit));
    ++bit;
  };
  auto putReference = [&](std::size_t offset, std::size_t length) {
    beginToken(true);
    const auto v = static_cast<std::uint16_t>((offset << 4) | (length - 2));
    body.push_back(static_cast<std::uint8_t>(v >> 8));
    body.push_back(static_cast<std::uint8_t>(v));
  };

  std::size_t i = 0;
  while (i < n) {
    const std::size_t limit = std::min(kMaxMatch, n - i);
    std::size_t bestLength = 0, bestOffset = 0;
    if (limit >= 2) {
      // The first (lowest) position with the longest match wins.  The write
      // position itself is the end-of-stream marker and never a match.
      index->forEach(in[i], [&](std::size_t p) {
        if (p == write) return false;
        const std::size_t len = matchLength(p, i, limit);
        if (len > bestLength) {
          bestLength = len;
          bestOffset = p;
        }
        return bestLength == limit;
      });
    }
    if (bestLength >= 2) {
      putReference(bestOffset, bestLength);
      for (std::size_t k = 0; k < bestLength; ++k) putByte(in[i + k]);
      i += bestLength;
    } else {
      beginToken(false);
      body.push_back(in[i]);
      putByte(in[i]);
      ++i;
    }
  }
  putReference(write, 2);  // end of stream: a reference to the write position

  Bytes out;
  out.reserve(kHeaderSize + body.size());
  putHeader(out, static_cast<std::uint32_t>(body.size() + 12), static_cast<std::uint32_t>(n), kCompressedType,
            computeCrc(body));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes storeRtfUncompressed(std::string_view rtf) {
  Bytes out;
  out.reserve(kHeaderSize + rtf.size());
  putHeader(out, static_cast<std::uint32_t>(rtf.size() + 12), static_cast<std::uint32_t>(rtf.size()), kUncompressedType,
            0);
  out.insert(out.end(), rtf.begin(), rtf.end());
  return out;
}

}  // namespace qm::rtf
