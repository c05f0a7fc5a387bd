// Whole-run timings of the index builders beside a plain sequential read of
// the same file, and the node-tree build on a million synthetic entries.
//
//   qm_bench [FILE...] [--large MIB]
//
// Without files it times the largest real store of the fixtures folder
// (QM_FIXTURES, or ../shared/fixtures/real beside the source tree), plus two
// files of --large MiB (default 512) written to the temp folder: the real store
// repeated, and random bytes (the sweep's worst case: every window a candidate).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "store/ndb/btree_index.h"
#include "store/ndb/probe.h"
#include "store/ndb/sweep_block_map.h"
#include "store/ndb/sweep_index.h"
#include "store/ndb/sweep_tree.h"

namespace fs = std::filesystem;
using namespace qm::store;

namespace {

// Keeps the fastest of `runs` wall-clock runs on the steady clock, or 1e30 when runs is zero.
// Whatever the body builds and frees, such as a local index, is timed with it.
double bestSeconds(int runs, const std::function<void()>& body) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    body();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

// A non-empty QM_FIXTURES wins; otherwise three parent_path steps from this source file lead to
// the folder beside the source tree, where shared/fixtures/real is looked for.
fs::path fixturesDir() {
  if (const char* env = std::getenv("QM_FIXTURES"); env && *env) return env;
  return fs::path(__FILE__).parent_path().parent_path().parent_path() / "shared" / "fixtures" / "real";
}

// A missing subfolder gives an empty loop, not an exception, through the error_code overload. Only
// a strictly larger size replaces the pick, so the first of equal sizes stays, and finding no file
// gives an empty path.
fs::path largestStore() {
  fs::path best;
  std::uintmax_t bestSize = 0;
  std::error_code ec;
  for (const char* sub : {"ost", "pst-ansi", "pst-unicode", "damaged"})
    for (const auto& e : fs::directory_iterator(fixturesDir() / sub, ec))
      if (e.is_regular_file() && e.file_size() > bestSize) {
        bestSize = e.file_size();
        best = e.path();
      }
  return best;
}

void benchFile(const fs::path& path, const char* label) {
  std::error_code ec;
  const auto file = StoreFile::open(path, ec);
  if (!file) {
    std::printf("%s: Error in opening file.\n", path.c_str());
    return;
  }
  const double mb = static_cast<double>(file->size()) / 1e6;
  std::printf("%s%s (%.1f MB)\n", path.c_str(), label, mb);
  const auto kind = probeLayout(*file);
  if (!kind) {
    std::printf("  Not a valid OST file.\n");
    return;
  }
  const Layout& layout = Layout::of(*kind);
  // A 40 MB file is timed five times, a 600 MB file three.
  const int runs = mb < 100 ? 5 : 3;

  qm::Bytes chunk(8u << 20);
  const double read = bestSeconds(runs, [&] {
    for (std::uint64_t at = 0; at < file->size(); at += chunk.size()) file->readAt(at, chunk);
  });
  std::printf("  sequential read   %8.3f s  %8.0f MB/s\n", read, mb / read);

  // Counts come from the last run; each run builds and drops its own index inside the timing.
  std::size_t nodes = 0, blocks = 0;
  const double sweep = bestSeconds(runs, [&] {
    const auto index = buildSweepIndex(*file, layout);
    nodes = index ? index->nodeTree().nodes.size() : 0;
    blocks = index ? index->blockCount() : 0;
  });
  // This is read time over sweep time: a 0.5 s read and a 2.0 s sweep print 25%, and 100% is read
  // speed.
  std::printf("  sweep index       %8.3f s  %8.0f MB/s  (%.0f%% of read; %zu blocks, %zu nodes)\n", sweep, mb / sweep,
              100.0 * read / sweep, blocks, nodes);

  bool built = false;
  // When the loader returns null its runs are still timed, but only the unavailable line is
  // printed.
  const double btree = bestSeconds(runs, [&] { built = loadBTreeIndex(*file, layout) != nullptr; });
  if (built)
    std::printf("  B-tree index      %8.3f s  %8.0f MB/s\n", btree, mb / btree);
  else
    std::printf("  B-tree index      not available for this file\n");
}

// Appends filled blocks until at least `bytes` are written, so the file can run up to one block
// over. The pid keeps parallel runs apart, and the caller removes the file.
fs::path writeLarge(const std::string& name, std::uint64_t bytes, const std::function<void(qm::Bytes&)>& fill) {
  const fs::path path = fs::temp_directory_path() / ("qm-bench-" + std::to_string(::getpid()) + "-" + name);
  std::ofstream out(path, std::ios::binary);
  qm::Bytes block;
  for (std::uint64_t written = 0; written < bytes; written += block.size()) {
    fill(block);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  }
  return path;
}

// A million node entries shaped like a mailbox: folders in a hierarchy whose
// ids do not follow it, items under them, in shuffled file order.
void benchTreeBuild() {
  // There is a root at 0x122, then 1,999 folders, then items up to one million entries in all; the
  // fixed seed gives the same set on each run.
  constexpr std::size_t kEntries = 1'000'000;
  constexpr std::size_t kFolders = 2'000;
  std::mt19937_64 rng(5);
  std::vector<LeafEntry> entries;
  std::vector<BlockRef> blocks;
  entries.reserve(kEntries);
  blocks.reserve(kEntries);
  std::uint64_t bid = 4;
  auto addEntry = [&](std::uint64_t nid, std::uint32_t parent) {
    entries.push_back({NodeId{nid}, BlockId{bid}, BlockId{}, NodeId{parent}});
    blocks.push_back({BlockId{bid}, ByteIndex{bid * 128}, 256});
    bid += 4;
  };
  addEntry(0x122, 0x122);
  for (std::size_t f = 1; f < kFolders; ++f) {
    // The first nine folders hang under the root, and later ones under an earlier folder picked at
    // random. Picking index 0 gives 0x2, which no entry carries, so that parent becomes the root:
    // rng() % 50 == 0 at f = 50 stores 0x122.
    const std::uint32_t parent = f < 10 ? 0x122 : static_cast<std::uint32_t>(((rng() % f) << 5) | 0x2);
    addEntry((f << 5) | 0x2, f < 10 ? 0x122 : (parent == 0x2 ? 0x122 : parent));
  }
  while (entries.size() < kEntries) {
    const auto folder = static_cast<std::uint32_t>(((rng() % kFolders) << 5) | 0x2);
    // The first item, added when 2,000 entries exist, gets (2000 << 5) | 0x4 = 0xFA04; the same
    // 0x2-to-root rule applies.
    addEntry((entries.size() << 5) | 0x4, folder == 0x2 ? 0x122 : folder);
  }
  // Shuffled file order lets children come before their parents, while blocks keep their order.
  // The map is built once outside the timing, so only the tree build is measured.
  std::shuffle(entries.begin(), entries.end(), rng);
  const SweepBlockMap map(blocks);
  std::size_t nodes = 0, top = 0;
  const double seconds = bestSeconds(3, [&] {
    const NodeTree tree = buildSweepNodeTree(entries, map);
    nodes = tree.nodes.size();
    top = tree.topLevel.size();
  });
  std::printf("node tree build: %zu entries -> %zu nodes (%zu top-level) in %.3f s\n", entries.size(), nodes, top,
              seconds);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> files;
  std::uint64_t largeMiB = 512;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // A trailing --large with no value falls through and is taken as a file name. A value strtoull
    // cannot read gives 0, which turns the large files off.
    if (a == "--large" && i + 1 < argc)
      largeMiB = std::strtoull(argv[++i], nullptr, 10);
    else
      files.emplace_back(a);
  }

  if (files.empty()) {
    const fs::path store = largestStore();
    if (store.empty()) {
      std::printf("no real store found under %s\n", fixturesDir().c_str());
    } else {
      benchFile(store, " [largest real store]");
      if (largeMiB > 0) {
        // The whole real store is held in memory; every block of the repeated file is a full copy
        // of it.
        const qm::Bytes original = [&] {
          std::ifstream in(store, std::ios::binary);
          return qm::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }();
        const auto repeated = writeLarge("repeated.ost", largeMiB << 20, [&](qm::Bytes& b) { b = original; });
        benchFile(repeated, " [real store repeated]");
        fs::remove(repeated);
        std::mt19937_64 rng(9);
        qm::Bytes noise;
        const auto random = writeLarge("random.ost", largeMiB << 20, [&](qm::Bytes& b) {
          // Random 64-bit words from a fixed seed fill each 8 MiB block, and the patch below lands
          // in every block, not only the first.
          b.resize(8u << 20);
          for (std::size_t i = 0; i < b.size(); i += 8) {
            const std::uint64_t v = rng();
            std::copy_n(reinterpret_cast<const std::uint8_t*>(&v), 8, b.begin() + static_cast<std::ptrdiff_t>(i));
          }
          // A store header and a leaf page tail so that the probe accepts it.
          std::fill(b.begin() + 0x4600, b.begin() + 0x4800, 0);
          b[0x4600 + 488] = 1;
          b[0x4600 + 489] = 15;
          b[0x4600 + 490] = 32;
          b[0x4600 + 496] = b[0x4600 + 497] = 0x81;
        });
        benchFile(random, " [random bytes]");
        fs::remove(random);
      }
    }
  }
  for (const auto& f : files) benchFile(f, "");
  benchTreeBuild();
  return 0;
}
