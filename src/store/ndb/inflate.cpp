/*
 * Inflates one zlib stream into a buffer grown chunk by chunk. It returns nothing when the output
 * would pass maxOutput, when the input ends before the stream does, or when zlib reports an error.
 */
#include "store/ndb/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace qm::store {

std::optional<Bytes> inflateBlock(ByteView data, std::size_t maxOutput, bool* pastLimit) {
  if (pastLimit) *pastLimit = false;
  if (data.empty() || data.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return std::nullopt;
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());

  Bytes out;
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (out.size() >= maxOutput) {
      // Full: past the limit unless the stream ends right here.
      Bytef probe = 0;
      zs.next_out = &probe;
      zs.avail_out = 1;
      rc = inflate(&zs, Z_NO_FLUSH);
      // Reaching the limit exactly is accepted only when the stream ends without writing the probe
      // byte.
      if (rc == Z_STREAM_END && zs.avail_out == 1) break;
      if (pastLimit && (rc == Z_OK || rc == Z_STREAM_END)) *pastLimit = true;
      rc = Z_DATA_ERROR;
      break;
    }
    const std::size_t chunk =
        std::min<std::size_t>(maxOutput - out.size(), std::max<std::size_t>(data.size() * 4, 16384));
    const std::size_t used = out.size();
    out.resize(used + chunk);
    zs.next_out = out.data() + used;
    zs.avail_out = static_cast<uInt>(chunk);
    rc = inflate(&zs, Z_NO_FLUSH);
    out.resize(used + (chunk - zs.avail_out));
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;  // input ran out before the end
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace qm::store
