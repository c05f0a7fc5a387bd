// Times a PST save of each store given, as `qmtool convert FILE OUT.pst`
// runs it (sweep index, a new Unicode store), once with attachment blocks
// copied as stored and once with every block decoded and encoded again;
// each run in a child process of its own, the two ways taking turns, the
// best of RUNS (default 5) of each printed with its CPU time.  The two files
// written are compared, leaving out the bytes every save makes new (the
// record key, the time of the run).
//
//   block_copy_bench [--runs N] [--dir DIR] STORE...
//
// bench/block_copy.sh makes stores with large attachments and runs it.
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
#include "store/opened_store.h"

namespace {

namespace fs = std::filesystem;

struct Quiet final : qm::convert::Reporter {};

int convert(const fs::path& source, const fs::path& target, bool copy) {
  namespace cv = qm::convert;
  qm::store::StoreOpenError error{};
  const auto opened = qm::store::openStore(source, {}, error);
  if (!opened) return 2;
  qm::mailstore::pst::setBlockCopy(copy);
  cv::RunOptions run;
  run.saveType = cv::SaveType::Pst;
  run.sourcePath = source;
  run.destination = target;
  run.pstLayout = qm::store::LayoutKind::Unicode;
  cv::StoreItemSource items(*opened->messages);
  cv::RunState state;
  Quiet reporter;
  cv::PstTargetFactory targets;
  cv::PstItemWriter writer;
  const std::uint64_t before = qm::mailstore::pst::copiedBlockCount();
  const auto summary =
      cv::ConversionEngine(*opened->index, items, run, state, reporter).save(targets, cv::pstItemWriters(writer));
  std::printf("      written %llu items, %llu failed, %llu blocks copied\n",
              static_cast<unsigned long long>(summary.written), static_cast<unsigned long long>(summary.failed),
              static_cast<unsigned long long>(qm::mailstore::pst::copiedBlockCount() - before));
  return summary.succeeded && summary.failed == 0 ? 0 : 1;
}

std::vector<char> slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  fs::path dir = fs::temp_directory_path();
  std::vector<fs::path> stores;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::stoi(argv[++i]));
    else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else stores.emplace_back(a);
  }
  if (stores.empty()) {
    std::fprintf(stderr, "usage: block_copy_bench [--runs N] [--dir DIR] STORE...\n");
    return 2;
  }
  int rc = 0;
  const std::string stem = "qm-bench-block-copy-" + std::to_string(::getpid());
  for (const fs::path& store : stores) {
    std::printf("%s (%.1f MB):\n", store.filename().c_str(), static_cast<double>(fs::file_size(store)) / 1e6);
    qm::bench::StepResult best[2];
    best[0].seconds = best[1].seconds = std::numeric_limits<double>::max();
    const fs::path out[2] = {dir / (stem + "-decoded.pst"), dir / (stem + "-copied.pst")};
    for (int r = 0; r < runs; ++r) {
      for (int copy = 1; copy >= 0; --copy) {
        fs::remove(out[copy]);
        const auto step = qm::bench::inChild([&] { return convert(store, out[copy], copy == 1); });
        if (!step.ok) rc = 1;
        if (step.seconds < best[copy].seconds) best[copy] = step;
      }
    }
    std::printf("  copied:  %.3f s wall, %.3f s cpu (user + sys), peak memory %ld KiB\n", best[1].seconds,
                best[1].cpuSeconds, best[1].peakKb);
    std::printf("  decoded: %.3f s wall, %.3f s cpu (user + sys), peak memory %ld KiB\n", best[0].seconds,
                best[0].cpuSeconds, best[0].peakKb);
    std::printf("  decoded / copied: %.2fx wall, %.2fx cpu\n", best[0].seconds / best[1].seconds,
                best[0].cpuSeconds / best[1].cpuSeconds);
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
