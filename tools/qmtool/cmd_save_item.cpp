// qmtool save-item FILE NODEID OUTDIR --to msg|eml|rtf|html|pdf [--naming 1..7]
// [--btree] [--ansi-msg] [--data DIR] [--codepage N]: saves one mail of a store
// as a file in OUTDIR's dated output folder and prints "saved <path>".
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "jobs/save_job.h"
#include "jobs/save_request.h"
#include "qmtool/commands.h"
#include "qmtool/opened_store.h"

namespace qmtool {

namespace {

// Printed on every malformed command line, with exit status 2; an unknown file type prints it
// after its own message.
constexpr const char* kUsage =
    "usage: qmtool save-item FILE NODEID OUTDIR --to msg|eml|rtf|html|pdf [--naming 1..7] [--btree]\n"
    "       [--ansi-msg] [--data DIR] [--codepage N]\n";

// Decimal by default, hex after a 0x or 0X prefix; from_chars must consume the whole rest, so
// "0x21" gives 33 while "12a" and a bare "0x" are refused.
bool parseNodeId(std::string_view text, std::uint64_t& out) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  return !text.empty() &&
         std::from_chars(text.data(), text.data() + text.size(), out, base).ptr == text.data() + text.size();
}

// The file types a single mail is saved as.
std::optional<qm::jobs::SaveTarget> targetOf(const std::string& type) {
  // Refuses names fileTargetOfName does not know as well as known targets that are not single-mail
  // file targets.
  const auto target = qm::jobs::fileTargetOfName(type);
  if (!target || !qm::jobs::isMailFileTarget(*target)) return std::nullopt;
  return target;
}

}  // namespace

int runSaveItem(const std::vector<std::string>& args) {
  namespace jobs = qm::jobs;
  jobs::SaveRequest request;
  bool typeGiven = false;
  bool heavyType = false;
  std::vector<std::string> rest;
  // Only the save options are taken here; everything else, including --btree, --codepage, --json
  // and the three positional arguments, goes to rest for parseStoreArgs, and an option given
  // without its value also lands there and is refused as unknown.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--to" && hasValue) {
      const auto target = targetOf(args[++i]);
      if (!target) {
        std::fprintf(stderr, "unknown file type %s\n%s", args[i].c_str(), kUsage);
        return 2;
      }
      request.target = *target;
      typeGiven = true;
      // Decided from the name as typed; it later picks whether the formats module must be
      // available.
      heavyType = args[i] == "msg" || args[i] == "eml" || args[i] == "pdf";
    } else if (a == "--naming" && hasValue) {
      const std::string& v = args[++i];
      // Only a one-character value reaches namingOfCode, as its digit value, so "10" or "" fail
      // before the lookup.
      const auto naming = v.size() == 1 ? jobs::namingOfCode(v[0] - '0') : std::nullopt;
      if (!naming) {
        std::fprintf(stderr, "naming convention must be 1 to 7, not %s\n", v.c_str());
        return 2;
      }
      request.naming = *naming;
    } else if (a == "--ansi-msg") {
      request.unicodeMsg = false;
    } else if (a == "--data" && hasValue) {
      request.dataFolder = args[++i];
    } else {
      rest.push_back(a);
    }
  }
  StoreOptions storeOptions;
  bool json = false;
  std::vector<std::string> positional;
  std::uint64_t nid = 0;
  // The command prints no JSON, so --json is refused like a wrong argument count; NODEID is the
  // second positional.
  if (!parseStoreArgs(rest, storeOptions, json, positional) || json || positional.size() != 3 || !typeGiven ||
      !parseNodeId(positional[1], nid)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::error_code ec;
  // Made absolute and normalised, so "out/../x" run in /tmp becomes /tmp/x; a failed conversion or
  // a path that is not a folder ends with status 1.
  const std::filesystem::path outDir = std::filesystem::absolute(positional[2], ec).lexically_normal();
  if (ec || !std::filesystem::is_directory(outDir, ec)) {
    std::fprintf(stderr, "no such folder: %s\n", positional[2].c_str());
    return 1;
  }
  request.destination = outDir;
  request.items = {nid};
  // MSG, EML and PDF files are written by the formats module.
  if (const char* problem = heavyType ? formatsProblem() : nullptr) {
    std::fprintf(stderr, "qmtool: %s\n", problem);
    return 1;
  }

  const auto session = openSession(positional[0], storeOptions);
  if (!session) return 1;
  const jobs::SaveSummary summary = jobs::SaveJob(*session).run(request, commandProgress(), commandCancel());
  if (summary.outcome != jobs::SaveOutcome::Saved) {
    // A failed run that recorded no failure is reported as cancelled for the requested node.
    const jobs::SaveFailure failure =
        summary.failures.empty() ? jobs::SaveFailure{nid, "cancelled", ""} : summary.failures.front();
    std::fprintf(stderr, "not saved (%s): %s\n", failure.kind.c_str(), failure.reason.c_str());
    return 1;
  }
  std::printf("saved %s\n", summary.parts.front().path.c_str());
  for (const auto& note : summary.notes) std::printf("note %s\n", note.c_str());
  return 0;
}

}  // namespace qmtool
