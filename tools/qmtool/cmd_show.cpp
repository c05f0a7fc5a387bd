// qmtool show FILE NODEID [--btree] [--json] [--codepage N]: every field of
// one record, its recipients, attachments and embedded messages.
#include <charconv>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "qmtool/commands.h"
#include "qmtool/field_sink.h"
#include "qmtool/opened_store.h"

namespace qmtool {

namespace {

// What of an item its read could not get, after its fields; nothing when it
// read whole.  "text" is the same words as the save's log row; "kinds" one
// fixed name per kind of damage met; "lostAttachments" the attachments left
// out for it.
void writeDamage(FieldSink& sink, const qm::store::ItemDamage& damage) {
  using qm::store::DamageKind;
  static constexpr std::pair<DamageKind, const char*> kKinds[] = {
      {DamageKind::BlockCrc, "block-crc"},
      {DamageKind::BlockMissing, "block-missing"},
      {DamageKind::DataTreeCut, "data-tree-cut"},
      {DamageKind::DataOverLimit, "data-over-limit"},
      {DamageKind::PropertiesUnreadable, "properties-unreadable"},
      {DamageKind::TableUnreadable, "table-unreadable"},
      {DamageKind::AttachmentDataMissing, "attachment-data-missing"},
      {DamageKind::SubnodesMissing, "subnodes-missing"},
  };
  if (!damage.any()) return;
  sink.beginObject("damage");
  sink.text("text", damage.describe());
  sink.beginArray("kinds");
  for (const auto& [kind, name] : kKinds)
    if (damage.has(kind)) sink.text("", name);
  sink.endArray();
  if (!damage.lostAttachments.empty()) {
    sink.beginArray("lostAttachments");
    for (const std::string& name : damage.lostAttachments) sink.text("", name);
    sink.endArray();
  }
  sink.endObject();
}

}  // namespace

int runShow(const std::vector<std::string>& args) {
  StoreOptions options;
  bool json = false;
  std::vector<std::string> positional;
  std::uint64_t nid = 0;
  bool parsed = false;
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
  if (!session->hasNode(nid)) {
    std::fprintf(stderr, "no node 0x%llx\n", static_cast<unsigned long long>(nid));
    return 1;
  }
  std::uint64_t parent = 0;
  auto record = session->item(nid, &parent);
  if (!record) {
    std::fprintf(stderr, "node 0x%llx has no readable property context\n", static_cast<unsigned long long>(nid));
    return 1;
  }
  JsonSink jsonSink(stdout);
  TextSink textSink(stdout);
  FieldSink& sink = json ? static_cast<FieldSink&>(jsonSink) : textSink;
  sink.beginObject("");
  sink.number("nid", static_cast<std::int64_t>(nid));
  sink.number("parent", static_cast<std::int64_t>(parent));
  writeRecord(sink, *record);
  writeDamage(sink, record->damage);
  sink.endObject();
  return 0;
}

}  // namespace qmtool
