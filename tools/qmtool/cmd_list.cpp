// qmtool list FILE [--btree] [--json] [--codepage N]: the folder tree (name,
// node id, class, item count) and, per item, its class, message class,
// subject, sender, To, attachment and embedded-message counts and its submit
// and delivery times (UTC, ISO 8601).  Items the sweep found outside the
// store's node B-tree (deleted or orphaned) are counted apart, not listed.
#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qmtool/commands.h"
#include "qmtool/field_sink.h"
#include "qmtool/opened_store.h"
#include "base/file_time.h"

namespace qmtool {

namespace {

namespace store = qm::store;

struct Folder {
  std::uint64_t nid = 0;
  std::uint32_t parent = 0;
  std::string name, containerClass, klass = "none";
  std::vector<std::size_t> children;  // positions in the folder list
  std::vector<std::size_t> items;     // positions in the item list
};

std::string hexId(std::uint64_t id) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(id));
  return buf;
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out + "\"";
}

struct ItemSummary {
  std::uint64_t nid = 0;
  std::uint32_t parent = 0;
  std::string klass, messageClass, subject, sender, to, submitted, delivered;
  std::size_t attachments = 0, embedded = 0;
  bool readable = false;
};

ItemSummary summarize(const std::optional<store::ItemRecord>& r) {
  ItemSummary s;
  if (!r) return s;
  s.readable = true;
  s.klass = store::itemClassName(r->classCode);
  s.messageClass = r->messageClass.value_or("");
  if (r->envelope) {
    const auto& e = *r->envelope;
    if (e.subject) s.subject = e.subject->text;
    s.sender = e.senderName.value_or(e.sentRepresentingName.value_or(""));
    s.to = e.displayTo.value_or("");
    if (e.clientSubmitTime) s.submitted = qm::formatIso8601Utc(*e.clientSubmitTime);
    if (e.messageDeliveryTime) s.delivered = qm::formatIso8601Utc(*e.messageDeliveryTime);
  }
  s.attachments = r->attachments.size();
  s.embedded = r->embeddedCount();
  return s;
}

}  // namespace

int runList(const std::vector<std::string>& args) {
  StoreOptions options;
  bool json = false;
  std::vector<std::string> positional;
  if (!parseStoreArgs(args, options, json, positional) || positional.size() != 1) {
    std::fputs("usage: qmtool list FILE [--btree] [--json] [--codepage N]\n", stderr);
    return 2;
  }
  const auto opened = openStoreForReading(positional[0], options);
  if (!opened) return 1;
  const store::NodeTree& tree = opened->index->nodeTree();

  // Every node id once; of its versions the first that reads (its parent
  // link is that version's).
  std::vector<Folder> folders;
  std::vector<ItemSummary> items;
  std::unordered_map<std::uint32_t, std::size_t> folderByNid;
  std::unordered_set<std::uint64_t> seen;
  std::size_t recovered = 0;
  for (const auto& node : tree.nodes) {
    if (!seen.insert(node.nid).second) continue;
    const std::uint64_t type = node.nid & kNidTypeMask;
    if (type != kNidTypeNormalFolder && type != kNidTypeNormalMessage) continue;
    if (node.unlisted) {
      if (type == kNidTypeNormalMessage) ++recovered;
      continue;
    }
    const store::NodeRecord* version = &node;
    const auto record = opened->messages->read(tree, node.nid, &version);
    if (type == kNidTypeNormalMessage) {
      ItemSummary s = summarize(record);
      s.nid = node.nid;
      s.parent = version->parentNid;
      items.push_back(std::move(s));
      continue;
    }
    Folder f;
    f.nid = node.nid;
    f.parent = version->parentNid;
    if (record) {
      f.name = record->displayName.value_or("");
      f.containerClass = record->messageClass.value_or("");
      f.klass = store::itemClassName(record->classCode);
    }
    folderByNid.emplace(static_cast<std::uint32_t>(node.nid), folders.size());
    folders.push_back(std::move(f));
  }
  std::size_t orphans = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto it = folderByNid.find(items[i].parent);
    if (it == folderByNid.end()) ++orphans;
    else folders[it->second].items.push_back(i);
  }
  std::vector<std::size_t> roots;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const auto parent = folderByNid.find(folders[i].parent);
    if (parent == folderByNid.end() || parent->second == i) roots.push_back(i);
    else folders[parent->second].children.push_back(i);
  }
  const auto byNid = [&](std::size_t a, std::size_t b) { return folders[a].nid < folders[b].nid; };
  std::sort(roots.begin(), roots.end(), byNid);
  for (auto& f : folders) {
    std::sort(f.children.begin(), f.children.end(), byNid);
    std::sort(f.items.begin(), f.items.end(), [&](std::size_t a, std::size_t b) { return items[a].nid < items[b].nid; });
  }

  JsonSink sink(stdout);
  if (json) {
    sink.beginObject("");
    sink.text("layout", store::layoutName(opened->layout));
    sink.text("index", options.btree ? "btree" : "sweep");
    sink.beginArray("folders");
  } else {
    std::printf("layout: %.*s\n", static_cast<int>(store::layoutName(opened->layout).size()),
                store::layoutName(opened->layout).data());
  }

  // Depth first, each folder before its children; a folder is met once.
  std::vector<bool> done(folders.size(), false);
  std::vector<std::pair<std::size_t, int>> stack;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.emplace_back(*it, 0);
  while (!stack.empty()) {
    const auto [index, depth] = stack.back();
    stack.pop_back();
    if (done[index]) continue;
    done[index] = true;
    const Folder& f = folders[index];
    if (json) {
      sink.beginObject("");
      sink.number("nid", static_cast<std::int64_t>(f.nid));
      sink.number("parent", f.parent);
      sink.number("depth", depth);
      sink.text("name", f.name);
      sink.text("containerClass", f.containerClass);
      sink.text("class", f.klass);
      sink.number("itemCount", static_cast<std::int64_t>(f.items.size()));
      sink.beginArray("items");
    } else {
      std::printf("%*sfolder %s %s class=%s items=%zu\n", depth * 2, "", hexId(f.nid).c_str(), quoted(f.name).c_str(),
                  f.klass.c_str(), f.items.size());
    }
    for (const std::size_t i : f.items) {
      const ItemSummary& s = items[i];
      if (json) {
        sink.beginObject("");
        sink.number("nid", static_cast<std::int64_t>(s.nid));
        sink.boolean("readable", s.readable);
        sink.text("class", s.klass);
        sink.text("messageClass", s.messageClass);
        sink.text("subject", s.subject);
        sink.text("sender", s.sender);
        sink.text("to", s.to);
        sink.number("attachments", static_cast<std::int64_t>(s.attachments));
        sink.number("embedded", static_cast<std::int64_t>(s.embedded));
        if (s.submitted.empty()) sink.null("submitted");
        else sink.text("submitted", s.submitted);
        if (s.delivered.empty()) sink.null("delivered");
        else sink.text("delivered", s.delivered);
        sink.endObject();
      } else if (!s.readable) {
        std::printf("%*sitem %s unreadable\n", depth * 2 + 2, "", hexId(s.nid).c_str());
      } else {
        std::printf("%*sitem %s %s %s subject=%s from=%s to=%s attachments=%zu embedded=%zu submitted=%s delivered=%s\n",
                    depth * 2 + 2, "", hexId(s.nid).c_str(), s.klass.c_str(), quoted(s.messageClass).c_str(),
                    quoted(s.subject).c_str(), quoted(s.sender).c_str(), quoted(s.to).c_str(), s.attachments,
                    s.embedded, s.submitted.empty() ? "-" : s.submitted.c_str(),
                    s.delivered.empty() ? "-" : s.delivered.c_str());
      }
    }
    if (json) {
      sink.endArray();
      sink.endObject();
    }
    for (auto it = f.children.rbegin(); it != f.children.rend(); ++it) stack.emplace_back(*it, depth + 1);
  }
  if (json) {
    sink.endArray();
    sink.number("orphanItems", static_cast<std::int64_t>(orphans));
    sink.number("recoveredItems", static_cast<std::int64_t>(recovered));
    sink.endObject();
  } else {
    std::printf("orphan items: %zu\n", orphans);
    std::printf("recovered items: %zu\n", recovered);
  }
  return 0;
}

}  // namespace qmtool
