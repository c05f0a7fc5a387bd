// The store writer's block and node tables, which keep their entries in a
// scratch file: with pages so small that almost every step goes through the
// file, long random sequences of calls give what plain in-memory containers
// give.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "mailstore/pst/block_table.h"
#include "mailstore/pst/ndb_writer.h"
#include "mailstore/pst/node_table.h"

namespace qm::mailstore::pst {
namespace {

const std::filesystem::path kScratch = std::filesystem::temp_directory_path();

using Nodes = std::vector<std::pair<NodeId, NodeEntry>>;

Nodes listed(const std::map<NodeId, NodeEntry>& model) { return Nodes(model.begin(), model.end()); }

Nodes walk(const NodeTable& table) {
  Nodes out;
  auto cursor = table.cursor();
  NodeId nid;
  NodeEntry entry;
  while (cursor.next(nid, entry)) out.emplace_back(nid, entry);
  return out;
}

// How the node ids of a sequence are picked.
enum class NodeIds {
  LikeTheWriter,  // rising ids per type, some fixed low ids, replacements and removals
  Random,         // any id of a small range, in any order
  Falling,        // every new id below the ones before
};

struct NodeCase {
  const char* name;
  NodeIds ids;
  NodeTableLimits limits;
  friend void PrintTo(const NodeCase& c, std::ostream* os) { *os << c.name; }
};

class NodeTableSequence : public testing::TestWithParam<NodeCase> {};

TEST_P(NodeTableSequence, MatchesAMapAtEveryStep) {
  const NodeCase& c = GetParam();
  NodeTable table(kScratch, c.limits);
  std::map<NodeId, NodeEntry> model;
  std::mt19937 rng(12345);
  std::uint32_t nextIndex[3] = {0x400, 0x8000, 0x10000};
  std::uint32_t falling = 0x7FFFFFFF;
  auto pickExisting = [&]() -> NodeId {
    if (model.empty()) return store::disk::kRootFolderNid;
    auto it = model.lower_bound(NodeId{static_cast<std::uint32_t>(rng())});
    return it == model.end() ? model.begin()->first : it->first;
  };
  auto pickNewNumber = [&]() -> std::uint32_t {
    switch (c.ids) {
      case NodeIds::LikeTheWriter: {
        const int kind = static_cast<int>(rng() % 10);
        if (kind == 0) return 0x21 + (rng() % 64) * 32;  // fixed ids, any order
        const int type = kind < 7 ? 2 : kind < 9 ? 1 : 0;
        static constexpr std::uint32_t kTypes[3] = {0x02, 0x08, 0x04};
        return (nextIndex[type]++ << 5) | kTypes[type];
      }
      case NodeIds::Random:
        return 1 + rng() % 3000;
      case NodeIds::Falling:
        return falling -= 1 + rng() % 40;
    }
    return 0;
  };
  auto pickNew = [&] { return NodeId{pickNewNumber()}; };
  for (int step = 0; step < 6000; ++step) {
    const int op = static_cast<int>(rng() % 100);
    // Braced initialisers run in order: the draws are the same on every run.
    const NodeEntry entry{BlockId{rng() % 1000 * 4 + 4}, BlockId{rng() % 3 ? 0 : rng() % 1000 * 4 + 6},
                          NodeId{static_cast<std::uint32_t>(step)}};
    if (op < 55) {
      const NodeId nid = pickNew();
      table.put(nid, entry);
      model[nid] = entry;
    } else if (op < 70) {
      const NodeId nid = pickExisting();
      table.put(nid, entry);
      model[nid] = entry;
    } else if (op < 85) {
      const NodeId nid = rng() % 2 ? pickExisting() : pickNew();
      ASSERT_EQ(table.remove(nid), model.erase(nid) > 0) << "step " << step << " nid " << nid;
    } else {
      const NodeId nid = rng() % 2 ? pickExisting() : NodeId{static_cast<std::uint32_t>(rng())};
      const auto it = model.find(nid);
      ASSERT_EQ(table.find(nid), it == model.end() ? std::nullopt : std::optional(it->second))
          << "step " << step << " nid " << nid;
    }
    ASSERT_EQ(table.size(), model.size()) << "step " << step;
    if (step % 1500 == 1499) {
      const auto walked = walk(table);
      ASSERT_EQ(walked, listed(model)) << "step " << step;
    }
  }
  for (const auto& [nid, entry] : model) ASSERT_EQ(table.find(nid), entry) << nid;
  EXPECT_EQ(walk(table), listed(model));
  // Everything removed: an empty walk, and the ids can come back.
  for (const auto& [nid, entry] : model) ASSERT_TRUE(table.remove(nid));
  EXPECT_EQ(table.size(), 0u);
  EXPECT_TRUE(walk(table).empty());
  const NodeEntry root{BlockId{8}, {}, NodeId{1}};
  table.put(store::disk::kRootFolderNid, root);
  EXPECT_EQ(walk(table), (Nodes{{store::disk::kRootFolderNid, root}}));
}

INSTANTIATE_TEST_SUITE_P(Orders, NodeTableSequence,
                         testing::Values(NodeCase{"WriterTinyPages", NodeIds::LikeTheWriter, {3, 2, 5}},
                                         NodeCase{"WriterOneCachedPage", NodeIds::LikeTheWriter, {8, 1, 40}},
                                         NodeCase{"WriterDefaults", NodeIds::LikeTheWriter, {}},
                                         NodeCase{"RandomTinyPages", NodeIds::Random, {4, 2, 7}},
                                         NodeCase{"RandomOnePendingChange", NodeIds::Random, {5, 3, 1}},
                                         NodeCase{"FallingTinyPages", NodeIds::Falling, {4, 2, 16}}),
                         [](const testing::TestParamInfo<NodeCase>& info) { return std::string(info.param.name); });

struct BlockCase {
  const char* name;
  bool gaps;  // ids of an existing store: ascending, not dense
  BlockTableLimits limits;
  friend void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }
};

class BlockTableSequence : public testing::TestWithParam<BlockCase> {};

TEST_P(BlockTableSequence, MatchesAVectorAtEveryStep) {
  const BlockCase& c = GetParam();
  BlockTable table(kScratch, c.limits);
  std::vector<BlockEntry> model;
  std::mt19937 rng(777);
  std::uint64_t nextBid = 4;
  auto check = [&](std::size_t i) {
    const BlockEntry got = table.at(i), want = model[i];
    ASSERT_EQ(got.bid, want.bid) << i;
    ASSERT_EQ(got.ib, want.ib) << i;
    ASSERT_EQ(got.cb, want.cb) << i;
    ASSERT_EQ(got.cRef, want.cRef) << i;
    ASSERT_EQ(got.inflated, want.inflated) << i;
  };
  for (int step = 0; step < 8000; ++step) {
    const int op = static_cast<int>(rng() % 10);
    if (op < 5 || model.empty()) {
      // Internal blocks (bit 1) among the data blocks, as the writer numbers them.
      const BlockEntry e{BlockId{nextBid | (rng() % 4 == 0 ? 2u : 0u)}, rng(), static_cast<std::uint16_t>(rng()), 1,
                         static_cast<std::uint16_t>(rng())};
      nextBid += c.gaps && rng() % 3 == 0 ? 4 * (1 + rng() % 50) : 4;
      table.append(e);
      model.push_back(e);
    } else if (op < 7) {
      // Mostly the newest entries, as reference counting touches them.
      const std::size_t i =
          rng() % 4 ? model.size() - 1 - rng() % std::min<std::size_t>(model.size(), 20) : rng() % model.size();
      model[i].cRef = static_cast<std::uint16_t>(rng() % 5);
      model[i].ib = rng();
      table.set(i, model[i]);
    } else if (op < 9) {
      const std::size_t i = rng() % model.size();
      ASSERT_EQ(table.indexOf(model[i].bid), i);
      check(i);
    } else {
      // Ids that are not there: below the first, between two, above the last.
      const std::size_t i = rng() % model.size();
      const std::uint64_t bid = model[i].bid.value();
      ASSERT_EQ(table.indexOf(BlockId{bid + 1}), std::nullopt);
      if (i + 1 < model.size() && model[i + 1].bid.value() - bid > 4)
        ASSERT_EQ(table.indexOf(BlockId{bid + 4}), std::nullopt);
      ASSERT_EQ(table.indexOf(BlockId{}), std::nullopt);
      ASSERT_EQ(table.indexOf(BlockId{nextBid + 400}), std::nullopt);
    }
    ASSERT_EQ(table.size(), model.size());
  }
  for (std::size_t i = model.size(); i-- > 0;) check(i);  // the order the writer's close walks
  for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(table.indexOf(model[i].bid), i);
}

INSTANTIATE_TEST_SUITE_P(Ids, BlockTableSequence,
                         testing::Values(BlockCase{"DenseTinyPages", false, {3, 2}},
                                         BlockCase{"DenseOneCachedPage", false, {16, 1}},
                                         BlockCase{"GapsTinyPages", true, {3, 2}}, BlockCase{"GapsDefaults", true, {}}),
                         [](const testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

TEST(WriterTables, AScratchFileThatCannotBeMadeIsAPstErrorOnlyOnceItIsNeeded) {
  const char* old = ::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", "/nonexistent/qm-no-such-dir", 1);
  const std::filesystem::path nowhere = "/nonexistent/qm-no-such-dir";
  BlockTable blocks(nowhere, {2, 1});
  NodeTable nodes(nowhere, {2, 1, 100});
  // What fits in the cached page needs no file.
  blocks.append({BlockId{4}, 0, 1, 1, 1});
  blocks.append({BlockId{8}, 0, 1, 1, 1});
  nodes.put(NodeId{0x22}, {});
  nodes.put(NodeId{0x42}, {});
  EXPECT_EQ(blocks.indexOf(BlockId{8}), 1u);
  EXPECT_TRUE(nodes.find(NodeId{0x42}));
  EXPECT_THROW(blocks.append({BlockId{12}, 0, 1, 1, 1}), PstError);
  EXPECT_THROW(nodes.put(NodeId{0x62}, {}), PstError);
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace qm::mailstore::pst
