/*
 * Holds the three fixed Layout values and maps a LayoutKind to its layout, its name and its header
 * version; a value outside the enum falls back to Unicode.
 */
#include "store/ndb/layout.h"

namespace qm::store {

namespace {
// The two per-page counts match entryArea divided by entry size, rounded down: 496 / 12 = 41 and
// 496 / 16 = 31 here, 488 / 24 = 20 and 488 / 32 = 15 for Unicode, 4056 / 24 = 169 and 4056 / 32 =
// 126 for 4 KB pages.
constexpr Layout kAnsi{LayoutKind::Ansi, 4, 512, 64, 12, 12, 496, 12, 12, 16, 41, 31, 0xFFFFFFFFull};
constexpr Layout kUnicode{LayoutKind::Unicode, 8, 512, 64, 16, 16, 488, 24, 24, 32, 20, 15, 0xFFFFFFFFFFFFFFFFull};
constexpr Layout kUnicode4k{LayoutKind::Unicode4k, 8, 4096, 512, 24, 24, 4056, 24, 24, 32, 169, 126,
                            0xFFFFFFFFFFFFFFFFull};
}  // namespace

const Layout& Layout::ansi() { return kAnsi; }
const Layout& Layout::unicode() { return kUnicode; }
const Layout& Layout::unicode4k() { return kUnicode4k; }
const Layout& Layout::of(LayoutKind kind) {
  switch (kind) {
    case LayoutKind::Ansi:
      return kAnsi;
    case LayoutKind::Unicode:
      return kUnicode;
    case LayoutKind::Unicode4k:
      return kUnicode4k;
  }
  return kUnicode;
}

std::string_view layoutName(LayoutKind kind) {
  switch (kind) {
    case LayoutKind::Ansi:
      return "ansi";
    case LayoutKind::Unicode:
      return "unicode";
    case LayoutKind::Unicode4k:
      return "unicode-4k";
  }
  return "unicode";
}

std::uint16_t layoutVersion(LayoutKind kind) {
  switch (kind) {
    case LayoutKind::Ansi:
      return 14;
    case LayoutKind::Unicode:
      return 23;
    case LayoutKind::Unicode4k:
      return 36;
  }
  return 23;
}

}  // namespace qm::store
