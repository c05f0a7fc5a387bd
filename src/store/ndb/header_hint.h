// What a store's header ([MS-PST] 2.2.2.6 HEADER) says about its layout and
// encoding.  The sweep and the probe trust page and block bytes first; the
// header only settles what those leave open.
#pragma once

#include <cstdint>
#include <optional>

#include "store/ndb/codec.h"
#include "store/ndb/layout.h"
#include "store/ndb/store_file.h"

namespace qm::store {

struct HeaderHint {
  // From wVer: 14 and 15 ANSI, 23 Unicode, 36 Unicode with 4 KB pages; empty
  // without the "!BDN" magic or for another version.
  std::optional<LayoutKind> layout;
  // bCryptMethod at the place `layout` puts it; empty when unreadable or not 0-2.
  std::optional<Encoding> encoding;
};

// Reads the header's magic, wVer and bCryptMethod.  `assumed` chooses where
// bCryptMethod is read when wVer is unknown.
HeaderHint readHeaderHint(const StoreFile& file, std::optional<LayoutKind> assumed = std::nullopt);

// The end of file the header gives, when the header of that layout is whole
// and its CRC matches (a header that does not vouch for itself tells nothing).
std::optional<std::uint64_t> headerFileEof(const StoreFile& file, LayoutKind kind);

// The layout the header names when the file is shorter than the end of file
// that header vouches for: a store cut short, whatever its pages still show.
std::optional<LayoutKind> truncatedStoreLayout(const StoreFile& file);

}  // namespace qm::store
