/*
 * Opens one node of a scanned store on its own, either to save a mail as a file or to hand an item
 * to a job sink's preview. readItem tries every surviving version of the node, and every other
 * copy of each version's data block, until one gives a usable record. readOrFail wraps that read
 * for both entry points and turns a missing node or an empty read into a finished failure result.
 * Bad requests and failures come back as a SingleItemResult with a status and words; only the
 * file-writing step catches exceptions. The index and the item source are only read.
 */
#include "convert/single_item.h"

#include <cstdio>
#include <optional>

#include "base/library_log.h"
#include "convert/conversion_engine.h"
#include "outputs/output_file.h"
#include "outputs/output_naming.h"
#include "store/ndb/disk/ids.h"

namespace qm::convert {

namespace {

using store::ItemClassCode;
using store::ItemRecord;
using store::NodeId;
using store::NodeRecord;

bool isFolderNode(NodeId nid) { return store::disk::isFolder(nid.type()); }

struct ReadItem {
  std::optional<ItemRecord> record;
  const NodeRecord* node = nullptr;
};

// The item of `nid` as a walk would read it: each surviving version of the
// node, and for each the further copies of its data block, until one gives a
// listable item; else the first record read at all.
ReadItem readItem(const store::StoreIndex& index, const ItemSource& items, NodeId nid) {
  const auto& tree = index.nodeTree();
  ReadItem fallback;
  // Folder nodes need only a record; any other node's record must also pass isListable.
  auto useful = [&](const std::optional<ItemRecord>& r) { return r && (isFolderNode(nid) || isListable(*r, nid)); };
  // The first useful record wins, so the order of versions() decides which surviving version is
  // used.
  for (std::uint32_t pos : tree.versions(nid)) {
    if (pos >= tree.nodes.size()) continue;
    const NodeRecord& node = tree.nodes[pos];
    auto record = items.read(node);
    if (useful(record)) return {std::move(record), &node};
    // Only the first record read at all is kept, so an unlistable node still reports its class
    // instead of Unreadable.
    if (record && !fallback.record) fallback = {std::move(record), &node};
    if (!node.data) continue;
    for (const store::BlockRef& copy : index.blockCopies(node.data->id)) {
      // The copy already read through the node itself is not read again.
      if (copy == *node.data) continue;
      // alt rereads the same node through another copy of its data block, with its children
      // emptied; the stored node is returned, never alt, which dies with the loop.
      NodeRecord alt = node;
      alt.children.clear();
      alt.data = copy;
      auto other = items.read(alt);
      // A record read from another copy is used only if it is useful; it never becomes the
      // fallback.
      if (useful(other)) return {std::move(other), &node};
    }
  }
  return fallback;
}

SingleItemResult failure(SingleItemStatus status, std::string why) {
  SingleItemResult r;
  r.status = status;
  r.error = std::move(why);
  return r;
}

std::string hexId(NodeId nid) {
  char buf[32];
  // A node value of 0x200024 gives "0x200024"; 32 bytes hold any 64-bit value in this form.
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(nid.value()));
  return buf;
}

// Reads the node; a result with `status` set when there is nothing to hand on.
std::optional<SingleItemResult> readOrFail(const store::StoreIndex& index, const ItemSource& items, NodeId nodeId,
                                           ReadItem& read) {
  // Checking for versions first lets a missing node be told apart from one that reads as nothing.
  if (index.nodeTree().versions(nodeId).empty())
    return failure(SingleItemStatus::NoSuchNode, "the store has no node " + hexId(nodeId));
  read = readItem(index, items, nodeId);
  if (!read.record) return failure(SingleItemStatus::Unreadable, "node " + hexId(nodeId) + " holds no readable item");
  return std::nullopt;
}

// The row of an item handed to a preview sink: its node and stored parent.
ItemRow previewRow(NodeId nodeId, NodeId parentId, const store::ItemRecord& record) {
  // itemRowOf fills the row from the record; its node and folder ids are then set from the node id
  // and the stored parent.
  ItemRow row = itemRowOf(record);
  row.nodeId = nodeId.value();
  row.folderId = parentId.value();
  return row;
}

}  // namespace

std::string_view singleItemStatusName(SingleItemStatus status) {
  switch (status) {
    case SingleItemStatus::Saved:
      return "saved";
    case SingleItemStatus::Previewed:
      return "previewed";
    case SingleItemStatus::NoSuchNode:
      return "no such node";
    case SingleItemStatus::Unreadable:
      return "unreadable";
    case SingleItemStatus::NotHandled:
      return "not handled";
    case SingleItemStatus::BadSelection:
      return "bad selection";
    case SingleItemStatus::OutputFailed:
      return "output failed";
  }
  // Unlike saveOutcomeName, a value outside the enumerators gives an empty name.
  return "";
}

SingleItemResult openSearchedItem(const store::StoreIndex& index, const ItemSource& items, NodeId nodeId,
                                  const SingleItemRequest& request, JobSink* sink) {
  const bool preview = !request.saveAs;
  // Both checks run before the store is read, so a bad request costs no read.
  if (!preview && !isMailFileTarget(*request.saveAs))
    return failure(SingleItemStatus::BadSelection, "a single mail is saved as MSG, EML, RTF, HTML or PDF only");
  if (preview && !sink) return failure(SingleItemStatus::BadSelection, "a preview needs a preview sink");

  ReadItem read;
  if (auto failed = readOrFail(index, items, nodeId, read)) return std::move(*failed);
  const ItemRecord& record = *read.record;
  const bool isFolder = isFolderNode(nodeId);
  // The class code is kept on this failure so the caller can tell what the node held.
  if (isFolder || record.classCode != ItemClassCode::Mail) {
    SingleItemResult r =
        failure(SingleItemStatus::NotHandled,
                "node " + hexId(nodeId) + " is no mail but " +
                    (isFolder ? std::string("a folder") : std::string(store::itemClassName(record.classCode))));
    r.classCode = record.classCode;
    return r;
  }

  SingleItemResult result;
  result.classCode = record.classCode;
  if (preview) {
    // read.node is non-null here, because readItem sets the node whenever it sets the record.
    sink->recordListed(previewRow(nodeId, read.node->parentNid, record), record);
    result.status = SingleItemStatus::Previewed;
    return result;
  }

  try {
    const std::time_t when = request.now != 0 ? request.now : std::time(nullptr);
    const std::filesystem::path dated = ConversionEngine::datedOutputRoot(request.destinationFolder, when);
    const outputs::OutputDir folder = outputs::createOutputDirectories(
        outputs::OutputDir::open(request.destinationFolder), {dated.filename().string()});
    result.outputFolder = folder.path();
    std::vector<std::string> libraryMessages;
    // The log scope collects library messages only while saveMailAsFile runs.
    MailFileResult saved = [&] {
      const LibraryLogScope libraryLog(libraryMessages);
      return saveMailAsFile(record, *request.saveAs, folder, request.file);
    }();
    result.path = std::move(saved.path);
    result.summary = std::move(saved.summary);
    // A damage note, when there is one, comes before the library messages in the notes.
    if (record.damage.any()) result.summary.notes.push_back("recovered in part: " + record.damage.describe());
    for (auto& m : libraryMessages) result.summary.notes.push_back(std::move(m));
    result.status = SingleItemStatus::Saved;
  } catch (const std::exception& ex) {
    result.status = SingleItemStatus::OutputFailed;
    result.error = ex.what();
  }
  return result;
}

SingleItemResult previewTaskJournalItem(const store::StoreIndex& index, const ItemSource& items, NodeId nodeId,
                                        JobSink& sink) {
  ReadItem read;
  if (auto failed = readOrFail(index, items, nodeId, read)) return std::move(*failed);
  const ItemRecord& record = *read.record;
  SingleItemResult result;
  result.classCode = record.classCode;
  // Folder nodes are switched on as None, so they are never previewed whatever class their record
  // claims.
  switch (isFolderNode(nodeId) ? ItemClassCode::None : record.classCode) {
    case ItemClassCode::Appointment:
    case ItemClassCode::Task:
    case ItemClassCode::Journal:
      sink.recordListed(previewRow(nodeId, read.node->parentNid, record), record);
      result.status = SingleItemStatus::Previewed;
      return result;
    default:
      result.status = SingleItemStatus::NotHandled;
      result.error = "node " + hexId(nodeId) + " is no appointment, task or journal entry";
      return result;
  }
}

}  // namespace qm::convert
