// Times a PST save of each store given, as `qmtool convert FILE OUT.pst`
// runs it (sweep index, a new Unicode store), once with attachment blocks
// copied as stored and once with every block decoded and encoded again;
// each run in a child process of its own, the two ways taking turns at
// going first, the best of RUNS (default 5) of each printed with its CPU
// time (user + system, steadier than wall time on a busy machine).  The two files
// written are compared, leaving out the bytes every save makes new (the
// record key, the time of the run).
//
//   block_copy_bench [--runs N] [--dir DIR] [--only copied|decoded] STORE...
//
// --only runs one way alone (for a profiler), with no comparison.
//
// bench/block_copy.sh makes stores with large attachments and runs it.
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "child_step.h"
#include "convert/conversion_engine.h"
#include "convert/pst_item_writer.h"
#include "convert/pst_target.h"
#include "convert/store_item_source.h"
#include "mailstore/pst/ndb_writer.h"
#include "store/messaging/opened_store.h"

namespace {

namespace fs = std::filesystem;

struct Quiet final : qm::convert::JobSink {};

// The user CPU seconds of the last child, which it leaves here (a page
// shared with the parent) as it ends.
double g_ownUserSeconds = 0;
double* g_userSeconds = nullptr;

void noteUserSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  *g_userSeconds = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
}

int convert(const fs::path& source, const fs::path& target, bool copy) {
  namespace cv = qm::convert;
  qm::store::StoreOpenError error{};
  const auto opened = qm::store::openStore(source, {}, error);
  if (!opened) return 2;
  qm::mailstore::pst::setBlockCopy(copy);
  cv::SaveRequest run;
  run.target = cv::SaveTarget::Pst;
  run.source.path = source;
  run.destination = target;
  run.layout = qm::store::LayoutKind::Unicode;
  cv::StoreItemSource items(*opened->messages);
  qm::CancelToken state;
  Quiet reporter;
  cv::PstTargetFactory targets;
  cv::PstItemWriter writer;
  const std::uint64_t before = qm::mailstore::pst::copiedBlockCount();
  const auto summary =
      cv::ConversionEngine(*opened->index, items, run, state, reporter).save(targets, cv::pstItemWriters(writer));
  std::printf("      written %llu items, %llu failed, %llu blocks copied\n",
              static_cast<unsigned long long>(summary.written), static_cast<unsigned long long>(summary.failed),
              static_cast<unsigned long long>(qm::mailstore::pst::copiedBlockCount() - before));
  noteUserSeconds();
  return summary.completed() && summary.failed == 0 ? 0 : 1;
}

std::vector<char> slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  int only = -1;  // 1 copied, 0 decoded, -1 both
  fs::path dir = fs::temp_directory_path();
  std::vector<fs::path> stores;
  g_userSeconds = &g_ownUserSeconds;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc)
      runs = std::max(1, std::stoi(argv[++i]));
    else if (a == "--dir" && i + 1 < argc)
      dir = argv[++i];
    else if (a == "--only" && i + 1 < argc)
      only = std::string(argv[++i]) == "copied" ? 1 : 0;
    else
      stores.emplace_back(a);
  }
  if (only >= 0) {
    for (const fs::path& store : stores) {
      const fs::path out = dir / ("qm-bench-block-copy-" + std::to_string(::getpid()) + ".pst");
      fs::remove(out);
      const int rc = convert(store, out, only == 1);
      fs::remove(out);
      if (rc != 0) return rc;
    }
    return 0;
  }
  if (stores.empty()) {
    std::fprintf(stderr, "usage: block_copy_bench [--runs N] [--dir DIR] STORE...\n");
    return 2;
  }
  void* shared = ::mmap(nullptr, sizeof(double), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return 2;
  g_userSeconds = static_cast<double*>(shared);
  int rc = 0;
  const std::string stem = "qm-bench-block-copy-" + std::to_string(::getpid());
  for (const fs::path& store : stores) {
    std::printf("%s (%.1f MB):\n", store.filename().c_str(), static_cast<double>(fs::file_size(store)) / 1e6);
    qm::bench::StepResult best[2];
    best[0].seconds = best[1].seconds = std::numeric_limits<double>::max();
    double bestUser[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    const fs::path out[2] = {dir / (stem + "-decoded.pst"), dir / (stem + "-copied.pst")};
    for (int r = 0; r < runs; ++r) {
      // The two ways take turns at going first.
      for (int turn = 0; turn < 2; ++turn) {
        const int copy = (r + turn) % 2;
        fs::remove(out[copy]);
        const auto step = qm::bench::inChild([&] { return convert(store, out[copy], copy == 1); });
        if (!step.ok) rc = 1;
        if (step.seconds < best[copy].seconds) best[copy] = step;
        bestUser[copy] = std::min(bestUser[copy], *g_userSeconds);
      }
    }
    // Wall and CPU of the run with the best wall time; user CPU the least of any run.
    std::printf("  copied:  %.3f s wall, %.3f s cpu (user + sys), %.3f s user, peak memory %ld KiB\n", best[1].seconds,
                best[1].cpuSeconds, bestUser[1], best[1].peakKb);
    std::printf("  decoded: %.3f s wall, %.3f s cpu (user + sys), %.3f s user, peak memory %ld KiB\n", best[0].seconds,
                best[0].cpuSeconds, bestUser[0], best[0].peakKb);
    std::printf("  decoded / copied: %.2fx wall, %.2fx cpu, %.2fx user\n", best[0].seconds / best[1].seconds,
                best[0].cpuSeconds / best[1].cpuSeconds, bestUser[0] / bestUser[1]);
    // The record key (16 bytes, in several places) and the time differ from
    // save to save; anything more is a difference of the two ways.
    const auto a = slurp(out[0]);
    const auto b = slurp(out[1]);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) differing += a[i] != b[i];
    std::printf("  files: %zu and %zu bytes, %zu bytes differ (the run's own: record keys and times)\n", a.size(),
                b.size(), differing);
    fs::remove(out[0]);
    fs::remove(out[1]);
  }
  return rc;
}
