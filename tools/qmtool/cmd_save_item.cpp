// qmtool save-item FILE NODEID OUTDIR --to msg|eml|rtf|html|pdf [--naming 1..7]
// [--btree] [--ansi-msg] [--data DIR] [--codepage N]: saves one mail of a store
// as a file in OUTDIR's dated output folder and prints "saved <path>".
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/single_item.h"
#include "convert/store_item_source.h"
#include "qmtool/commands.h"
#include "qmtool/opened_store.h"

namespace qmtool {

namespace {

constexpr const char* kUsage =
    "usage: qmtool save-item FILE NODEID OUTDIR --to msg|eml|rtf|html|pdf [--naming 1..7] [--btree]\n"
    "       [--ansi-msg] [--data DIR] [--codepage N]\n";

bool parseNodeId(std::string_view text, std::uint64_t& out) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  return !text.empty() && std::from_chars(text.data(), text.data() + text.size(), out, base).ptr ==
                              text.data() + text.size();
}

// The selected-mails code of a type name; 0 for none.
int selectionOf(const std::string& type) {
  static constexpr const char* kTypes[] = {"msg", "eml", "rtf", "html", "pdf"};
  for (int i = 0; i < 5; ++i)
    if (type == kTypes[i]) return i + 1;
  return 0;
}

}  // namespace

int runSaveItem(const std::vector<std::string>& args) {
  namespace cv = qm::convert;
  cv::SingleItemRequest request;
  request.selection = 0;
  request.file.naming = cv::NamingConvention::Subject;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--to" && hasValue) {
      request.selection = selectionOf(args[++i]);
      if (request.selection == 0) {
        std::fprintf(stderr, "unknown file type %s\n%s", args[i].c_str(), kUsage);
        return 2;
      }
    } else if (a == "--naming" && hasValue) {
      const std::string& v = args[++i];
      if (v.size() != 1 || v[0] < '1' || v[0] > '7') {
        std::fprintf(stderr, "naming convention must be 1 to 7, not %s\n", v.c_str());
        return 2;
      }
      request.file.naming = static_cast<cv::NamingConvention>(v[0] - '0');
    } else if (a == "--ansi-msg") {
      request.file.unicodeMsg = false;
    } else if (a == "--data" && hasValue) {
      request.file.dataFolder = args[++i];
    } else {
      rest.push_back(a);
    }
  }
  StoreOptions storeOptions;
  bool json = false;
  std::vector<std::string> positional;
  std::uint64_t nid = 0;
  if (!parseStoreArgs(rest, storeOptions, json, positional) || json || positional.size() != 3 ||
      request.selection == 0 || !parseNodeId(positional[1], nid)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::error_code ec;
  const std::filesystem::path outDir = std::filesystem::absolute(positional[2], ec).lexically_normal();
  if (ec || !std::filesystem::is_directory(outDir, ec)) {
    std::fprintf(stderr, "no such folder: %s\n", positional[2].c_str());
    return 1;
  }
  request.destinationFolder = outDir;

  const auto store = openStoreForReading(positional[0], storeOptions);
  if (!store) return 1;
  const cv::StoreItemSource items(*store->messages);
  const cv::SingleItemResult result = cv::openSearchedItem(*store->index, items, nid, request, nullptr);
  if (result.status != cv::SingleItemStatus::Saved) {
    std::fprintf(stderr, "not saved (%s): %s\n", std::string(cv::singleItemStatusName(result.status)).c_str(),
                 result.error.c_str());
    return 1;
  }
  std::printf("saved %s\n", result.path.c_str());
  for (const auto& note : result.summary.notes) std::printf("note %s\n", note.c_str());
  return 0;
}

}  // namespace qmtool
