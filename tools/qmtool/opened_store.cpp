#include "qmtool/opened_store.h"

#include <charconv>
#include <cstdio>

#include "qmtool/store_open.h"
#include "base/text.h"

namespace qmtool {

std::unique_ptr<OpenedStore> openStoreForReading(const std::string& path, const StoreOptions& options) {
  namespace store = qm::store;
  store::StoreOpenOptions open;
  open.builder = options.btree ? store::IndexBuilder::BTree : store::IndexBuilder::Sweep;
  open.text = options.text;
  store::StoreOpenError error{};
  auto opened = store::openStore(path, open, error);
  switch (error) {
    case store::StoreOpenError::None: break;
    case store::StoreOpenError::CannotOpen: std::puts(kCannotOpen); break;
    case store::StoreOpenError::NotAStore: std::puts(kNotAStore); break;
    case store::StoreOpenError::NoIndex: std::puts(kCorrupt); break;
  }
  return opened;
}

bool parseStoreArgs(const std::vector<std::string>& args, StoreOptions& options, bool& json,
                    std::vector<std::string>& positional) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--btree") {
      options.btree = true;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--codepage" && i + 1 < args.size()) {
      const std::string& n = args[++i];
      std::uint32_t cp = 0;
      if (std::from_chars(n.data(), n.data() + n.size(), cp).ec != std::errc{} || !qm::isKnownCodePage(cp)) {
        std::fprintf(stderr, "unknown code page %s\n", n.c_str());
        return false;
      }
      options.text.legacyCodePage = cp;
    } else if (a.starts_with("--")) {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return false;
    } else {
      positional.push_back(a);
    }
  }
  return true;
}

}  // namespace qmtool
