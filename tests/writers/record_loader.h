// Test-side reader of whole items: a store's messages into ItemRecords through
// our index, node reader and property parser, with the test LTP reader for
// heaps, property contexts and tables (recipients, attachments, embedded
// messages to any depth) and the store's name-to-id map for named properties.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "../mailstore/pst/ltp_test_reader.h"
#include "base/text.h"
#include "store/ltp/property_tags.h"
#include "store/messaging/item_record.h"
#include "store/messaging/pc_parser.h"
#include "store/ndb/btree_index.h"
#include "store/ndb/node_reader.h"
#include "store/ndb/probe.h"
#include "store/ndb/store_file.h"

namespace qm::writers::test {

// Reads a PST file back into ItemRecords so tests can compare what the writers stored. It goes
// through the store's block B-tree index and node reader, and resolves named-property ids through
// the name map loaded at open.
class RecordLoader {
 public:
  // Each step needs the one before it: file, then probed layout, then B-tree index, then node
  // reader. Any failure returns nullptr. Only the ANSI layout turns m_wide off, and the table-row
  // capacity passed to tableContext is chosen per layout. Names are loaded last because loadNames
  // reads through the index and reader. new is used because the constructor is private.
  static std::unique_ptr<RecordLoader> open(const std::filesystem::path& path) {
    std::unique_ptr<RecordLoader> l(new RecordLoader);
    std::error_code ec;
    l->m_file = store::StoreFile::open(path, ec);
    if (!l->m_file) return nullptr;
    const auto kind = store::probeLayout(*l->m_file);
    if (!kind) return nullptr;
    l->m_index = store::loadBTreeIndex(*l->m_file, store::Layout::of(*kind));
    if (!l->m_index) return nullptr;
    l->m_reader = std::make_unique<store::NodeReader>(*l->m_file, *l->m_index);
    l->m_wide = *kind != store::LayoutKind::Ansi;
    l->m_capacity = *kind == store::LayoutKind::Ansi ? 8180 : *kind == store::LayoutKind::Unicode ? 8176 : 8168;
    l->loadNames();
    return l;
  }

  // Message nodes (normal messages) under `parentFolder`, or all of them.
  std::vector<store::NodeId> messages(std::optional<store::NodeId> parentFolder = std::nullopt) const {
    std::vector<store::NodeId> out;
    // Only first-version nodes of NormalMessage type that carry a data block count.
    for (const auto& n : m_index->nodeTree().nodes)
      if (n.firstVersion && n.nid.type() == store::disk::NidType::NormalMessage && n.data &&
          (!parentFolder || n.parentNid == *parentFolder))
        out.push_back(n.nid);
    return out;
  }

  store::ItemRecord load(store::NodeId nid) const {
    const auto* n = m_index->nodeTree().find(nid);
    // An unknown nid or a node without data yields an empty record rather than failing.
    if (!n || !n->data) return {};
    return loadMessage(*n->data, n->subnodes, 0);
  }

 private:
  RecordLoader() = default;

  // Pads each page to a fixed stride, so that page i starts at byte i × 8192 of the joined buffer.
  // The reader's callback resolves a subnode id through sub and yields empty bytes when it is not
  // found. The callback captures this, so the reader must not outlive the loader.
  qm::test::LtpTestReader heap(const store::BlockRef& data, std::optional<store::BlockRef> sub) const {
    // One heap page per data block: pad each to a fixed stride for the reader.
    constexpr std::size_t kStride = 8192;
    Bytes joined;
    for (const auto& page : m_reader->readDataBlocks(data)) {
      Bytes p = page.bytes;
      p.resize(kStride, 0);
      joined.insert(joined.end(), p.begin(), p.end());
    }
    return qm::test::LtpTestReader(joined, kStride, [this, sub](std::uint32_t nid) {
      const auto e = subnode(sub, nid);
      return e ? m_reader->readData(e->data).bytes : Bytes{};
    });
  }

  std::optional<store::SubnodeEntry> subnode(std::optional<store::BlockRef> sub, std::uint32_t nid) const {
    if (!sub) return std::nullopt;
    // Re-reads the whole subnode list on every lookup and returns the first entry with a matching
    // id.
    for (const auto& e : m_reader->readSubnodes(*sub))
      if (e.id.value() == nid) return e;
    return std::nullopt;
  }

  store::PropertyRow rowOf(const std::map<std::uint16_t, qm::test::ReadProperty>& pc) const {
    store::PropertyRow row;
    for (const auto& [id, p] : pc) row.values.push_back(value(id, p.type, p.value));
    return row;
  }
  store::PropertyRow rowOf(const std::map<std::uint32_t, Bytes>& cells) const {
    store::PropertyRow row;
    // A table cell's key is a full tag, with the id in its high 16 bits and the type in its low
    // 16. For example, 0x67F20003 splits into id 0x67F2 and type 0x0003.
    for (const auto& [tag, cell] : cells)
      row.values.push_back(value(static_cast<std::uint16_t>(tag >> 16), static_cast<std::uint16_t>(tag), cell));
    return row;
  }
  store::PropertyValue value(std::uint16_t id, std::uint16_t type, const Bytes& data) const {
    store::PropertyValue v{id, static_cast<store::PropType>(type), std::nullopt, data};
    // Ids from 0x8000 up are named properties. One missing from m_names stays a plain numbered
    // value.
    if (id >= 0x8000) {
      const auto it = m_names.find(id);
      if (it != m_names.end()) v.named = it->second;
    }
    return v;
  }

  // Parses the message's property context first, so record.textCodePage is set before the
  // recipient and attachment rows are decoded. Attachment rows without a row-id cell, or whose
  // subnode is missing, are skipped. An object-typed 0x3701 value names, in its first four bytes,
  // the subnode inside the attachment's own subnodes that holds an embedded message. That message
  // loads recursively, but only while depth < 16; deeper levels are left without an embedded
  // record.
  store::ItemRecord loadMessage(const store::BlockRef& data, std::optional<store::BlockRef> sub, int depth) const {
    store::ItemRecord record;
    store::parseItemProperties(rowOf(heap(data, sub).propertyContext()), record, {});
    // Subnode 0x692 holds the table that is decoded here into recipients.
    if (const auto rt = subnode(sub, 0x692)) {
      for (const auto& cells : heap(rt->data, rt->subnodes).tableContext(m_capacity, m_wide).rows)
        record.recipients.push_back(store::parseRecipientRow(rowOf(cells), record.textCodePage));
    }
    if (const auto at = subnode(sub, 0x671)) {
      for (const auto& cells : heap(at->data, at->subnodes).tableContext(m_capacity, m_wide).rows) {
        const auto rowId = cells.find(0x67F20003);
        if (rowId == cells.end()) continue;
        const auto a = subnode(sub, loadLe32(rowId->second.data()));
        if (!a) continue;
        const auto pc = heap(a->data, a->subnodes).propertyContext();
        store::AttachmentEntry entry;
        store::parseAttachmentProperties(rowOf(pc), entry, record.textCodePage);
        const auto object = pc.find(0x3701);
        if (object != pc.end() && object->second.type == 0x000D && object->second.value.size() >= 4 && depth < 16) {
          if (const auto inner = subnode(a->subnodes, loadLe32(object->second.value.data())))
            entry.embedded = std::make_unique<store::ItemRecord>(loadMessage(inner->data, inner->subnodes, depth + 1));
        }
        record.attachments.push_back(std::move(entry));
      }
    }
    return record;
  }

  // [MS-PST] 2.4.7: the GUID, entry and string streams of node 0x61.
  void loadNames() {
    const auto* n = m_index->nodeTree().find(store::NodeId{0x61});
    if (!n || !n->data) return;
    const auto pc = heap(*n->data, n->subnodes).propertyContext();
    const auto get = [&](std::uint16_t id) {
      auto it = pc.find(id);
      return it == pc.end() ? Bytes{} : it->second.value;
    };
    const Bytes guids = get(0x0002), entries = get(0x0003), strings = get(0x0004);
    for (std::size_t at = 0; at + 8 <= entries.size(); at += 8) {
      const std::uint32_t key = loadLe32(entries.data() + at);
      const std::uint16_t kindGuid = loadLe16(entries.data() + at + 4);
      const std::uint16_t index = loadLe16(entries.data() + at + 6);
      store::NamedProperty np;
      const unsigned g = kindGuid >> 1;
      if (g == 1) {
        np.set = store::PS_MAPI;
      } else if (g == 2) {
        np.set = store::PS_PUBLIC_STRINGS;
      } else if (g >= 3 && (g - 3) * 16 + 16 <= guids.size()) {
        std::copy_n(guids.begin() + (g - 3) * 16, 16, np.set.bytes.begin());
      } else {
        continue;
      }
      if (kindGuid & 1) {
        if (key + 4 > strings.size()) continue;
        const std::uint32_t len = loadLe32(strings.data() + key);
        if (key + 4 + len > strings.size()) continue;
        np.name = qm::utf16leToUtf8(ByteView(strings).subspan(key + 4, len));
      } else {
        np.lid = key;
      }
      m_names[static_cast<std::uint16_t>(0x8000 + index)] = np;
    }
  }

  std::unique_ptr<store::StoreFile> m_file;
  std::unique_ptr<store::StoreIndex> m_index;
  std::unique_ptr<store::NodeReader> m_reader;
  // Filled once by open through loadNames and only read afterwards. m_wide and m_capacity hold
  // defaults that open always overwrites from the probed layout.
  std::map<std::uint16_t, store::NamedProperty> m_names;
  bool m_wide = true;
  std::size_t m_capacity = 8176;
};

}  // namespace qm::writers::test
