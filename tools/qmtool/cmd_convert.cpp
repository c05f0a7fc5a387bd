// qmtool convert FILE OUT.pst [options]: saves a store into a new PST through
// the engine and prints the result summary.  Items of classes without a
// writer are reported as skipped.  With --to, the store is saved into files
// (one per mail, MBOX, DBX or contacts CSV) in a dated folder inside OUTDIR.
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "convert/conversion_engine.h"
#include "convert/file_outputs.h"
#include "convert/pst_item_writer.h"
#include "convert/pst_target.h"
#include "convert/store_item_source.h"
#include "qmtool/commands.h"
#include "qmtool/opened_store.h"

namespace qmtool {

namespace {

constexpr const char* kUsage =
    "usage: qmtool convert FILE OUT.pst [--btree] [--ansi] [--compact 1071|1073|1074|1076] [--empty-deleted]\n"
    "       [--empty-junk] [--split-size MB] [--split-from YYYY-MM-DD --split-to YYYY-MM-DD]\n"
    "       [--split-address ADDR ...] [--only NODEID ...] [--verbose]\n"
    "       qmtool convert FILE OUTDIR --to msg|eml|rtf|html|pdf|mbox|dbx|csv [--naming 1..7] [--btree]\n"
    "       [--data DIR] [--empty-deleted] [--empty-junk] [--only NODEID ...] [--verbose]\n";

template <class T>
bool parseNumber(const std::string& text, T& out) {
  int base = 10;
  std::string_view s = text;
  if (s.starts_with("0x") || s.starts_with("0X")) {
    s.remove_prefix(2);
    base = 16;
  }
  return !s.empty() && std::from_chars(s.data(), s.data() + s.size(), out, base).ec == std::errc{} &&
         std::from_chars(s.data(), s.data() + s.size(), out, base).ptr == s.data() + s.size();
}

// YYYY-MM-DD as a calendar day; the split keeps items of the days from the
// first to the last, both included, by their local date.
bool parseDate(const std::string& text, qm::writers::CalendarDay& out) {
  int y = 0, m = 0, d = 0, used = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &m, &d, &used) != 3 || used != static_cast<int>(text.size()) ||
      y < 1601 || m < 1 || m > 12 || d < 1)
    return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > kDays[m - 1] + (m == 2 && leap ? 1 : 0)) return false;
  out = {y, m, d};
  return true;
}

struct ConvertReporter final : qm::convert::Reporter {
  bool verbose = false;
  void logRow(const std::string& text) override {
    if (verbose) std::printf("log %s\n", text.c_str());
  }
  void partFinished(const std::string& path, std::uint64_t size) override {
    std::printf("part %s %llu\n", path.c_str(), static_cast<unsigned long long>(size));
  }
  qm::convert::Answer ask(const qm::convert::UserMessage& m) override {
    std::fprintf(stderr, "%s\n", m.text.c_str());
    return qm::convert::Answer::Ok;
  }
};

std::optional<qm::convert::SaveType> fileSaveType(const std::string& name) {
  using T = qm::convert::SaveType;
  static const std::pair<const char*, T> kTypes[] = {{"msg", T::Msg},   {"eml", T::Eml},   {"rtf", T::Rtf},
                                                     {"html", T::Html}, {"pdf", T::Pdf},   {"dbx", T::Dbx},
                                                     {"mbox", T::Mbox}, {"csv", T::ContactsCsv}};
  for (const auto& [text, type] : kTypes)
    if (name == text) return type;
  return std::nullopt;
}

// "result: saved" / "stopped" / "failed", a failure with its first reason on
// the same line ("result: failed: cannot write ...: No space left on device").
void printResult(const qm::convert::SaveSummary& summary) {
  if (summary.succeeded) {
    std::printf("result: %s\n", summary.stopped ? "stopped" : "saved");
    return;
  }
  if (summary.error.empty()) {
    std::printf("result: failed\n");
    return;
  }
  std::string reason = summary.error;
  for (char& c : reason)
    if (c == '\n' || c == '\r') c = ' ';
  std::printf("result: failed: %s\n", reason.c_str());
  std::fprintf(stderr, "%s\n", summary.error.c_str());
}

// The summary of a PST save, with the folder that holds the files in place of
// the PST parts.
int printFileSave(qm::convert::ConversionEngine& engine, const qm::convert::RunOptions& run) {
  auto output = qm::convert::makeFileOutput(run);
  const qm::convert::SaveSummary summary = engine.saveFiles(*output);
  if (!summary.outputRoot.empty()) std::printf("output %s\n", summary.outputRoot.string().c_str());
  std::printf("folders created: %llu\nitems written: %llu\nitems skipped: %llu\nitems failed: %llu\nitems left out: %llu\n",
              static_cast<unsigned long long>(summary.folders), static_cast<unsigned long long>(summary.written),
              static_cast<unsigned long long>(summary.skipped), static_cast<unsigned long long>(summary.failed),
              static_cast<unsigned long long>(summary.filtered));
  const auto steps = output->steps();
  std::printf("item steps skipped: %llu\nitem steps failed: %llu\n", static_cast<unsigned long long>(steps.skipped),
              static_cast<unsigned long long>(steps.failed));
  printResult(summary);
  return summary.succeeded ? 0 : 1;
}

}  // namespace

int runConvert(const std::vector<std::string>& args) {
  namespace cv = qm::convert;
  StoreOptions storeOptions;
  cv::RunOptions run;
  run.saveType = cv::SaveType::Pst;
  ConvertReporter reporter;
  std::vector<std::string> positional;
  bool fromGiven = false, toGiven = false;
  std::optional<cv::SaveType> fileType;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--btree") {
      storeOptions.btree = true;
    } else if (a == "--ansi") {
      run.unicodePst = false;
    } else if (a == "--verbose") {
      reporter.verbose = true;
    } else if (a == "--empty-deleted") {
      run.emptyDeletedItems = true;
      if (run.saveType == cv::SaveType::Pst) run.saveType = cv::SaveType::CompactPst;
    } else if (a == "--empty-junk") {
      run.emptyJunkEmail = true;
      if (run.saveType == cv::SaveType::Pst) run.saveType = cv::SaveType::CompactPst;
    } else if (a == "--compact" && value(v)) {
      int option = 0;
      if (!parseNumber(v, option) || (option != 1071 && option != 1073 && option != 1074 && option != 1076)) {
        std::fprintf(stderr, "unknown compaction option %s\n", v.c_str());
        return 2;
      }
      run.compact = static_cast<cv::CompactOption>(option);
      run.saveType = cv::SaveType::CompactPst;
    } else if (a == "--split-size" && value(v)) {
      std::uint64_t mb = 0;
      if (!parseNumber(v, mb) || mb == 0 || mb > (1ull << 40)) {
        std::fprintf(stderr, "bad size %s\n", v.c_str());
        return 2;
      }
      run.split.sizeBytes = mb << 20;
      run.saveType = cv::SaveType::SplitPst;
    } else if ((a == "--split-from" || a == "--split-to") && value(v)) {
      qm::writers::CalendarDay t;
      if (!parseDate(v, t)) {
        std::fprintf(stderr, "bad date %s (YYYY-MM-DD)\n", v.c_str());
        return 2;
      }
      (a == "--split-from" ? run.split.dateFrom : run.split.dateTo) = t;
      (a == "--split-from" ? fromGiven : toGiven) = true;
      run.saveType = cv::SaveType::SplitPst;
    } else if (a == "--split-address" && value(v)) {
      run.split.addresses.push_back(v);
      run.saveType = cv::SaveType::SplitPst;
    } else if (a == "--to" && value(v)) {
      fileType = fileSaveType(v);
      if (!fileType) {
        std::fprintf(stderr, "unknown output type %s\n%s", v.c_str(), kUsage);
        return 2;
      }
    } else if (a == "--naming" && value(v)) {
      int naming = 0;
      if (!parseNumber(v, naming) || naming < 1 || naming > 7) {
        std::fprintf(stderr, "bad naming convention %s (1..7)\n", v.c_str());
        return 2;
      }
      run.naming = static_cast<cv::NamingConvention>(naming);
    } else if (a == "--data" && value(v)) {
      run.dataFolder = v;
    } else if (a == "--only" && value(v)) {
      std::uint64_t nid = 0;
      if (!parseNumber(v, nid)) {
        std::fprintf(stderr, "bad node id %s\n", v.c_str());
        return 2;
      }
      run.checkedFolders[nid] = cv::CheckState::Checked;
    } else if (a.starts_with("--")) {
      std::fprintf(stderr, "unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    } else {
      positional.push_back(a);
    }
  }
  if (fileType) {
    if (run.saveType == cv::SaveType::SplitPst || run.compact != cv::CompactOption::None || !run.unicodePst) {
      std::fprintf(stderr, "--to takes no PST options\n%s", kUsage);
      return 2;
    }
    run.saveType = *fileType;
  }
  if (positional.size() != 2 || fromGiven != toGiven) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (fromGiven && *run.split.dateTo < *run.split.dateFrom) {
    std::fputs("the split range ends before it starts\n", stderr);
    return 2;
  }
  auto store = openStoreForReading(positional[0], storeOptions);
  if (!store) return 1;
  std::error_code ec;
  run.sourcePath = positional[0];
  run.destination = std::filesystem::absolute(positional[1], ec);
  run.advanceScan = storeOptions.btree;
  run.storeKind = store->layout == qm::store::LayoutKind::Ansi ? cv::StoreKind::Ansi32 : cv::StoreKind::Unicode64;

  cv::StoreItemSource items(*store->messages);
  cv::RunState state;
  cv::PstTargetFactory targets;
  cv::PstItemWriter pstWriter;
  const cv::ItemWriters writers = cv::pstItemWriters(pstWriter);
  cv::ConversionEngine engine(*store->index, items, run, state, reporter);
  if (fileType) return printFileSave(engine, run);
  cv::SaveSummary summary;
  try {
    summary = engine.save(targets, writers);
  } catch (const cv::UnsupportedSave& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  for (const auto& p : summary.parts) std::printf("pst %s\n", p.string().c_str());
  if (!summary.attachmentFolder.empty()) std::printf("attachments %s\n", summary.attachmentFolder.string().c_str());
  std::printf("folders created: %llu\nitems written: %llu\nitems skipped: %llu\nitems failed: %llu\nitems left out: %llu\n",
              static_cast<unsigned long long>(summary.folders), static_cast<unsigned long long>(summary.written),
              static_cast<unsigned long long>(summary.skipped), static_cast<unsigned long long>(summary.failed),
              static_cast<unsigned long long>(summary.filtered));
  std::printf("item steps skipped: %llu\nitem steps failed: %llu\n",
              static_cast<unsigned long long>(pstWriter.stepsSkipped()),
              static_cast<unsigned long long>(pstWriter.stepsFailed()));
  printResult(summary);
  return summary.succeeded ? 0 : 1;
}

}  // namespace qmtool
