// Whole-run benchmark: read every folder and item record of a store (as
// `qmtool list` does) with both index builders, beside a plain sequential
// read of the same file.  Usage: list_items_bench [FILE...]; without files,
// the largest real fixtures.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "store/ltp/heap_reader.h"
#include "store/messaging/message_reader.h"
#include "store/ndb/btree_index.h"
#include "store/ndb/probe.h"
#include "store/ndb/sweep_index.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace store = qm::store;

// Seconds elapsed from a start point until now, on the steady clock.
double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Reads the whole file in 8 MiB chunks and discards them, giving a baseline time for plain I/O.
// The loop condition also accepts the last partial chunk, where read fails but gcount is nonzero.
double sequentialRead(const std::filesystem::path& path) {
  const auto start = Clock::now();
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buf(8 << 20);
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
  }
  return seconds(start);
}

// Files that cannot be opened, or whose layout is not recognised, are skipped without output. For
// each index builder (B-tree first, then sweep), it times loading the index, reading the named
// property map and reading every folder and message record. It prints the ratio to the sequential
// read, so 0.9 s against 0.3 s prints x3.0.
void run(const std::filesystem::path& path) {
  std::error_code ec;
  const auto file = store::StoreFile::open(path, ec);
  if (!file) return;
  const auto kind = store::probeLayout(*file);
  if (!kind) return;
  const double sequential = sequentialRead(path);
  for (const bool btree : {true, false}) {
    const auto start = Clock::now();
    const auto& layout = store::Layout::of(*kind);
    const auto index = btree ? store::loadBTreeIndex(*file, layout) : store::buildSweepIndex(*file, layout);
    // If one builder gives no index, only that builder's line is missing; the other still runs.
    if (!index) continue;
    const store::NodeReader nodes(*file, *index);
    const store::NamedPropertyMap names = store::readNamedPropertyMap(nodes);
    const store::HeapReader heaps(nodes, &names);
    const store::MessageReader reader(heaps);
    std::size_t items = 0, attachments = 0;
    // A node id that appears more than once in the node tree is read only once. The counts are
    // therefore per distinct folder or message.
    std::unordered_set<store::NodeId> seen;
    for (const auto& node : index->nodeTree().nodes) {
      const auto type = node.nid.type();
      if ((type != store::disk::NidType::NormalFolder && type != store::disk::NidType::NormalMessage) ||
          !seen.insert(node.nid).second)
        continue;
      // Records the reader returns nothing for are not counted, and their attachments are not
      // either.
      if (const auto record = reader.read(index->nodeTree(), node.nid)) {
        ++items;
        attachments += record->attachments.size();
      }
    }
    const double t = seconds(start);
    std::printf("%-50s %-6s %6zu records %6zu attachments %8.3f s %10.0f records/s  (sequential read %.3f s, x%.1f)\n",
                path.filename().string().c_str(), btree ? "btree" : "sweep", items, attachments, t, items / t,
                sequential, t / sequential);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Paths given on the command line replace the built-in fixture list entirely. QM_FIXTURES, when
  // set and non-empty, replaces only the default fixture directory.
  std::vector<std::filesystem::path> files(argv + 1, argv + argc);
  if (files.empty()) {
    const char* env = std::getenv("QM_FIXTURES");
    const std::filesystem::path dir = env && *env ? env : "../shared/fixtures/real";
    for (const char* f :
         {"ost/aspose-net__SampleOstFile.ost", "pst-ansi/pst2john__2k_outlook_qwerty1234.pst",
          "pst-unicode/pst2john__2003_high-encryption_quickquick.pst", "pst-ansi/pst2john__97_outlook_pass12345.pst"})
      files.push_back(dir / f);
  }
  for (const auto& f : files) run(f);
  return 0;
}
