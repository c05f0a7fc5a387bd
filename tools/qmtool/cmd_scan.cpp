// qmtool scan FILE [--btree] [--json]: runs the engine's scan and prints what
// its reporter receives: the folder tree, each listed item and the log rows,
// then the count of items per folder.
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "jobs/store_session.h"
#include "qmtool/commands.h"
#include "qmtool/opened_store.h"

namespace qmtool {

namespace {

std::string jsonText(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Receives the scan's callbacks. Folders are kept for the final listing and items are tallied per
// folder id in both modes; in text mode folder, item and log rows are printed as they arrive,
// while in JSON mode items and log rows are buffered as finished JSON fragments for runScan to
// join.
struct PrintingSink final : qm::jobs::JobSink {
  bool json = false;
  std::map<std::uint64_t, std::size_t> counts;
  std::vector<qm::jobs::ScanFolder> folders;
  std::vector<std::string> jsonItems, jsonLog;

  void folderFound(const qm::jobs::ScanFolder& f) override {
    folders.push_back(f);
    if (!json)
      std::printf("folder 0x%llx parent=0x%llx %s%s\n", static_cast<unsigned long long>(f.id),
                  static_cast<unsigned long long>(f.parentId), jsonText(f.name).c_str(),
                  f.lostFound ? " lost&found" : "");
  }
  void logRow(const std::string& text) override {
    if (json)
      jsonLog.push_back(jsonText(text));
    else
      std::printf("log %s\n", text.c_str());
  }
  void itemsListed(std::span<const qm::jobs::ItemRow> rows) override {
    for (const auto& item : rows) {
      // A folder id not yet reported as a folder still gets a count, since the map starts each new
      // key at zero.
      ++counts[item.folderId];
      const std::string cls(qm::store::itemClassName(item.classCode));
      if (json) {
        // Two 64-bit numbers of at most 20 digits each plus the fixed text fit well inside 160
        // bytes.
        char head[160];
        std::snprintf(head, sizeof head, "{\"node\":%llu,\"folder\":%llu,\"lostFound\":%s,\"class\":",
                      static_cast<unsigned long long>(item.nodeId), static_cast<unsigned long long>(item.folderId),
                      item.inLostFound ? "true" : "false");
        jsonItems.push_back(head + jsonText(cls) + ",\"subject\":" + jsonText(item.subject) + "}");
      } else {
        std::printf("item 0x%llx folder=0x%llx %s %s\n", static_cast<unsigned long long>(item.nodeId),
                    static_cast<unsigned long long>(item.folderId), cls.c_str(), jsonText(item.subject).c_str());
      }
    }
  }
};

}  // namespace

int runScan(const std::vector<std::string>& args) {
  StoreOptions options;
  bool json = false;
  std::vector<std::string> positional;
  if (!parseStoreArgs(args, options, json, positional) || positional.size() != 1) {
    std::fputs("usage: qmtool scan FILE [--btree] [--json] [--codepage N]\n", stderr);
    return 2;
  }
  const auto session = openSession(positional[0], options);
  if (!session) return 1;
  PrintingSink reporter;
  reporter.json = json;
  // The summary totals come from the engine, not from the reporter's own counts.
  const auto summary = session->scan(reporter, commandProgress(), commandCancel());

  if (json) {
    std::printf("{\"folders\":[");
    for (std::size_t i = 0; i < reporter.folders.size(); ++i) {
      const auto& f = reporter.folders[i];
      std::printf("%s{\"id\":%llu,\"parent\":%llu,\"name\":%s,\"class\":%s,\"lostFound\":%s,\"items\":%zu}",
                  i ? "," : "", static_cast<unsigned long long>(f.id), static_cast<unsigned long long>(f.parentId),
                  jsonText(f.name).c_str(), jsonText(std::string(qm::store::itemClassName(f.classCode))).c_str(),
                  f.lostFound ? "true" : "false", reporter.counts[f.id]);
    }
    std::printf("],\"items\":[");
    for (std::size_t i = 0; i < reporter.jsonItems.size(); ++i)
      std::printf("%s%s", i ? "," : "", reporter.jsonItems[i].c_str());
    std::printf("],\"log\":[");
    for (std::size_t i = 0; i < reporter.jsonLog.size(); ++i)
      std::printf("%s%s", i ? "," : "", reporter.jsonLog[i].c_str());
    // The whole JSON answer is a single object written on one line.
    std::printf("],\"summary\":{\"folders\":%zu,\"items\":%zu,\"lostFound\":%zu,\"unreadable\":%zu}}\n",
                summary.folders, summary.items, summary.lostFound, summary.unreadable);
    return 0;
  }
  // Text mode ends with one count line per folder, in the order the folders were found, then the
  // engine's totals.
  for (const auto& f : reporter.folders) std::printf("count %s %zu\n", jsonText(f.name).c_str(), reporter.counts[f.id]);
  std::printf("folders: %zu\nitems: %zu\nlost&found: %zu\nnodes without a record: %zu\n", summary.folders,
              summary.items, summary.lostFound, summary.unreadable);
  return 0;
}

}  // namespace qmtool
