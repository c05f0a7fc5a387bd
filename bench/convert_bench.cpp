// Whole-run benchmark of a PST save: generates stores of N mails (subject,
// sender, a recipient, a 300-byte body, every tenth mail with a 4 KiB
// attachment) with our PST writer, then converts each into a new Unicode PST
// through the engine and the item writers, and lists the same store for
// comparison.  Each step runs in a child process of its own, so the peak
// memory printed (ru_maxrss) is that step's alone; two store sizes show
// whether memory grows with the store.  `--folders 1` puts every mail into one
// folder, so that the folder tables are as large as they get.  A step of its
// own builds only the store index and prints what the index holds per node
// once built.
//
//   convert_bench [DIR] [--mails N ...] [--folders N] [--btree]
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "child_step.h"
#include "convert/conversion_engine.h"
#include "convert/pst_item_writer.h"
#include "convert/pst_target.h"
#include "convert/store_item_source.h"
#include "mailstore/prop_tags.h"
#include "mailstore/pst/pst_store.h"
#include "store/ltp/heap_reader.h"
#include "store/messaging/message_reader.h"
#include "store/ndb/btree_index.h"
#include "store/ndb/probe.h"
#include "store/ndb/sweep_index.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

using qm::bench::inChild;
using qm::bench::StepResult;

// Returns 0 so it can serve as a child's exit status. Mail i goes to folder i % folderCount, so
// 25,000 mails over 20 folders put 1,250 in each; main keeps folderCount at least 1. Senders cycle
// through 97 names, and mails 0, 10, 20 and so on carry a copy of the one 4,096-byte attachment.
int generate(const fs::path& path, std::size_t mails, std::size_t folderCount) {
  using namespace qm::mailstore;
  auto store = pst::PstStore::create(path, {});
  std::vector<pst::FolderId> folders;
  for (std::size_t f = 0; f < folderCount; ++f)
    folders.push_back(store->createFolder(store->ipmSubtree(), "Folder " + std::to_string(f), "IPF.Note"));
  const qm::Bytes attachment(4096, 0x5A);
  for (std::size_t i = 0; i < mails; ++i) {
    MessageData m;
    m.properties.setString(tags::PidTagMessageClass, "IPM.Note");
    m.properties.setString(tags::PidTagSubject, "Benchmark mail " + std::to_string(i));
    m.properties.setString(tags::PidTagSenderName, "Sender " + std::to_string(i % 97));
    m.properties.setString(tags::PidTagSenderEmailAddress, "sender" + std::to_string(i % 97) + "@example.com");
    m.properties.setString(tags::PidTagSenderAddressType, "SMTP");
    m.properties.setInt32(tags::PidTagMessageFlags, 1);
    // The body is 300 copies of one letter, cycling from a to z with i.
    m.properties.setString(tags::PidTagBody, std::string(300, static_cast<char>('a' + i % 26)));
    PropertyBag to;
    to.setInt32(tags::PidTagRecipientType, tags::kRecipientTo);
    to.setString(tags::PidTagDisplayName, "Receiver");
    to.setString(tags::PidTagEmailAddress, "receiver@example.com");
    to.setString(tags::PidTagAddressType, "SMTP");
    m.recipients.push_back(to);
    if (i % 10 == 0) {
      AttachmentData a;
      a.properties.setInt32(tags::PidTagAttachMethod, tags::kAttachByValue);
      a.properties.setString(tags::PidTagAttachLongFilename, "report " + std::to_string(i) + ".bin");
      a.data = attachment;
      m.attachments.push_back(std::move(a));
    }
    store->addMessage(folders[i % folders.size()], m);
  }
  // Closing here leaves the store complete on disk before the next child opens it.
  store->close();
  return 0;
}

// Keeps the reader chain of one open store together. Members are destroyed in reverse order, so
// each reader goes before what it reads through. Because names sits inside a heap-allocated
// Opened, the pointer the heap reader holds to it stays valid when the Opened is returned.
struct Opened {
  std::unique_ptr<qm::store::StoreFile> file;
  std::unique_ptr<qm::store::StoreIndex> index;
  std::unique_ptr<qm::store::NodeReader> nodes;
  qm::store::NamedPropertyMap names;
  std::unique_ptr<qm::store::HeapReader> heaps;
  std::unique_ptr<qm::store::MessageReader> messages;
};

// Any failed step returns null, and the partly filled Opened frees what it already holds.
std::unique_ptr<Opened> open(const fs::path& path, bool btree) {
  using namespace qm::store;
  auto s = std::make_unique<Opened>();
  std::error_code ec;
  s->file = StoreFile::open(path, ec);
  if (!s->file) return nullptr;
  const auto kind = probeLayout(*s->file);
  if (!kind) return nullptr;
  s->index = btree ? loadBTreeIndex(*s->file, Layout::of(*kind)) : buildSweepIndex(*s->file, Layout::of(*kind));
  if (!s->index) return nullptr;
  s->nodes = std::make_unique<NodeReader>(*s->file, *s->index);
  s->names = readNamedPropertyMap(*s->nodes);
  s->heaps = std::make_unique<HeapReader>(*s->nodes, &s->names);
  s->messages = std::make_unique<MessageReader>(*s->heaps);
  return s;
}

struct Counter final : qm::convert::JobSink {
  std::size_t items = 0;
  // Only listed records are counted; the other sink calls are not overridden.
  void recordListed(const qm::convert::ItemRow&, const qm::store::ItemRecord&) override { ++items; }
};

// Heap bytes in use (glibc), small and large allocations alike.
std::size_t heapInUse() {
  // uordblks counts arena space in use and hblkhd the space in separately mapped blocks; memory
  // freed but kept by the allocator is in neither.
  const auto m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
}

int indexOnly(const fs::path& source, bool btree) {
  using namespace qm::store;
  std::error_code ec;
  const auto file = StoreFile::open(source, ec);
  const auto kind = file ? probeLayout(*file) : std::nullopt;
  if (!kind) return 1;
  // The file is opened before this first reading, so only what the index build keeps allocated
  // shows in the difference.
  const std::size_t before = heapInUse();
  const auto index = btree ? loadBTreeIndex(*file, Layout::of(*kind)) : buildSweepIndex(*file, Layout::of(*kind));
  if (!index) return 1;
  const double held = static_cast<double>(heapInUse() - before);
  const std::size_t nodes = index->nodeTree().nodes.size();
  // With 100,000 nodes and 20 MiB held, this prints about 210 bytes per node; zero nodes divide by
  // 1 instead of 0.
  std::printf("    index holds %zu nodes and %zu blocks in %.1f MiB: %.0f bytes per node, blocks included\n", nodes,
              index->blockCount(), held / (1 << 20), held / static_cast<double>(nodes ? nodes : 1));
  return 0;
}

int list(const fs::path& source, bool btree) {
  auto s = open(source, btree);
  if (!s) return 1;
  qm::convert::StoreItemSource items(*s->messages);
  qm::CancelToken state;
  Counter counter;
  // The default request only scans. The step returns 0 whatever was listed, so its exit status
  // does not reflect the count.
  qm::convert::ConversionEngine(*s->index, items, {}, state, counter).scan();
  std::printf("    listed %zu items\n", counter.items);
  return 0;
}

int convert(const fs::path& source, const fs::path& target, bool btree) {
  namespace cv = qm::convert;
  auto s = open(source, btree);
  if (!s) return 1;
  cv::SaveRequest run;
  run.target = cv::SaveTarget::Pst;
  run.source.path = source;
  run.destination = target;
  // The index kind is also named in the request, matching the index already built.
  run.source.btreeIndex = btree;
  run.layout = qm::store::LayoutKind::Unicode;
  cv::StoreItemSource items(*s->messages);
  qm::CancelToken state;
  Counter reporter;
  cv::PstTargetFactory targets;
  cv::PstItemWriter writer;
  const auto summary =
      cv::ConversionEngine(*s->index, items, run, state, reporter).save(targets, cv::pstItemWriters(writer));
  std::printf("    written %llu items (%llu skipped, %llu failed, %llu steps failed)\n",
              static_cast<unsigned long long>(summary.written), static_cast<unsigned long long>(summary.skipped),
              static_cast<unsigned long long>(summary.failed), static_cast<unsigned long long>(writer.stepsFailed()));
  // Skipped items do not fail the step; an unfinished save or any failed item gives exit status 1.
  return summary.completed() && summary.failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = fs::temp_directory_path();
  std::vector<std::size_t> sizes;
  bool btree = false;
  std::size_t folders = 20;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // --mails can repeat, giving one full round per size. A folder count of zero is raised to 1,
    // since generate divides by it. Any other argument becomes the directory, with the last one
    // winning.
    if (a == "--mails" && i + 1 < argc)
      sizes.push_back(std::stoul(argv[++i]));
    else if (a == "--folders" && i + 1 < argc)
      folders = std::max<std::size_t>(1, std::stoul(argv[++i]));
    else if (a == "--btree")
      btree = true;
    else
      dir = a;
  }
  // Two sizes by default show whether peak memory grows with the store.
  if (sizes.empty()) sizes = {25000, 100000};
  int rc = 0;
  for (const std::size_t mails : sizes) {
    // The pid in both names keeps concurrent runs from sharing files.
    const fs::path source = dir / ("qm-bench-convert-" + std::to_string(::getpid()) + "-src.pst");
    const fs::path target = dir / ("qm-bench-convert-" + std::to_string(::getpid()) + "-out.pst");
    fs::remove(source);
    fs::remove(target);
    std::printf("%zu mails in %zu folders (%s index):\n", mails, folders, btree ? "b-tree" : "sweep");
    // Each step runs in its own child, so its peak memory is its own; a failed generation ends the
    // whole run at once.
    const auto made = inChild([&] { return generate(source, mails, folders); });
    if (!made.ok) return 1;
    const double sourceMb = static_cast<double>(fs::file_size(source)) / 1e6;
    std::printf("  generated: %.1f MB in %.2f s, peak memory %ld KiB\n", sourceMb, made.seconds, made.peakKb);
    const auto indexed = inChild([&] { return indexOnly(source, btree); });
    std::printf("  index:   %.2f s (cpu %.2f s), peak memory %ld KiB\n", indexed.seconds, indexed.cpuSeconds,
                indexed.peakKb);
    const auto listed = inChild([&] { return list(source, btree); });
    // Items per second use the number of mails generated, not the items listed, so the rate
    // assumes every mail was listed.
    std::printf("  list:    %.2f s (cpu %.2f s), %.0f items/s, %.1f MB/s, peak memory %ld KiB\n", listed.seconds,
                listed.cpuSeconds, static_cast<double>(mails) / listed.seconds, sourceMb / listed.seconds,
                listed.peakKb);
    const auto converted = inChild([&] { return convert(source, target, btree); });
    // Only generation and conversion set the exit status; the index and list steps are printed
    // whatever their result.
    if (!converted.ok) rc = 1;
    std::printf("  convert: %.2f s (cpu %.2f s), %.0f items/s, %.1f MB/s, peak memory %ld KiB, target %.1f MB%s\n",
                converted.seconds, converted.cpuSeconds, static_cast<double>(mails) / converted.seconds,
                sourceMb / converted.seconds, converted.peakKb,
                fs::exists(target) ? static_cast<double>(fs::file_size(target)) / 1e6 : 0.0,
                converted.ok ? "" : " (FAILED)");
    // This is how many times longer the save takes than the listing of the same store.
    std::printf("  convert / list time: %.1fx\n", converted.seconds / listed.seconds);
    fs::remove(source);
    fs::remove(target);
  }
  return rc;
}
