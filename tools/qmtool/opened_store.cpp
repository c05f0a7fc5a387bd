#include "qmtool/opened_store.h"

#include <charconv>
#include <cstdio>

#include "qmtool/store_open.h"
#include "store/btree_index.h"
#include "store/probe.h"
#include "store/sweep_index.h"

namespace qmtool {


std::unique_ptr<OpenedStore> openStoreForReading(const std::string& path, const StoreOptions& options) {
  namespace store = qm::store;
  auto opened = std::make_unique<OpenedStore>();
  opened->file = openStore(path);
  if (!opened->file) return nullptr;
  const auto kind = store::probeLayout(*opened->file);
  if (!kind) {
    std::puts(kNotAStore);
    return nullptr;
  }
  opened->layout = *kind;
  const store::Layout& layout = store::Layout::of(*kind);
  opened->index = options.btree ? store::loadBTreeIndex(*opened->file, layout) : store::buildSweepIndex(*opened->file, layout);
  if (!opened->index) {
    std::puts("File is corrupt.");
    return nullptr;
  }
  opened->nodes = std::make_unique<store::NodeReader>(*opened->file, *opened->index);
  opened->names = store::readNamedPropertyMap(*opened->nodes);
  opened->heaps = std::make_unique<store::HeapReader>(*opened->nodes, &opened->names);
  store::MessageReadOptions readOptions;
  readOptions.text = options.text;
  opened->messages = std::make_unique<store::MessageReader>(*opened->heaps, readOptions);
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
      if (std::from_chars(n.data(), n.data() + n.size(), cp).ec != std::errc{} || !qm::store::isKnownCodePage(cp)) {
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
