// qmtool show FILE NODEID [--btree] [--json] [--codepage N]: every field of
// one record, its recipients, attachments and embedded messages.
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "qmtool/commands.h"
#include "qmtool/field_sink.h"
#include "qmtool/opened_store.h"

namespace qmtool {

int runShow(const std::vector<std::string>& args) {
  StoreOptions options;
  bool json = false;
  std::vector<std::string> positional;
  std::uint64_t nid = 0;
  bool parsed = false;
  // NODEID is read as save-item reads it: decimal, or hex after 0x or 0X, and the whole text must
  // be digits.
  if (parseStoreArgs(args, options, json, positional) && positional.size() == 2) {
    std::string_view text = positional[1];
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
      text.remove_prefix(2);
      base = 16;
    }
    parsed = !text.empty() &&
             std::from_chars(text.data(), text.data() + text.size(), nid, base).ptr == text.data() + text.size();
  }
  if (!parsed) {
    std::fputs("usage: qmtool show FILE NODEID [--btree] [--json] [--codepage N]\n", stderr);
    return 2;
  }
  const auto session = openSession(positional[0], options);
  if (!session) return 1;
  // A node that does not exist and a node without a readable record are told apart, but both exit
  // with status 1.
  if (!session->hasNode(nid)) {
    std::fprintf(stderr, "no node 0x%llx\n", static_cast<unsigned long long>(nid));
    return 1;
  }
  const auto item = session->itemFields(nid);
  if (!item) {
    std::fprintf(stderr, "node 0x%llx has no readable property context\n", static_cast<unsigned long long>(nid));
    return 1;
  }
  JsonSink jsonSink(stdout);
  TextSink textSink(stdout);
  // Both sinks write to stdout; only the chosen one receives calls.
  FieldSink& sink = json ? static_cast<FieldSink&>(jsonSink) : textSink;
  // The outer object takes an empty key; nid and parent come first, then the record's own fields
  // are replayed into the sink.
  sink.beginObject("");
  sink.number("nid", static_cast<std::int64_t>(nid));
  sink.number("parent", static_cast<std::int64_t>(item->parentId));
  item->fields.replay(sink);
  sink.endObject();
  return 0;
}

}  // namespace qmtool
