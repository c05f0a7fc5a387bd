// Whole-run benchmark of the engine's scan: generates a store of N small
// mails in a few folders with our PST writer, builds its index (sweep or
// B-tree), then times the reader alone reading every node, and the engine's
// scan-and-list over the same index (which reads every node too).  The
// difference is the engine's own cost; the reader is also timed reading the
// nodes in the engine's walk order (folder by folder), which is what the
// listing order itself costs.
//
//   bench_scan [DIR] [--mails N] [--btree] [--store FILE]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "convert/conversion_engine.h"
#include "convert/store_item_source.h"
#include "mailstore/prop_tags.h"
#include "mailstore/pst/pst_store.h"
#include "store/ltp/heap_reader.h"
#include "store/messaging/message_reader.h"
#include "store/ndb/btree_index.h"
#include "store/ndb/probe.h"
#include "store/ndb/sweep_index.h"

namespace {

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

long peakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void generate(const std::filesystem::path& path, std::size_t mails) {
  using namespace qm::mailstore;
  auto store = pst::PstStore::create(path, {});
  std::vector<pst::FolderId> folders;
  for (int f = 0; f < 20; ++f)
    folders.push_back(store->createFolder(store->ipmSubtree(), "Folder " + std::to_string(f), "IPF.Note"));
  for (std::size_t i = 0; i < mails; ++i) {
    MessageData m;
    m.properties.setString(tags::PidTagMessageClass, "IPM.Note");
    m.properties.setString(tags::PidTagSubject, "Benchmark mail " + std::to_string(i));
    m.properties.setString(tags::PidTagBody, std::string(300, static_cast<char>('a' + i % 26)));
    PropertyBag to;
    to.setInt32(tags::PidTagRecipientType, tags::kRecipientTo);
    to.setString(tags::PidTagDisplayName, "Receiver");
    to.setString(tags::PidTagEmailAddress, "receiver@example.com");
    m.recipients.push_back(to);
    store->addMessage(folders[i % folders.size()], m);
  }
  store->close();
}

struct CountingSink final : qm::convert::JobSink {
  std::size_t items = 0, folders = 0;
  void recordListed(const qm::convert::ItemRow&, const qm::store::ItemRecord&) override { ++items; }
  void folderFound(const qm::convert::ScanFolder&) override { ++folders; }
};

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir = std::filesystem::temp_directory_path(), source;
  std::size_t mails = 100000;
  bool btree = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--mails" && i + 1 < argc)
      mails = std::stoul(argv[++i]);
    else if (a == "--btree")
      btree = true;
    else if (a == "--store" && i + 1 < argc)
      source = argv[++i];
    else
      dir = a;
  }
  bool generated = false;
  if (source.empty()) {
    source = dir / "qm-bench-scan.pst";
    std::filesystem::remove(source);
    const auto start = Clock::now();
    generate(source, mails);
    generated = true;
    std::printf("generated: %zu mails, %.1f MiB in %.2f s\n", mails,
                static_cast<double>(std::filesystem::file_size(source)) / (1 << 20), seconds(start));
  }

  using namespace qm::store;
  std::error_code ec;
  auto file = StoreFile::open(source, ec);
  if (!file) return 1;
  auto kind = probeLayout(*file);
  if (!kind) return 1;
  const auto& layout = Layout::of(*kind);
  auto start = Clock::now();
  auto index = btree ? loadBTreeIndex(*file, layout) : buildSweepIndex(*file, layout);
  if (!index) return 1;
  const double indexSeconds = seconds(start);
  NodeReader nodes(*file, *index);
  const auto names = readNamedPropertyMap(nodes);
  HeapReader heaps(nodes, &names);
  MessageReader messages(heaps);

  // The reader alone (every node read once, records dropped) and the engine's
  // scan, alternately, five rounds each; the best round of each counts.
  qm::convert::StoreItemSource items(messages);
  double readerSeconds = 1e9, engineSeconds = 1e9, walkOrderSeconds = 1e9;
  std::size_t records = 0;
  qm::convert::ScanSummary summary;
  for (int round = 0; round < 5; ++round) {
    start = Clock::now();
    records = 0;
    for (const auto& node : index->nodeTree().nodes)
      if (auto r = messages.read(node)) ++records;
    readerSeconds = std::min(readerSeconds, seconds(start));

    {
      // The same reads in the engine's walk order (folder by folder).
      std::vector<std::uint32_t> order;
      const auto& nodes = index->nodeTree().nodes;
      std::vector<std::uint32_t> stack(index->nodeTree().topLevel.rbegin(), index->nodeTree().topLevel.rend());
      std::vector<bool> seen(nodes.size());
      while (!stack.empty()) {
        auto at = stack.back();
        stack.pop_back();
        if (at >= nodes.size() || seen[at]) continue;
        seen[at] = true;
        order.push_back(at);
        for (auto it = nodes[at].children.rbegin(); it != nodes[at].children.rend(); ++it) stack.push_back(*it);
      }
      start = Clock::now();
      std::size_t n = 0;
      for (auto at : order)
        if (auto r = messages.read(nodes[at])) ++n;
      walkOrderSeconds = std::min(walkOrderSeconds, seconds(start));
    }
    qm::CancelToken state;
    CountingSink sink;
    start = Clock::now();
    summary = qm::convert::ConversionEngine(*index, items, {}, state, sink).scan();
    engineSeconds = std::min(engineSeconds, seconds(start));
  }

  std::printf("index (%s): %.2f s, %zu nodes\n", btree ? "b-tree" : "sweep", indexSeconds,
              index->nodeTree().nodes.size());
  std::printf("reader alone: %.2f s, %zu records (%.0f nodes/s)\n", readerSeconds, records,
              static_cast<double>(index->nodeTree().nodes.size()) / readerSeconds);
  std::printf("reader in walk order: %.2f s\n", walkOrderSeconds);
  std::printf("engine scan: %.2f s, %zu items in %zu folders (%.0f items/s)\n", engineSeconds, summary.items,
              summary.folders, static_cast<double>(summary.items) / engineSeconds);
  std::printf("engine overhead: %.1f %% (beside the same reads in walk order: %.1f %%)\n",
              100.0 * (engineSeconds - readerSeconds) / readerSeconds,
              100.0 * (engineSeconds - walkOrderSeconds) / walkOrderSeconds);
  std::printf("peak memory: %ld KiB\n", peakRssKb());
  if (generated) std::filesystem::remove(source);
  return 0;
}
