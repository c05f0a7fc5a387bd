/*
 * Shared plumbing for the commands: a single progress reporter that writes to stderr only once
 * switched on, a single cancel token, the messages for a failed open, opening a session from the
 * parsed store options, and parsing the options every store command accepts. Commands call
 * parseStoreArgs first, then openSession, and pass commandProgress and commandCancel to the jobs
 * they run. formatsProblem reports whether the formats module can be loaded.
 */
#include "qmtool/opened_store.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>

#include "base/text.h"
#include "qmtool/store_open.h"

// Defined where the programs load that code as a module
// (tools/common/formats_module_loader.cpp); absent where it is linked in.
extern "C" const char* qm_formats_preload() noexcept __attribute__((weak));

namespace qmtool {

namespace {

// Off until printProgress(true), so commands print no progress unless asked.
class StderrProgress final : public qm::jobs::Progress {
 public:
  bool on = false;
  // One line per report, for example "progress: 10/200 " followed by the phase name.
  void progress(std::uint64_t done, std::uint64_t total, qm::jobs::Phase phase) override {
    if (!on) return;
    const auto name = qm::jobs::phaseName(phase);
    std::fprintf(stderr, "progress: %" PRIu64 "/%" PRIu64 " %.*s\n", done, total, static_cast<int>(name.size()),
                 name.data());
  }
};

// A function-local static, so every caller shares one reporter and the switch set by printProgress
// reaches all jobs.
StderrProgress& stderrProgress() {
  static StderrProgress progress;
  return progress;
}

}  // namespace

qm::jobs::Progress& commandProgress() { return stderrProgress(); }
void printProgress(bool on) { stderrProgress().on = on; }

// One token shared by every job of the run, so a single cancel stops whichever job is running.
qm::jobs::CancelToken& commandCancel() {
  static qm::jobs::CancelToken token;
  return token;
}

// Writes on stdout and prints nothing when the store opened.
void printOpenFailure(qm::jobs::OpenStatus status) {
  using qm::jobs::OpenStatus;
  switch (status) {
    case OpenStatus::Opened:
      break;
    case OpenStatus::IoError:
      std::puts(kCannotOpen);
      break;
    case OpenStatus::NotAStore:
      std::puts(kNotAStore);
      break;
    case OpenStatus::Damaged:
      std::puts(kCorrupt);
      break;
    case OpenStatus::Cancelled:
      std::puts(kCancelled);
      break;
  }
}

// Chooses the B-tree index with --btree and the sweep otherwise; the failure message is always
// printed, and when failure is given and no session came back it also gets the same message plus
// the engine's reason after a space.
std::optional<qm::jobs::StoreSession> openSession(const std::string& path, const StoreOptions& options,
                                                  std::string* failure) {
  qm::jobs::OpenOptions open;
  open.indexKind = options.btree ? qm::jobs::IndexKind::BTree : qm::jobs::IndexKind::Sweep;
  open.legacyCodePage = options.codePage;
  auto result = qm::jobs::StoreSession::open(path, open, commandProgress(), commandCancel());
  printOpenFailure(result.status);
  if (failure && !result.session) {
    using qm::jobs::OpenStatus;
    switch (result.status) {
      case OpenStatus::Opened:
        break;
      case OpenStatus::IoError:
        *failure = kCannotOpen;
        break;
      case OpenStatus::NotAStore:
        *failure = kNotAStore;
        break;
      case OpenStatus::Damaged:
        *failure = kCorrupt;
        break;
      case OpenStatus::Cancelled:
        *failure = kCancelled;
        break;
    }
    if (!result.reason.empty()) *failure += " " + result.reason;
  }
  return std::move(result.session);
}

// The weak symbol is null where the formats code is linked in, which counts as no problem.
const char* formatsProblem() { return qm_formats_preload ? qm_formats_preload() : nullptr; }

// Options may sit anywhere among the positional arguments; a --codepage with no value after it
// falls through to the unknown-option branch and fails, and the code page must parse as a number
// and be one the engine knows.
bool parseStoreArgs(const std::vector<std::string>& args, StoreOptions& options, bool& json,
                    std::vector<std::string>& positional) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--btree") {
      options.btree = true;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--codepage" && i + 1 < args.size()) {
      const std::string& n = args[++i];
      std::uint32_t cp = 0;
      if (std::from_chars(n.data(), n.data() + n.size(), cp).ec != std::errc{} || !qm::isKnownCodePage(cp)) {
        std::fprintf(stderr, "unknown code page %s\n", n.c_str());
        return false;
      }
      options.codePage = cp;
    } else if (a.starts_with("--")) {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return false;
    } else {
      positional.push_back(a);
    }
  }
  return true;
}

}  // namespace qmtool
