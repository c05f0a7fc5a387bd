// What a store's header ([MS-PST] 2.2.2.6 HEADER) says about its layout and
// encoding.  The sweep and the probe trust page and block bytes first; the
// header only settles what those leave open.
#pragma once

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

}  // namespace qm::store
