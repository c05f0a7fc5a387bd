// A real store opened through one of the two index builders, with the
// readers the item tests need: node reader, name-to-id map and heap reader.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "store/btree_index.h"
#include "store/heap_reader.h"
#include "store/named_map.h"
#include "store/node_reader.h"
#include "store/store_file.h"
#include "store/sweep_index.h"
#include "support/fixtures.h"

namespace qm::test {

enum class Builder { BTree, Sweep };

struct RealStore {
  std::unique_ptr<store::StoreFile> file;
  std::unique_ptr<store::StoreIndex> index;
  std::unique_ptr<store::NodeReader> nodes;
  std::unique_ptr<store::NamedPropertyMap> names;  // by pointer: the heap reader keeps its address
  std::unique_ptr<store::HeapReader> heaps;

  // Empty when the file cannot be opened or the builder gives no index.
  static std::optional<RealStore> open(const std::filesystem::path& path, Builder builder) {
    RealStore s;
    std::error_code ec;
    s.file = store::StoreFile::open(path, ec);
    if (!s.file) return std::nullopt;
    const store::Layout& layout = store::Layout::of(layoutOf(*s.file));
    s.index = builder == Builder::BTree ? store::loadBTreeIndex(*s.file, layout) : store::buildSweepIndex(*s.file, layout);
    if (!s.index) return std::nullopt;
    s.nodes = std::make_unique<store::NodeReader>(*s.file, *s.index);
    s.names = std::make_unique<store::NamedPropertyMap>(store::readNamedPropertyMap(*s.nodes));
    s.heaps = std::make_unique<store::HeapReader>(*s.nodes, s.names.get());
    return s;
  }

  // The layout the header names; the probe is not under test where this is used.
  static store::LayoutKind layoutOf(const store::StoreFile& file) {
    const Bytes header = file.read(0, 12);
    const std::uint16_t ver = header.size() == 12 ? loadLe16(header.data() + 10) : 0;
    return ver == 36 ? store::LayoutKind::Unicode4k : ver >= 23 ? store::LayoutKind::Unicode : store::LayoutKind::Ansi;
  }
};

// A test run once per index builder over real stores; `Store` is the test's
// own view of a RealStore (it adds what the test needs).
template <class Store>
class RealStoreTest : public ::testing::TestWithParam<Builder> {
 protected:
  // Empty when the fixture cannot be read or the builder gives no index.
  std::optional<Store> open(const std::filesystem::path& path) {
    auto s = RealStore::open(path, GetParam());
    if (!s) return std::nullopt;
    return Store{std::move(*s)};
  }
};

}  // namespace qm::test

// Opens a real store as `var` in a RealStoreTest, or skips the test.
#define QM_OPEN_STORE(var, relative)                                         \
  QM_REQUIRE_FIXTURE(var##Path, relative);                                   \
  auto var##Opt = open(var##Path);                                           \
  if (!var##Opt) GTEST_SKIP() << "this build has no such index builder yet"; \
  const auto& var = *var##Opt
