// qmtool convert FILE OUT.pst [options]: saves a store into a new PST through
// the front door's SaveJob and prints the result summary.  Items of classes without a
// writer are reported as skipped.  With --to, the store is saved into files
// (one per mail, MBOX, DBX or contacts CSV) in a dated folder inside OUTDIR,
// or appended to a mailbox over IMAP or to an existing PST.  Passwords and
// tokens are read from files or standard input, never from the arguments.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jobs/save_job.h"
#include "jobs/save_request.h"
#include "qmtool/commands.h"
#include "qmtool/opened_store.h"

namespace qmtool {

namespace {

constexpr const char* kUsage =
    "usage: qmtool convert FILE OUT.pst [--btree] [--ansi] [--compact 1071|1073|1074|1076] [--empty-deleted]\n"
    "       [--empty-junk] [--split-size MB] [--split-from YYYY-MM-DD --split-to YYYY-MM-DD]\n"
    "       [--split-address ADDR ...] [--only NODEID ...] [--verbose]\n"
    "       qmtool convert FILE OUTDIR --to msg|eml|rtf|html|pdf|mbox|dbx|csv [--naming 1..7] [--btree]\n"
    "       [--data DIR] [--empty-deleted] [--empty-junk] [--only NODEID ...] [--verbose]\n"
    "       qmtool convert FILE --to imap --server HOST[:PORT]|imaps://HOST[:PORT]|imap://HOST[:PORT] --user ADDR\n"
    "       [--as MAILBOX]"
    " (--password-file F | --token-file F | --gssapi) [--ca-file F] [--only NODEID ...] [--verbose]\n"
    "       qmtool convert FILE --to pst-append STORE.pst [--password-file F] [--only NODEID ...] [--verbose]\n"
    "       (a secret file of \"-\" is read from standard input)\n";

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

struct ConvertSink final : qm::jobs::JobSink {
  bool verbose = false;
  void logRow(const std::string& text) override {
    if (verbose) std::printf("log %s\n", text.c_str());
  }
  void partFinished(const std::filesystem::path& path, std::uint64_t size) override {
    std::printf("part %s %llu\n", path.c_str(), static_cast<unsigned long long>(size));
  }
  void message(const std::string& text) override {
    std::fprintf(stderr, "%s\n", text.c_str());
    shown.push_back(text);
  }

  // The part of a save's error not yet on stderr: a failure the save showed
  // as a message comes back as its error, alone or followed by its reason
  // (a sign-in failure and why the target refused it).
  std::string unshown(const std::string& error) const {
    for (const auto& text : shown) {
      if (error == text) return {};
      if (error.size() > text.size() && error.starts_with(text) && error[text.size()] == '\n')
        return error.substr(text.size() + 1);
    }
    return error;
  }

  std::vector<std::string> shown;  // the messages printed so far
};

// The first line of a secret file, or of standard input for "-".
std::optional<qm::mailstore::remote::Secret> readSecret(const std::string& file) {
  if (file == "-") return qm::mailstore::remote::Secret::readLine(std::cin);
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return qm::mailstore::remote::Secret::readLine(in);
}

// "result: saved", "saved with losses", "stopped" or "failed"; a failure with
// its first reason on the same line ("result: failed: cannot write ...: No
// space left on device"), and on stderr as far as the save's messages have
// not shown it already.
void printResult(const std::string& result, bool failed, const std::string& error, const ConvertSink& sink) {
  if (!failed || error.empty()) {
    std::printf("result: %s\n", result.c_str());
    return;
  }
  std::string reason = error;
  for (char& c : reason)
    if (c == '\n' || c == '\r') c = ' ';
  std::printf("result: failed: %s\n", reason.c_str());
  if (const std::string rest = sink.unshown(error); !rest.empty()) std::fprintf(stderr, "%s\n", rest.c_str());
}

void printCounts(const qm::jobs::SaveSummary& summary, std::uint64_t leftOut) {
  std::printf(
      "folders created: %llu\nitems written: %llu\nitems skipped: %llu\nitems failed: %llu\nitems left out: %llu\n",
      static_cast<unsigned long long>(summary.foldersCreated), static_cast<unsigned long long>(summary.written),
      static_cast<unsigned long long>(summary.skipped), static_cast<unsigned long long>(summary.failed),
      static_cast<unsigned long long>(leftOut));
}

struct RemoteArgs {
  std::string server, user, actAs, passwordFile, tokenFile, caFile;
  bool gssapi = false;  // the user's Kerberos ticket signs in (SASL GSSAPI)
};

// --to imap: the store's mails appended to a mailbox (Office 365 for its
// server, else Exchange); --to pst-append: the store added to an existing PST.
// Both run as a SaveJob; a mailbox save counts the items of classes a mailbox
// cannot hold as left out, beside those its rules left out.
int runRemoteConvert(const std::string& kind, const std::vector<std::string>& positional, qm::jobs::SaveRequest request,
                     const StoreOptions& storeOptions, ConvertSink& sink, const RemoteArgs& args) {
  namespace jobs = qm::jobs;
  namespace remote = qm::mailstore::remote;
  const bool imap = kind == "imap";
  if (!request.split.empty() || request.compaction != jobs::Compaction::None || request.emptyDeletedItems ||
      request.emptyJunkEmail || request.layout != jobs::PstLayout::Unicode || positional.size() != (imap ? 1u : 2u) ||
      (!imap && (!args.server.empty() || !args.user.empty() || !args.tokenFile.empty() || !args.caFile.empty() ||
                 args.gssapi))) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string secretFile = imap && !args.tokenFile.empty() ? args.tokenFile : args.passwordFile;
  if (imap) {
    if (const char* problem = formatsProblem()) {
      std::printf("result: failed: %s\n", problem);
      return 1;
    }
    const auto server = remote::parseServerAddress(args.server);
    // One way to sign in: a password, a token or the Kerberos ticket.
    const int ways = !args.passwordFile.empty() + !args.tokenFile.empty() + args.gssapi;
    if (!server || args.user.empty() || ways != 1) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    if (args.gssapi && !args.actAs.empty()) {
      std::fputs("--gssapi signs in to the ticket holder's own mailbox: it takes no --as\n", stderr);
      return 2;
    }
    auto& account = request.remote.account;
    account.host = server->host;
    account.port = server->port;
    account.tls = server->tls;
    account.user = args.user;
    account.actAs = args.actAs;
    account.caFile = args.caFile;
    account.method = args.gssapi              ? remote::SignInMethod::Kerberos
                     : args.tokenFile.empty() ? remote::SignInMethod::Password
                                              : remote::SignInMethod::AccessToken;
    request.target = account.host == "outlook.office365.com" ? jobs::SaveTarget::Office365 : jobs::SaveTarget::Exchange;
  } else {
    request.target = jobs::SaveTarget::ExistingPst;
    request.destination = positional[1];
  }
  if (!secretFile.empty()) {
    auto secret = readSecret(secretFile);
    if (!secret) {
      std::fprintf(stderr, "cannot read %s\n", secretFile.c_str());
      return 1;
    }
    request.remote.secret = std::make_shared<const remote::Secret>(std::move(*secret));
  }
  std::string openFailure;
  const auto session = openSession(positional[0], storeOptions, &openFailure);
  if (!session) {
    std::printf("result: failed: %s\n", openFailure.c_str());
    return 1;
  }

  const jobs::SaveSummary summary = jobs::SaveJob(*session).run(request, commandProgress(), commandCancel(), &sink);
  forgetSecret(request);
  for (const auto& p : summary.parts) std::printf("%s %s\n", imap ? "mailbox" : "pst", p.path.string().c_str());
  printCounts(summary, summary.filtered + summary.leftOut);
  if (!imap)
    std::printf("item steps skipped: %llu\nitem steps failed: %llu\n",
                static_cast<unsigned long long>(summary.stepsSkipped),
                static_cast<unsigned long long>(summary.stepsFailed));
  const bool failed = summary.outcome == jobs::SaveOutcome::Failed;
  std::string error = summary.error;
  if (imap && failed && error.empty()) {
    // Mails that failed fail the save: the last one's reason says where the
    // upload stood (a lost connection fails every mail after it).
    std::uint64_t count = 0;
    std::string last;
    for (const auto& f : summary.failures)
      if (f.kind == "failed") {
        ++count;
        last = f.reason;
      }
    if (count) error = std::to_string(count) + (count == 1 ? " mail" : " mails") + " not written, the last: " + last;
  }
  printResult(failed                                            ? "failed"
              : summary.outcome == jobs::SaveOutcome::Cancelled ? "stopped"
                                                                : "saved",
              failed, error, sink);
  return failed ? 1 : 0;
}

}  // namespace

int runConvert(const std::vector<std::string>& args) {
  namespace jobs = qm::jobs;
  StoreOptions storeOptions;
  jobs::SaveRequest request;
  ConvertSink sink;
  std::vector<std::string> positional;
  bool fromGiven = false, toGiven = false;
  std::optional<jobs::SaveTarget> fileTarget;
  // Mailbox and existing-store saves.
  std::string remoteKind, server, user, actAs, passwordFile, tokenFile, caFile;
  bool gssapi = false;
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
      request.layout = jobs::PstLayout::Ansi;
    } else if (a == "--verbose") {
      sink.verbose = true;
    } else if (a == "--empty-deleted") {
      request.emptyDeletedItems = true;
    } else if (a == "--empty-junk") {
      request.emptyJunkEmail = true;
    } else if (a == "--compact" && value(v)) {
      int code = 0;
      const auto compaction = parseNumber(v, code) ? jobs::compactionOfCode(code) : std::nullopt;
      if (!compaction) {
        std::fprintf(stderr, "unknown compaction option %s\n", v.c_str());
        return 2;
      }
      request.compaction = *compaction;
    } else if (a == "--split-size" && value(v)) {
      std::uint64_t mb = 0;
      if (!parseNumber(v, mb) || mb == 0 || mb > (1ull << 40)) {
        std::fprintf(stderr, "bad size %s\n", v.c_str());
        return 2;
      }
      request.split.maxPartBytes = mb << 20;
    } else if ((a == "--split-from" || a == "--split-to") && value(v)) {
      qm::writers::CalendarDay t;
      if (!parseDate(v, t)) {
        std::fprintf(stderr, "bad date %s (YYYY-MM-DD)\n", v.c_str());
        return 2;
      }
      (a == "--split-from" ? request.split.from : request.split.to) = t;
      (a == "--split-from" ? fromGiven : toGiven) = true;
    } else if (a == "--split-address" && value(v)) {
      request.split.addresses.push_back(v);
    } else if (a == "--to" && value(v) && (v == "imap" || v == "pst-append")) {
      remoteKind = v;
    } else if (a == "--server" && value(v)) {
      server = v;
    } else if (a == "--user" && value(v)) {
      user = v;
    } else if (a == "--as" && value(v)) {
      actAs = v;
    } else if (a == "--password-file" && value(v)) {
      passwordFile = v;
    } else if (a == "--token-file" && value(v)) {
      tokenFile = v;
    } else if (a == "--ca-file" && value(v)) {
      caFile = v;
    } else if (a == "--gssapi") {
      gssapi = true;
    } else if (a == "--to" && !v.empty()) {
      fileTarget = jobs::fileTargetOfName(v);
      if (!fileTarget) {
        std::fprintf(stderr, "unknown output type %s\n%s", v.c_str(), kUsage);
        return 2;
      }
    } else if (a == "--naming" && value(v)) {
      int code = 0;
      const auto naming = parseNumber(v, code) ? jobs::namingOfCode(code) : std::nullopt;
      if (!naming) {
        std::fprintf(stderr, "bad naming convention %s (1..7)\n", v.c_str());
        return 2;
      }
      request.naming = *naming;
    } else if (a == "--data" && value(v)) {
      request.dataFolder = v;
    } else if (a == "--only" && value(v)) {
      std::uint64_t nid = 0;
      if (!parseNumber(v, nid)) {
        std::fprintf(stderr, "bad node id %s\n", v.c_str());
        return 2;
      }
      request.checkedFolders[nid] = jobs::CheckState::Checked;
    } else if (a.starts_with("--")) {
      std::fprintf(stderr, "unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    } else {
      positional.push_back(a);
    }
  }
  if (!remoteKind.empty())
    return runRemoteConvert(remoteKind, positional, std::move(request), storeOptions, sink,
                            {server, user, actAs, passwordFile, tokenFile, caFile, gssapi});
  if (fileTarget) {
    if (!request.split.empty() || request.compaction != jobs::Compaction::None ||
        request.layout != jobs::PstLayout::Unicode) {
      std::fprintf(stderr, "--to takes no PST options\n%s", kUsage);
      return 2;
    }
    request.target = *fileTarget;
  }
  if (positional.size() != 2 || fromGiven != toGiven) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (fromGiven && *request.split.to < *request.split.from) {
    std::fputs("the split range ends before it starts\n", stderr);
    return 2;
  }
  if (const char* problem = fileTarget ? formatsProblem() : nullptr) {
    std::printf("result: failed: %s\n", problem);
    return 1;
  }
  std::string openFailure;
  const auto session = openSession(positional[0], storeOptions, &openFailure);
  if (!session) {
    std::printf("result: failed: %s\n", openFailure.c_str());
    return 1;
  }
  request.destination = positional[1];

  const jobs::SaveSummary summary = jobs::SaveJob(*session).run(request, commandProgress(), commandCancel(), &sink);
  if (fileTarget) {
    if (!summary.outputRoot.empty()) std::printf("output %s\n", summary.outputRoot.string().c_str());
  } else {
    for (const auto& p : summary.parts) std::printf("pst %s\n", p.path.string().c_str());
    if (!summary.attachmentFolder.empty()) std::printf("attachments %s\n", summary.attachmentFolder.string().c_str());
  }
  printCounts(summary, summary.filtered + summary.leftOut);
  std::printf("item steps skipped: %llu\nitem steps failed: %llu\n",
              static_cast<unsigned long long>(summary.stepsSkipped),
              static_cast<unsigned long long>(summary.stepsFailed));
  std::printf("items recovered in part: %llu\n", static_cast<unsigned long long>(summary.recoveredInPart));
  std::printf("folders damaged: %llu\n", static_cast<unsigned long long>(summary.damagedFolders));
  for (const auto& loss : summary.storeLosses) std::printf("store loss: %s\n", loss.c_str());
  const bool failed = summary.outcome == jobs::SaveOutcome::Failed;
  printResult(
      summary.outcome == jobs::SaveOutcome::Cancelled ? "stopped" : std::string(jobs::saveOutcomeName(summary.outcome)),
      failed, summary.error, sink);
  return failed ? 1 : 0;
}

}  // namespace qmtool
