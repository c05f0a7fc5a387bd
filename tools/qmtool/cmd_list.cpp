// qmtool list FILE [--btree] [--json] [--codepage N]: the folder tree (name,
// node id, class, item count) and, per item, its class, message class,
// subject, sender, To, attachment and embedded-message counts and its submit
// and delivery times (UTC, ISO 8601).  Items the sweep found outside the
// store's node B-tree (deleted or orphaned) are counted apart, not listed.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "base/file_time.h"
#include "jobs/store_queries.h"
#include "qmtool/commands.h"
#include "qmtool/field_sink.h"
#include "qmtool/opened_store.h"

namespace qmtool {

namespace {

namespace store = qm::store;

struct Folder {
  const qm::jobs::FolderRow* row = nullptr;
  std::vector<std::size_t> children;  // positions in the folder list
  std::vector<qm::jobs::ItemRow> items;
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
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out + "\"";
}

// A folder that does not read shows the class "none".
std::string className(const qm::jobs::FolderRow& f) {
  return f.readable ? std::string(store::itemClassName(f.classCode)) : std::string("none");
}

// Reads the rows of every folder, folders shared out among threads; each
// folder's rows land in its own slot, so the listing is the same whatever the
// thread count.
void readRows(const qm::jobs::StoreSession& session, std::vector<Folder>& folders) {
  std::vector<std::uint64_t> ids;
  ids.reserve(folders.size());
  for (const Folder& f : folders) ids.push_back(f.row->nodeId);
  auto rows = qm::jobs::rowsOfFolders(session, ids);
  for (std::size_t i = 0; i < folders.size(); ++i) folders[i].items = std::move(rows[i]);
}

// A time past the end of year 9999 is no date: absent, as in every output.
std::string isoTime(const std::optional<std::uint64_t>& ticks) {
  return ticks && qm::isUsableFileTime(qm::FileTime{*ticks}) ? qm::formatIso8601Utc(qm::FileTime{*ticks})
                                                             : std::string();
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
  const auto session = openSession(positional[0], options);
  if (!session) return 1;

  // Every folder node, with the rows of the items it holds; the items of no
  // listed folder are counted as orphans.
  std::vector<Folder> folders;
  std::unordered_map<std::uint32_t, std::size_t> folderByNid;
  for (const auto& row : session->folders()) {
    folderByNid.emplace(static_cast<std::uint32_t>(row.nodeId), folders.size());
    folders.push_back({&row, {}, {}});
  }
  readRows(*session, folders);
  std::size_t listed = 0;
  for (const auto& f : folders) listed += f.items.size();
  const std::size_t recovered = session->recoveredItemCount();
  const std::size_t orphans = session->messageCount() - session->unlistedMessageCount() - listed;
  std::vector<std::size_t> roots;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const auto parent = folderByNid.find(static_cast<std::uint32_t>(folders[i].row->parentId));
    if (parent == folderByNid.end() || parent->second == i)
      roots.push_back(i);
    else
      folders[parent->second].children.push_back(i);
  }
  // Folders and rows come in node id order, and so do the children lists.

  JsonSink sink(stdout);
  if (json) {
    sink.beginObject("");
    sink.text("layout", store::layoutName(session->layout()));
    sink.text("index", options.btree ? "btree" : "sweep");
    sink.beginArray("folders");
  } else {
    std::printf("layout: %.*s\n", static_cast<int>(store::layoutName(session->layout()).size()),
                store::layoutName(session->layout()).data());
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
    const Folder& folder = folders[index];
    const qm::jobs::FolderRow& f = *folder.row;
    if (json) {
      sink.beginObject("");
      sink.number("nid", static_cast<std::int64_t>(f.nodeId));
      sink.number("parent", static_cast<std::int64_t>(f.parentId));
      sink.number("depth", depth);
      sink.text("name", f.name);
      sink.text("containerClass", f.containerClass);
      sink.text("class", className(f));
      sink.number("itemCount", static_cast<std::int64_t>(folder.items.size()));
      sink.beginArray("items");
    } else {
      std::printf("%*sfolder %s %s class=%s items=%zu\n", depth * 2, "", hexId(f.nodeId).c_str(),
                  quoted(f.name).c_str(), className(f).c_str(), folder.items.size());
    }
    for (const qm::jobs::ItemRow& s : folder.items) {
      const std::string klass = s.readable ? std::string(store::itemClassName(s.classCode)) : std::string();
      const std::string submitted = isoTime(s.sent), delivered = isoTime(s.received);
      if (json) {
        sink.beginObject("");
        sink.number("nid", static_cast<std::int64_t>(s.nodeId));
        sink.boolean("readable", s.readable);
        sink.text("class", klass);
        sink.text("messageClass", s.messageClass);
        sink.text("subject", s.subject);
        sink.text("sender", s.from);
        sink.text("to", s.to);
        sink.number("attachments", static_cast<std::int64_t>(s.attachments));
        sink.number("embedded", static_cast<std::int64_t>(s.embedded));
        if (submitted.empty())
          sink.null("submitted");
        else
          sink.text("submitted", submitted);
        if (delivered.empty())
          sink.null("delivered");
        else
          sink.text("delivered", delivered);
        sink.endObject();
      } else if (!s.readable) {
        std::printf("%*sitem %s unreadable\n", depth * 2 + 2, "", hexId(s.nodeId).c_str());
      } else {
        std::printf(
            "%*sitem %s %s %s subject=%s from=%s to=%s attachments=%zu embedded=%zu submitted=%s delivered=%s\n",
            depth * 2 + 2, "", hexId(s.nodeId).c_str(), klass.c_str(), quoted(s.messageClass).c_str(),
            quoted(s.subject).c_str(), quoted(s.from).c_str(), quoted(s.to).c_str(), s.attachments, s.embedded,
            submitted.empty() ? "-" : submitted.c_str(), delivered.empty() ? "-" : delivered.c_str());
      }
    }
    if (json) {
      sink.endArray();
      sink.endObject();
    }
    for (auto it = folder.children.rbegin(); it != folder.children.rend(); ++it) stack.emplace_back(*it, depth + 1);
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
