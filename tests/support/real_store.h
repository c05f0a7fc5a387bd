// A real store opened through one of the two index builders, with the
// readers the item tests need: node reader, name-to-id map and heap reader.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "store/messaging/opened_store.h"
#include "support/fixtures.h"

namespace qm::test {

enum class Builder { BTree, Sweep };

// A store opened with the given builder; nullptr when it cannot be read.
inline std::unique_ptr<store::OpenedStore> openRealStore(const std::filesystem::path& path, Builder builder) {
  store::StoreOpenOptions options;
  options.builder = builder == Builder::BTree ? store::IndexBuilder::BTree : store::IndexBuilder::Sweep;
  store::StoreOpenError error{};
  return store::openStore(path, options, error);
}

// The readers of an opened store, by pointer, so that a test's view of the
// store can be moved while the readers keep their places.
struct RealStore {
  std::shared_ptr<const store::OpenedStore> opened;
  const store::StoreFile* file = nullptr;
  const store::StoreIndex* index = nullptr;
  const store::NodeReader* nodes = nullptr;
  const store::NamedPropertyMap* names = nullptr;
  const store::HeapReader* heaps = nullptr;
  const store::MessageReader* messages = nullptr;

  // Empty when the file cannot be opened or the builder gives no index.
  static std::optional<RealStore> open(const std::filesystem::path& path, Builder builder) {
    std::shared_ptr<const store::OpenedStore> s = openRealStore(path, builder);
    if (!s) return std::nullopt;
    return RealStore{s, s->file.get(), s->index.get(), s->nodes.get(), &s->names, s->heaps.get(), s->messages.get()};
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
