// The messaging layer of a new store: the fixed nodes of an empty store,
// folders with their three tables, messages with their recipient and
// attachment tables, attachments and embedded messages.
#include "mailstore/pst/pst_store.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <set>
#include <stdexcept>

#include <unistd.h>

#include "base/text.h"
#include "mailstore/mail_store_error.h"
#include "mailstore/prop_tags.h"
#include "mailstore/pst/block_copy.h"
#include "mailstore/pst/bth_writer.h"
#include "mailstore/pst/data_stream.h"
#include "mailstore/pst/property_context_writer.h"
#include "mailstore/pst/stored_message.h"
#include "store/messaging/entry_id.h"
#include "store/messaging/opened_store.h"

namespace qm::mailstore::pst {

namespace {

namespace ids = store::disk;

// The spam search folder a new store carries, with its update queue, criteria
// object and contents table: one index, as in stores made by the mail client.
constexpr NodeId kSpamSearchFolder = NodeId::of(NidType::SearchFolder, 0x111);
constexpr NodeId kSpamUpdateQueue = kSpamSearchFolder.withType(NidType::SearchUpdateQueue);
constexpr NodeId kSpamCriteria = kSpamSearchFolder.withType(NidType::SearchCriteriaObject);
constexpr NodeId kSpamContents = kSpamSearchFolder.withType(NidType::SearchContentsTable);

constexpr std::uint32_t kMsgFlagRead = 0x01;
constexpr std::uint32_t kMsgFlagHasAttach = 0x10;

// A node id as the 32 bits that table rows, search keys, queues and
// attachment objects hold (node ids take 32 bits in every layout).
std::uint32_t nid32(NodeId nid) { return static_cast<std::uint32_t>(nid.value()); }

// Column sets of the template tables (as in stores made by the mail client).
// Text columns are listed as text and stored with the store's type.
const std::initializer_list<PropTag> kHierarchyColumns = {
    tags::PidTagReplItemid,     tags::PidTagReplChangenum,  tags::PidTagReplVersionHistory, tags::PidTagReplFlags,
    tags::PidTagDisplayName,    tags::PidTagContentCount,   tags::PidTagContentUnreadCount, tags::PidTagSubfolders,
    tags::PidTagContainerClass, tags::PidTagPstHiddenCount, tags::PidTagPstHiddenUnread};
const std::initializer_list<PropTag> kContentsColumns = {tags::PidTagImportance,
                                                         tags::PidTagMessageClass,
                                                         tags::PidTagSensitivity,
                                                         tags::PidTagSubject,
                                                         tags::PidTagClientSubmitTime,
                                                         tags::PidTagSentRepresentingName,
                                                         tags::PidTagMessageToMe,
                                                         tags::PidTagMessageCcMe,
                                                         tags::PidTagConversationTopic,
                                                         tags::PidTagConversationIndex,
                                                         tags::PidTagDisplayCc,
                                                         tags::PidTagDisplayTo,
                                                         tags::PidTagMessageDeliveryTime,
                                                         tags::PidTagMessageFlags,
                                                         tags::PidTagMessageSize,
                                                         tags::PidTagMessageStatus,
                                                         tags::PidTagReplItemid,
                                                         tags::PidTagReplChangenum,
                                                         tags::PidTagReplVersionHistory,
                                                         tags::PidTagReplFlags,
                                                         tags::PidTagReplCopiedfromVersionhistory,
                                                         tags::PidTagReplCopiedfromItemid,
                                                         tags::PidTagItemTemporaryFlags,
                                                         tags::PidTagLastModificationTime,
                                                         tags::PidTagSecureSubmitFlags};
const std::initializer_list<PropTag> kAssocColumns = {tags::PidTagMessageClass,
                                                      tags::PidTagMessageFlags,
                                                      tags::PidTagMessageStatus,
                                                      tags::PidTagDisplayName,
                                                      tags::PidTagOfflineAddressBookName,
                                                      tags::PidTagSendOutlookRecallReport,
                                                      tags::PidTagOfflineAddressBookTruncatedProperties,
                                                      tags::PidTagMapiFormComposeCommand,
                                                      tags::PidTagViewDescriptorFlags,
                                                      tags::PidTagViewDescriptorLinkTo,
                                                      tags::PidTagViewDescriptorViewFolder,
                                                      tags::PidTagViewDescriptorName,
                                                      tags::PidTagViewDescriptorVersion};
const std::initializer_list<PropTag> kSearchContentsColumns = {tags::PidTagImportance,
                                                               tags::PidTagMessageClass,
                                                               tags::PidTagSensitivity,
                                                               tags::PidTagSubject,
                                                               tags::PidTagSentRepresentingName,
                                                               tags::PidTagMessageToMe,
                                                               tags::PidTagMessageCcMe,
                                                               tags::PidTagDisplayCc,
                                                               tags::PidTagDisplayTo,
                                                               tags::PidTagParentDisplay,
                                                               tags::PidTagMessageDeliveryTime,
                                                               tags::PidTagMessageFlags,
                                                               tags::PidTagMessageSize,
                                                               tags::PidTagMessageStatus,
                                                               tags::PidTagExchangeRemoteHeader,
                                                               tags::PidTagLastModificationTime,
                                                               tags::PidTagLtpParentNid};
const std::initializer_list<PropTag> kAttachmentColumns = {tags::PidTagAttachSize, tags::PidTagAttachFilename,
                                                           tags::PidTagAttachMethod, tags::PidTagRenderingPosition};
const std::initializer_list<PropTag> kRecipientColumns = {tags::PidTagRecipientType,
                                                          tags::PidTagResponsibility,
                                                          tags::PidTagRecordKey,
                                                          tags::PidTagObjectType,
                                                          tags::PidTagEntryId,
                                                          tags::PidTagDisplayName,
                                                          tags::PidTagAddressType,
                                                          tags::PidTagEmailAddress,
                                                          tags::PidTagSearchKey,
                                                          tags::PidTagDisplayType,
                                                          tags::PidTagAddressBookDisplayNamePrintable,
                                                          tags::PidTagSendRichInfo};
// The outgoing queue's columns and those of the templates 0x64C, 0x6B6, 0x6D7
// and 0x6F8.
const std::initializer_list<PropTag> kOutgoingQueueColumns = {tags::PidTagMessageClass, tags::OutgoingQueueFolderNid};
const std::initializer_list<PropTag> kSearchTemplate64CColumns = {
    tags::PidTagDeferredDeliveryTime, tags::PidTagClientSubmitTime, tags::PidTagMessageFlags,
    tags::PidTagSpoolerStatus,        tags::PidTagSubmitFlags,      tags::PidTagNextSendAcct,
    tags::SearchTemplateColumn0EA2,   tags::PidTagLtpParentNid};
const std::initializer_list<PropTag> kTemplate6B6Columns = {tags::PidTagReplChangenum, tags::ReplicationColumn0E37,
                                                            tags::PidTagReplFlags};
const std::initializer_list<PropTag> kTemplate6D7Columns = {
    tags::PidTagMessageClass,       tags::PidTagReplItemid, tags::ReplicationColumn0E31, tags::PidTagReplChangenum,
    tags::PidTagReplVersionHistory, tags::PidTagReplFlags,  tags::ReplicationColumn0E3E};
const std::initializer_list<PropTag> kTemplate6F8Columns = {tags::PidTagReplChangenum, tags::PidTagCreationTime};

Bytes le32(std::uint32_t v) {
  Bytes b;
  appendLe32(b, v);
  return b;
}
Bytes le64(std::uint64_t v) {
  Bytes b;
  appendLe64(b, v);
  return b;
}

FileTime currentFileTime() {
  using namespace std::chrono;
  const auto since1970 = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  return FileTime{static_cast<std::uint64_t>(since1970) * 10 + 116444736000000000ull};
}

Guid randomGuid() {
  std::random_device rd;
  Guid g;
  for (auto& b : g.bytes) b = static_cast<std::uint8_t>(rd());
  return g;
}

std::uint64_t dataSize(const StoredProperty& p) { return p.data.size(); }

// Bytes a folder's property context and three tables take at most when
// empty: four heaps of a few hundred bytes in blocks of 64, with their
// block and node tree entries.
constexpr std::uint64_t kFolderAllowance = 4 * 1024;

// The ANSI layout's 32-bit offsets: its clients stop at 2 GB.
constexpr std::uint64_t kAnsiFileLimit = 0x7FFFFFFF;
// Rows of one ANSI table: their index is 16 bits.
constexpr std::size_t kAnsiFolderRows = 0x10000;

// The bytes of an attachment's data.  A source that cannot tell its size
// exactly is a single block stored compressed (a data tree declares its
// total), which holds no more than one block of data.
std::uint64_t attachmentBytes(const AttachmentData& a) {
  if (!a.source) return a.data.size();
  return a.source->sizeExact() ? a.source->size() : std::max<std::uint64_t>(a.source->size(), 8192);
}

// An upper bound of the bytes a message takes in the file: its values (text
// at two bytes a character), its parts, and the heap and block overhead of
// each object.
std::uint64_t estimatedBytes(const MessageData& m) {
  std::uint64_t total = 4096;
  auto bagBytes = [](const PropertyBag& bag) {
    std::uint64_t n = 64;
    for (const auto& p : bag.properties()) {
      n += 16;
      std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>)
              n += 2 * v.size();
            else if constexpr (std::is_same_v<T, Bytes>)
              n += v.size();
            else if constexpr (std::is_same_v<T, std::vector<std::string>>)
              for (const auto& x : v) n += 4 + 2 * x.size();
            else if constexpr (std::is_same_v<T, std::vector<Bytes>>)
              for (const auto& x : v) n += 4 + x.size();
            else if constexpr (std::is_same_v<T, Guid>)
              n += 16;
            else if constexpr (requires { v.size(); })
              n += 16 * v.size();
            else
              n += 8;
          },
          p.value.data());
    }
    return n;
  };
  total += bagBytes(m.properties);
  for (const auto& r : m.recipients) total += bagBytes(r);
  for (const auto& a : m.attachments) {
    total += 2048 + bagBytes(a.properties) + attachmentBytes(a);
    if (a.embedded) total += estimatedBytes(*a.embedded);
  }
  // Blocks, trailers, data trees and B-tree entries.
  return total + total / 16;
}

// A recipient's row values: its stored properties and the ones the store
// gives every recipient.  Adds the columns they use to `cols`; returns the
// bytes of their values.
std::uint64_t addRecipientColumns(std::vector<StoredProperty>& props, std::size_t index,
                                  std::vector<std::uint32_t>& cols) {
  auto has = [&](std::uint16_t id) {
    return std::any_of(props.begin(), props.end(), [&](auto& p) { return p.id == id; });
  };
  if (!has(tags::PidTagObjectType.id)) props.push_back(storedValue(tags::PidTagObjectType, le32(6)));
  if (!has(tags::PidTagDisplayType.id)) props.push_back(storedValue(tags::PidTagDisplayType, le32(0)));
  if (!has(tags::PidTagRowId.id))
    props.push_back(storedValue(tags::PidTagRowId, le32(static_cast<std::uint32_t>(index))));
  std::uint64_t bytes = 0;
  for (const auto& p : props) {
    const std::uint32_t tag = static_cast<std::uint32_t>(p.id) << 16 | store::code(p.type);
    if (std::find(cols.begin(), cols.end(), tag) == cols.end()) cols.push_back(tag);
    bytes += p.data.size();
  }
  return bytes;
}

}  // namespace

std::unique_ptr<PstStore> PstStore::create(const std::filesystem::path& path, const PstStoreOptions& options) {
  auto ndb = NdbWriter::create(path, options.ndb);
  std::unique_ptr<PstStore> store(
      new PstStore(std::move(ndb), options, path.has_parent_path() ? path.parent_path() : std::filesystem::path(".")));
  store->m_path = path;
  try {
    store->writeFixedNodes();
  } catch (...) {
    // Created exclusively a moment ago: a store that could not be set up is
    // not left behind.
    store.reset();
    ::unlink(path.c_str());
    throw;
  }
  return store;
}

std::unique_ptr<PstStore> PstStore::create(std::unique_ptr<NdbWriter> ndb, const PstStoreOptions& options) {
  if (!ndb) throw PstError("no node database writer");
  std::unique_ptr<PstStore> s(new PstStore(std::move(ndb), options, {}));
  s->writeFixedNodes();
  return s;
}

PstStore::PstStore(std::unique_ptr<NdbWriter> ndb, const PstStoreOptions& options,
                   const std::filesystem::path& scratchDir)
    : m_ndb(std::move(ndb)),
      m_text(m_ndb->layout().wide(), options.codePage),
      m_options(options),
      m_uid(options.providerUid ? *options.providerUid : randomGuid()),
      m_now(options.now ? *options.now : currentFileTime()),
      m_rows(std::make_unique<RowSpill>(scratchDir)) {}

PstStore::~PstStore() = default;

// ----- values ---------------------------------------------------------------

std::vector<std::uint32_t> PstStore::columns(std::initializer_list<PropTag> tags) const {
  std::vector<std::uint32_t> out;
  for (auto t : tags) out.push_back(columnTag(t));
  return out;
}

namespace {

// The type a value is stored with: text in the store's own encoding.
PropType storedType(PropType type, const TextEncoding& text) {
  if (type == PropType::String8 || type == PropType::String) return text.stringType();
  if (type == PropType::MvString8 || type == PropType::MvString) return store::multiValued(text.stringType());
  return type;
}

// The column tag of `tag` in a store with the given text encoding.
std::uint32_t columnTagOf(PropTag tag, const TextEncoding& text) {
  return static_cast<std::uint32_t>(tag.id) << 16 | store::code(storedType(tag.type, text));
}

// A value as a store with the given text encoding holds it, under `id`.
StoredProperty storedAs(std::uint16_t id, const PropValue& value, const TextEncoding& text) {
  StoredProperty p;
  p.id = id;
  p.type = storedType(value.type(), text);
  Bytes& out = p.data;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::int16_t>)
          appendLe16(out, static_cast<std::uint16_t>(v));
        else if constexpr (std::is_same_v<T, std::int32_t>)
          appendLe32(out, static_cast<std::uint32_t>(v));
        else if constexpr (std::is_same_v<T, std::int64_t>)
          appendLe64(out, static_cast<std::uint64_t>(v));
        else if constexpr (std::is_same_v<T, bool>)
          out.push_back(v ? 1 : 0);
        else if constexpr (std::is_same_v<T, double>) {
          if (value.type() == PropType::Float) {
            const float f = static_cast<float>(v);
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            appendLe32(out, bits);
          } else {
            std::uint64_t bits;
            std::memcpy(&bits, &v, 8);
            appendLe64(out, bits);
          }
        } else if constexpr (std::is_same_v<T, FileTime>)
          appendLe64(out, v.ticks);
        else if constexpr (std::is_same_v<T, std::string>)
          out = text.encode(v);
        else if constexpr (std::is_same_v<T, Bytes>)
          out = v;
        else if constexpr (std::is_same_v<T, Guid>)
          out.assign(v.bytes.begin(), v.bytes.end());
        else if constexpr (std::is_same_v<T, std::vector<std::int16_t>>) {
          for (auto x : v) appendLe16(out, static_cast<std::uint16_t>(x));
        } else if constexpr (std::is_same_v<T, std::vector<std::int32_t>>) {
          for (auto x : v) appendLe32(out, static_cast<std::uint32_t>(x));
        } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
          for (auto x : v) appendLe64(out, static_cast<std::uint64_t>(x));
        } else if constexpr (std::is_same_v<T, std::vector<double>>) {
          for (auto x : v) {
            std::uint64_t bits;
            std::memcpy(&bits, &x, 8);
            appendLe64(out, bits);
          }
        } else if constexpr (std::is_same_v<T, std::vector<FileTime>>) {
          for (auto x : v) appendLe64(out, x.ticks);
        } else if constexpr (std::is_same_v<T, std::vector<Guid>>) {
          for (const auto& x : v) out.insert(out.end(), x.bytes.begin(), x.bytes.end());
        } else {
          // Variable-size multi-valued ([MS-PST] 2.3.3.4.2): count, offsets, data.
          std::vector<Bytes> items;
          for (const auto& x : v) {
            if constexpr (std::is_same_v<T, std::vector<std::string>>)
              items.push_back(text.encode(x));
            else
              items.push_back(x);
          }
          appendLe32(out, static_cast<std::uint32_t>(items.size()));
          std::uint32_t offset = static_cast<std::uint32_t>(4 + 4 * items.size());
          for (const auto& x : items) {
            appendLe32(out, offset);
            offset += static_cast<std::uint32_t>(x.size());
          }
          for (const auto& x : items) out.insert(out.end(), x.begin(), x.end());
        }
      },
      value.data());
  return p;
}

}  // namespace

std::uint32_t PstStore::columnTag(PropTag tag) const { return columnTagOf(tag, m_text); }

StoredProperty PstStore::storedProperty(const PropKey& key, const PropValue& value) {
  const std::uint16_t id =
      key.isNamed() ? m_names.idOf(std::get<NamedProperty>(key.key)) : std::get<std::uint16_t>(key.key);
  return storedAs(id, value, m_text);
}

std::vector<StoredProperty> PstStore::storedProperties(const PropertyBag& bag) {
  if (m_ahead) {
    // Converted ahead: the bags come in the order they were prepared in,
    // unless a caller asks for them otherwise.
    auto& bags = m_ahead->bags;
    std::size_t at = m_ahead->next;
    if (at >= bags.size() || bags[at].of != &bag)
      at = static_cast<std::size_t>(
          std::find_if(bags.begin(), bags.end(), [&](const MessageAhead::Bag& b) { return b.of == &bag; }) -
          bags.begin());
    if (at < bags.size()) {
      MessageAhead::Bag& taken = bags[at];
      taken.of = nullptr;
      m_ahead->next = at + 1;
      // Names are numbered as converting the bag here would number them.
      for (const auto& [index, name] : taken.named) taken.props[index].id = m_names.idOf(*name);
      return std::move(taken.props);
    }
  }
  std::vector<StoredProperty> out;
  out.reserve(bag.size());
  for (const auto& p : bag.properties()) out.push_back(storedProperty(p.key, p.value));
  return out;
}

namespace {

// A packed row's cells, one after another: the column (2 bytes), the value's
// length (4 bytes), the value.
constexpr std::size_t kPackedCellHead = 6;

void appendPackedCell(Bytes& cells, std::size_t column, ByteView value) {
  appendLe16(cells, static_cast<std::uint16_t>(column));
  appendLe32(cells, static_cast<std::uint32_t>(value.size()));
  cells.insert(cells.end(), value.begin(), value.end());
}

// Calls visit(column, value) for each cell of a packed row.
template <class Visit>
void forEachPackedCell(const Bytes& cells, Visit&& visit) {
  for (std::size_t at = 0; at + kPackedCellHead <= cells.size();) {
    const std::size_t column = loadLe16(cells.data() + at);
    const std::size_t length = loadLe32(cells.data() + at + 2);
    at += kPackedCellHead;
    visit(column, ByteView(cells).subspan(at, length));
    at += length;
  }
}

// For each of the given columns, the stored property that fills it, if any:
// of properties with the column's tag, the last.
std::vector<const StoredProperty*> cellSources(const std::vector<std::uint32_t>& cols,
                                               const std::vector<StoredProperty>& props) {
  std::vector<const StoredProperty*> sources(cols.size(), nullptr);
  auto tagOf = [](const StoredProperty& p) { return static_cast<std::uint32_t>(p.id) << 16 | store::code(p.type); };
  // Each property's column is looked up in a small open-addressed table of
  // the column tags; a property met twice fills its column with the last.
  constexpr unsigned kMostBits = 9;
  unsigned bits = 4;
  while (bits < kMostBits && (std::size_t{1} << bits) < 2 * cols.size()) ++bits;
  if ((std::size_t{1} << bits) >= 2 * cols.size()) {
    constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
    std::array<std::uint32_t, std::size_t{1} << kMostBits> slots;
    const std::size_t mask = (std::size_t{1} << bits) - 1;
    std::fill_n(slots.begin(), mask + 1, kEmpty);
    auto home = [&](std::uint32_t tag) { return static_cast<std::size_t>((tag * 0x9E3779B1u) >> (32 - bits)); };
    bool unique = true;
    for (std::size_t c = 0; c < cols.size() && unique; ++c) {
      std::size_t at = home(cols[c]);
      while (slots[at] != kEmpty && cols[slots[at]] != cols[c]) at = (at + 1) & mask;
      unique = slots[at] == kEmpty;
      slots[at] = static_cast<std::uint32_t>(c);
    }
    if (unique) {
      for (const auto& p : props) {
        const std::uint32_t tag = tagOf(p);
        for (std::size_t at = home(tag); slots[at] != kEmpty; at = (at + 1) & mask)
          if (cols[slots[at]] == tag) {
            sources[slots[at]] = &p;
            break;
          }
      }
      return sources;
    }
  }
  // Many columns, or one named twice: every column looks through the properties.
  for (std::size_t c = 0; c < cols.size(); ++c)
    for (const auto& p : props)
      if (tagOf(p) == cols[c]) sources[c] = &p;
  return sources;
}

// A table row of the given columns from a message's or attachment's stored
// properties.
TableRow rowOf(const std::vector<std::uint32_t>& cols, const std::vector<StoredProperty>& props, std::uint32_t rowId,
               std::uint32_t rowVersion) {
  TableRow row;
  row.rowId = rowId;
  row.rowVersion = rowVersion;
  row.cells.resize(cols.size());
  const auto sources = cellSources(cols, props);
  for (std::size_t c = 0; c < cols.size(); ++c)
    if (sources[c]) row.cells[c] = sources[c]->data;
  return row;
}

// The cells of a row packed as PstStore::pack packs them, made straight from
// the properties.
void packCells(const std::vector<std::uint32_t>& cols, const std::vector<StoredProperty>& props, Bytes& cells) {
  const auto sources = cellSources(cols, props);
  std::size_t size = 0;
  for (const StoredProperty* p : sources)
    if (p) size += kPackedCellHead + p->data.size();
  cells.clear();
  cells.reserve(size);
  for (std::size_t c = 0; c < cols.size(); ++c)
    if (sources[c]) appendPackedCell(cells, c, sources[c]->data);
}

// What a packed row's cells take in a table: each value and a 4-byte
// reference to it.
std::uint64_t tableBytesOf(const Bytes& cells) {
  std::uint64_t bytes = 0;
  forEachPackedCell(cells, [&](std::size_t, ByteView value) { bytes += value.size() + 4; });
  return bytes;
}

}  // namespace

TableRow PstStore::rowFor(const std::vector<std::uint32_t>& cols, const std::vector<StoredProperty>& props,
                          std::uint32_t rowId) {
  return rowOf(cols, props, rowId, m_rowVersion++);
}

void PstStore::packedRowFor(const std::vector<std::uint32_t>& cols, const std::vector<StoredProperty>& props,
                            std::uint32_t rowId, PackedRow& row) {
  row.rowId = rowId;
  row.rowVersion = m_rowVersion++;
  packCells(cols, props, row.cells);
}

// ----- nodes ----------------------------------------------------------------

Bytes PstStore::makeEntryId(NodeId nid) const { return store::encodeEntryId(m_uid, nid); }

void PstStore::putPropertyNode(NodeId nid, std::vector<StoredProperty> props, NodeId parent) {
  SubnodeList subs(*m_ndb);
  const Bytes pc = buildPropertyContext(std::move(props), subs, pageCapacity());
  m_ndb->putNode(nid, m_ndb->writeData(pc), subs.write(), parent);
}

Bytes PstStore::buildTable(const std::vector<std::uint32_t>& cols, const std::vector<TableRow>& rows,
                           SubnodeList& subnodes) const {
  TableOptions options;
  options.pageCapacity = pageCapacity();
  options.wideRowIndex = layout().wide();
  return buildTableContext(cols, rows, subnodes, options);
}

void PstStore::putTableNode(NodeId nid, const std::vector<std::uint32_t>& cols, const std::vector<TableRow>& rows) {
  SubnodeList subs(*m_ndb);
  const Bytes tc = buildTable(cols, rows, subs);
  m_ndb->putNode(nid, m_ndb->writeData(tc), subs.write(), {});
}

// Named properties a new store maps from the start, as stores made by the mail
// client do (readers expect a map with entries): the appointment, task,
// contact, journal, note and common properties the item classes use.
void PstStore::registerStandardNames() {
  // In the order the map numbers them.
  static constexpr store::NamedId kLids[] = {
      store::PidLidBusyStatus,
      store::PidLidLocation,
      store::PidLidAppointmentStartWhole,
      store::PidLidAppointmentEndWhole,
      store::PidLidAppointmentSubType,
      store::PidLidAppointmentRecur,
      store::PidLidRecurring,
      store::PidLidReminderDelta,
      store::PidLidReminderSet,
      store::PidLidPrivate,
      store::PidLidSideEffects,
      store::PidLidCommonStart,
      store::PidLidCommonEnd,
      store::PidLidReminderSignalTime,
      store::PidLidInternetAccountName,
      store::PidLidTaskStatus,
      store::PidLidPercentComplete,
      store::PidLidTaskStartDate,
      store::PidLidTaskDueDate,
      store::PidLidTaskComplete,
      store::PidLidFileUnder,
      store::PidLidEmail1DisplayName,
      store::PidLidEmail1AddressType,
      store::PidLidEmail1EmailAddress,
      store::PidLidEmail1OriginalDisplayName,
      store::PidLidDistributionListName,
      store::PidLidDistributionListOneOffMembers,
      store::PidLidDistributionListMembers,
      store::PidLidLogType,
      store::PidLidLogStart,
      store::PidLidLogDuration,
      store::PidLidLogEnd,
      store::PidLidNoteColor,
  };
  for (const auto& l : kLids) m_names.idOf(NamedProperty{l.set, l.lid, {}});
  m_names.idOf(NamedProperty{psets::publicStrings(), std::nullopt, std::string(store::kNameKeywords)});
  m_names.idOf(NamedProperty{psets::internetHeaders(), std::nullopt, "content-class"});
}

PstStore::PackedRow PstStore::pack(const TableRow& row) {
  PackedRow packed{row.rowId, row.rowVersion, {}};
  for (std::size_t c = 0; c < row.cells.size(); ++c)
    if (row.cells[c]) appendPackedCell(packed.cells, c, *row.cells[c]);
  packed.cells.shrink_to_fit();
  return packed;
}

TableRow PstStore::unpack(const PackedRow& packed, std::size_t columns) {
  TableRow row{packed.rowId, packed.rowVersion, std::vector<std::optional<Bytes>>(columns)};
  forEachPackedCell(packed.cells, [&](std::size_t column, ByteView value) {
    row.cells.at(column) = Bytes(value.begin(), value.end());
  });
  return row;
}

void PstStore::putFolderTable(NodeId nid, const std::vector<std::uint32_t>& cols, const RowChain& rows) {
  SubnodeList subs(*m_ndb);
  TableOptions options;
  options.pageCapacity = pageCapacity();
  options.wideRowIndex = layout().wide();
  // Message node ids grow as messages are added, so a folder's rows normally
  // come in row-id order and its index needs no memory per row.
  options.rowsInIdOrder = rows.idsAscending;
  // The table is written as its rows come, a cursor walking the chain: a
  // folder of any size costs a few pages of memory.
  RowSpill::Cursor cursor(*m_rows, rows);
  PackedRow packed;
  const BlockId data = writeTableContext(
      cols, rows.size(),
      [&](std::size_t) {
        if (!cursor.next(packed)) throw PstError("temporary row file: a folder's rows are missing");
        return unpack(packed, cols.size());
      },
      subs, options);
  m_ndb->putNode(nid, data, subs.write(), {});
}

void PstStore::writeFixedNodes() {
  registerStandardNames();
  const auto& uid = m_uid.bytes;
  // Folders first, so that their node ids come from the counters in the order
  // the mail client uses.
  constexpr NodeId kRoot = ids::kRootFolderNid;
  {
    Folder root;
    root.nid = kRoot;
    root.parent = kRoot;
    m_folders[kRoot] = std::move(root);
  }
  auto addFixed = [&](NodeId parent, std::string name) {
    const NodeId nid = m_ndb->allocateNid(NidType::NormalFolder);
    Folder f;
    f.nid = nid;
    f.parent = parent;
    f.name = std::move(name);
    m_folders[nid] = std::move(f);
    m_folders[parent].children.push_back(nid);
    return FolderId{nid};
  };
  m_ipmSubtree = addFixed(kRoot, "Top of Personal Folders");
  m_searchRoot = addFixed(kRoot, "Search Root");
  {
    Folder spam;
    spam.nid = kSpamSearchFolder;
    spam.parent = kRoot;
    spam.name = "SPAM Search Folder 2";
    spam.searchFolder = true;
    m_folders[kSpamSearchFolder] = std::move(spam);
    m_folders[kRoot].children.push_back(kSpamSearchFolder);
  }
  m_deletedItems = addFixed(m_ipmSubtree.nid, "Deleted Items");
  m_folders[m_ipmSubtree.nid].extra.setBinary(tags::PidTagExtendedFolderFlags,
                                              Bytes{0x01, 0x04, 0x00, 0x00, 0x10, 0x00});
  m_folders[m_deletedItems.nid].extra.setString(tags::PidTagComment, "Deleted Items folder");
  for (auto& [nid, f] : m_folders) {
    f.hierarchyColumns = columns(kHierarchyColumns);
    f.contentsColumns = columns(kContentsColumns);
    f.assocColumns = columns(kAssocColumns);
  }

  // The message store.
  PropertyBag storeProps;
  Bytes history{0x01, 0, 0, 0};
  // The replica GUID of the version history: random, or derived from a given
  // record key so that a given key gives the same file.
  Guid replica = m_options.providerUid ? m_uid : randomGuid();
  if (m_options.providerUid)
    for (auto& b : replica.bytes) b = static_cast<std::uint8_t>(b ^ 0x5A);
  history.insert(history.end(), replica.bytes.begin(), replica.bytes.end());
  appendLe32(history, 1);
  storeProps.setBinary(tags::PidTagReplVersionHistory, history);
  storeProps.setInt32(tags::PidTagReplFlags, 0);
  storeProps.setBinary(tags::PidTagRecordKey, Bytes(uid.begin(), uid.end()));
  storeProps.setString(tags::PidTagDisplayName, m_options.displayName);
  storeProps.setInt32(tags::PidTagValidFolderMask, 0x89);
  storeProps.setBinary(tags::PidTagIpmSubtreeEntryId, makeEntryId(m_ipmSubtree.nid));
  storeProps.setBinary(tags::PidTagIpmWastebasketEntryId, makeEntryId(m_deletedItems.nid));
  storeProps.setBinary(tags::PidTagFinderEntryId, makeEntryId(m_searchRoot.nid));
  storeProps.setBool(tags::StoreFlag6633, true);
  storeProps.setInt32(tags::StoreVersion66FA, 0x000E000D);
  putPropertyNode(ids::kMessageStoreNid, storedProperties(storeProps), {});

  // Search management nodes: empty queues, the activity list naming the spam
  // search folder, the gatherer descriptor.
  for (auto nid : {ids::kSearchManagementQueueNid, ids::kSearchDomainObjectNid, ids::kSearchGathererQueueNid,
                   ids::kSearchGathererFolderQueueNid, ids::kSearchIndexE41Nid, kSpamUpdateQueue})
    m_ndb->putNode(nid, {}, {}, {});
  m_ndb->putNode(ids::kSearchActivityListNid, m_ndb->writeData(le32(nid32(kSpamSearchFolder))), {}, {});
  {
    Bytes descriptor(88, 0);
    descriptor[16] = 1;
    descriptor[24] = 1;
    descriptor[28] = 1;
    m_ndb->putNode(ids::kSearchGathererDescriptorNid, m_ndb->writeData(descriptor), {}, {});
  }
  // Two empty search indexes kept as heaps: a BTH of 16-byte keys, and one
  // of 4-byte keys behind a small header.
  {
    HeapWriter heap(0x9C, pageCapacity());
    const HeapId root = heap.allocate(le32(0));
    heap.overwrite(root, le32(writeBTree(heap, 16, 4, {}).value));
    heap.setUserRoot(root);
    m_ndb->putNode(ids::kSearchIndexC01Nid, m_ndb->writeData(heap.finish()), {}, {});
  }
  {
    HeapWriter heap(0xCC, pageCapacity());
    Bytes head(56, 0);
    const HeapId root = heap.allocate(head);
    const HeapId tree = writeBTree(heap, 4, 4, {});
    storeLe32(head.data(), tree.value);
    storeLe32(head.data() + 16, 1);
    storeLe32(head.data() + 20, 0x0E);
    storeLe32(head.data() + 28, 0x0B5C);
    heap.overwrite(root, head);
    heap.setUserRoot(root);
    m_ndb->putNode(ids::kSearchIndexE01Nid, m_ndb->writeData(heap.finish()), {}, {});
  }
  // Spam search folder criteria.
  {
    PropertyBag criteria;
    criteria.setInt32(tags::SpamSearchCriterion660B, 0);
    putPropertyNode(kSpamCriteria, storedProperties(criteria), {});
  }

  // Template tables.
  putTableNode(ids::kHierarchyTableTemplateNid, columns(kHierarchyColumns), {});
  putTableNode(ids::kContentsTableTemplateNid, columns(kContentsColumns), {});
  putTableNode(ids::kAssocContentsTableTemplateNid, columns(kAssocColumns), {});
  putTableNode(ids::kSearchContentsTableTemplateNid, columns(kSearchContentsColumns), {});
  {
    const auto cols = columns(kOutgoingQueueColumns);
    TableRow row{1, 2, {Bytes{}, le32(nid32(ids::kRootFolderNid))}};
    putTableNode(ids::kOutgoingQueueTableNid, cols, {row});
  }
  putTableNode(ids::kTemplate64CNid, columns(kSearchTemplate64CColumns), {});
  putTableNode(ids::kAttachmentTableNid, columns(kAttachmentColumns), {});
  putTableNode(ids::kRecipientTableNid, columns(kRecipientColumns), {});
  putTableNode(ids::kTemplate6B6Nid, columns(kTemplate6B6Columns), {});
  putTableNode(ids::kTemplate6D7Nid, columns(kTemplate6D7Columns), {});
  putTableNode(ids::kTemplate6F8Nid, columns(kTemplate6F8Columns), {});
  putTableNode(kSpamContents, columns(kSearchContentsColumns), {});
}

// ----- an existing store ----------------------------------------------------

std::unique_ptr<PstStore> PstStore::open(const std::filesystem::path& path, const PstStoreOpenOptions& options) {
  // The messaging layer is read with the store reader; the node database is
  // then opened for writing (it leaves the old file as it is until close).
  store::StoreOpenOptions readOptions;
  readOptions.builder = store::IndexBuilder::BTree;
  readOptions.text.legacyCodePage = options.codePage;
  store::StoreOpenError error = store::StoreOpenError::None;
  const auto old = store::openStore(path, readOptions, error);
  if (!old) {
    if (error == store::StoreOpenError::CannotOpen)
      throw PstError("cannot read " + path.string(), {0, path, {}, {}, {}});
    throw StoreFormatError(path.string() + " is not a readable store");
  }
  PstStoreOptions storeOptions;
  storeOptions.ndb.layout = old->layout;
  storeOptions.ndb.fileSizeLimit = options.fileSizeLimit;
  storeOptions.codePage = options.codePage;
  storeOptions.now = options.now;
  // The messaging layer is checked before the file is opened for writing.
  if (!old->index->nodeTree().find(ids::kMessageStoreNid) || !old->index->nodeTree().find(ids::kRootFolderNid))
    throw StoreFormatError(path.string() + " has no message store or root folder");
  // A file that reads as a store but cannot be written is an I/O failure; one
  // the node database writer then refuses is damaged.
  if (::access(path.c_str(), R_OK | W_OK) != 0) {
    const int errorNumber = errno;
    throw PstError("cannot open " + path.string() + " for writing: " + std::strerror(errorNumber),
                   {errorNumber, path, {}, {}, {}});
  }
  std::unique_ptr<NdbWriter> ndb;
  try {
    ndb = NdbWriter::open(path, NdbOpenOptions{options.fileSizeLimit});
  } catch (const StoreFullError&) {
    throw;
  } catch (const PstInUseError&) {
    throw;
  } catch (const PstError& e) {
    throw StoreFormatError(e.what());
  }
  std::unique_ptr<PstStore> s(new PstStore(std::move(ndb), storeOptions,
                                           path.has_parent_path() ? path.parent_path() : std::filesystem::path(".")));
  s->m_path = path;
  s->m_opened = true;
  s->load(*old);
  return s;
}

namespace {

constexpr std::uint16_t kLtpRowId = tags::PidTagLtpRowId.id;
constexpr std::uint16_t kLtpRowVersion = tags::PidTagLtpRowVer.id;
constexpr std::size_t kMaxColumns = 250;  // a table's cCols is one byte

std::uint32_t tagOf(const store::PropertyValue& v) {
  return static_cast<std::uint32_t>(v.id) << 16 | store::code(v.type);
}

// The old table's columns, then ours whose property it lacks.
std::vector<std::uint32_t> mergedColumns(const std::optional<store::Table>& old,
                                         const std::vector<std::uint32_t>& ours) {
  std::vector<std::uint32_t> out;
  auto hasId = [&](std::uint32_t tag) {
    return std::any_of(out.begin(), out.end(), [&](std::uint32_t t) { return (t >> 16) == (tag >> 16); });
  };
  if (old)
    for (const auto& c : old->columns)
      if (c.id() != kLtpRowId && c.id() != kLtpRowVersion && !hasId(c.tag)) out.push_back(c.tag);
  for (auto tag : ours)
    if (!hasId(tag) && out.size() < kMaxColumns) out.push_back(tag);
  return out;
}

// The folder an entry id of the message store names.
std::optional<NodeId> folderNidOf(const store::PropertyRow& row, std::uint16_t id) {
  const auto* v = row.find(id);
  if (!v) return std::nullopt;
  const auto entryId = store::decodeEntryId(v->data);
  return entryId ? std::optional<NodeId>(entryId->nid) : std::nullopt;
}

}  // namespace

void PstStore::touch(Folder& f) {
  f.dirty = true;
  if (auto it = m_folders.find(f.parent); it != m_folders.end()) it->second.dirty = true;
}

std::size_t PstStore::dirtyFolders() const {
  return static_cast<std::size_t>(
      std::count_if(m_folders.begin(), m_folders.end(), [](const auto& e) { return e.second.dirty; }));
}

void PstStore::load(const store::OpenedStore& old) {
  const auto& tree = old.index->nodeTree();
  const auto& heaps = *old.heaps;
  store::TextPolicy text;
  text.legacyCodePage = m_options.codePage;
  auto contextOf = [&](NodeId nid) -> std::optional<store::PropertyRow> {
    const auto* node = tree.find(nid);
    if (!node) return std::nullopt;
    return heaps.readPropertyContext(*node);
  };
  auto tableOf = [&](NodeId nid) -> std::optional<store::Table> {
    const auto* node = tree.find(nid);
    if (!node) return std::nullopt;
    return heaps.readTable(*node);
  };
  auto textOf = [&](const store::PropertyRow& row, std::uint16_t id) -> std::string {
    const auto* v = row.find(id);
    if (!v) return {};
    const auto value = propValueOf(*v, store::codePageOf(row, text));
    return value && value->asString() ? *value->asString() : std::string();
  };

  // The message store.
  const auto storeContext = contextOf(ids::kMessageStoreNid);
  if (!storeContext) throw StoreFormatError(m_path.string() + ": the message store cannot be read");
  const auto* recordKey = storeContext->find(tags::PidTagRecordKey.id);
  if (!recordKey || recordKey->data.size() != 16)
    throw StoreFormatError(m_path.string() + ": the message store has no record key");
  std::copy(recordKey->data.begin(), recordKey->data.end(), m_uid.bytes.begin());
  m_options.displayName = textOf(*storeContext, tags::PidTagDisplayName.id);
  if (const auto* v = storeContext->find(tags::PidTagPstPassword.id); v && v->asUInt32() && *v->asUInt32() != 0)
    m_passwordCrc = *v->asUInt32();

  // The name-to-id map, kept as it is.
  if (const auto map = contextOf(ids::kNameToIdMapNid)) {
    auto streamOf = [&](std::uint16_t id) {
      const auto* v = map->find(id);
      return v ? ByteView(v->data.data(), v->data.size()) : ByteView();
    };
    m_names =
        NameToIdMap::fromStreams(streamOf(store::PidTagNameidStreamGuid), streamOf(store::PidTagNameidStreamEntry),
                                 streamOf(store::PidTagNameidStreamString));
  }
  m_namesLoaded = m_names.size();

  // The folders, from the root down the hierarchy tables.
  const std::set<std::uint16_t> computed{tags::PidTagDisplayName.id,
                                         tags::PidTagContentCount.id,
                                         tags::PidTagContentUnreadCount.id,
                                         tags::PidTagSubfolders.id,
                                         tags::PidTagContainerClass.id,
                                         kLtpRowId,
                                         kLtpRowVersion};
  constexpr NodeId kRoot = ids::kRootFolderNid;
  std::vector<std::pair<NodeId, NodeId>> pending{{kRoot, kRoot}};
  while (!pending.empty()) {
    const auto [nid, parent] = pending.back();
    pending.pop_back();
    if (m_folders.count(nid)) continue;  // listed twice: the first place wins
    const auto context = contextOf(nid);
    if (!context) {
      if (nid == kRoot) throw StoreFormatError(m_path.string() + ": the root folder cannot be read");
      continue;
    }
    Folder f;
    f.nid = nid;
    f.parent = parent;
    f.existing = true;
    f.dirty = false;
    f.searchFolder = nid.type() == NidType::SearchFolder;
    f.name = textOf(*context, tags::PidTagDisplayName.id);
    f.containerClass = textOf(*context, tags::PidTagContainerClass.id);
    if (const auto* v = context->find(tags::PidTagContentUnreadCount.id); v && v->asUInt32()) f.unread = *v->asUInt32();
    for (const auto& v : context->values) {
      if (computed.count(v.id) || v.type == store::PropType::Object) continue;
      f.stored.push_back(StoredProperty{v.id, v.type, v.data});
    }
    const auto hierarchy = tableOf(nid.withType(NidType::HierarchyTable));
    f.hierarchyColumns = mergedColumns(hierarchy, columns(kHierarchyColumns));
    std::vector<NodeId> children;
    if (hierarchy)
      for (const auto rowId : hierarchy->rowIds) {
        const NodeId child{rowId};  // a hierarchy table's rows are its folder's children
        if (store::disk::isFolder(child.type()) && child != kRoot &&
            std::find(children.begin(), children.end(), child) == children.end())
          children.push_back(child);
      }
    if (!f.searchFolder) {
      // Table rows of the folder's messages, parked like new ones.
      auto loadRows = [&](NidType type, const std::vector<std::uint32_t>& ours, std::vector<std::uint32_t>& cols,
                          RowChain& chain) {
        const auto table = tableOf(nid.withType(type));
        cols = mergedColumns(table, ours);
        if (!table) return;
        std::map<std::uint32_t, std::size_t> at;
        for (std::size_t c = 0; c < cols.size(); ++c) at.emplace(cols[c], c);
        for (std::size_t r = 0; r < table->rows.size() && r < table->rowIds.size(); ++r) {
          TableRow row{table->rowIds[r], 0, std::vector<std::optional<Bytes>>(cols.size())};
          for (const auto& v : table->rows[r].values) {
            if (v.id == kLtpRowVersion && v.asUInt32()) row.rowVersion = *v.asUInt32();
            if (auto it = at.find(tagOf(v)); it != at.end()) row.cells[it->second] = v.data;
          }
          m_rowVersion = std::max(m_rowVersion, row.rowVersion + 1);
          m_rows->append(chain, pack(row));
        }
      };
      loadRows(NidType::ContentsTable, columns(kContentsColumns), f.contentsColumns, f.contents);
      loadRows(NidType::AssocContentsTable, columns(kAssocColumns), f.assocColumns, f.associated);
    } else {
      f.contentsColumns = columns(kContentsColumns);
      f.assocColumns = columns(kAssocColumns);
    }
    // Children are walked in table order (the stack takes them reversed).
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.emplace_back(*it, nid);
    f.children = std::move(children);
    m_folders.emplace(nid, std::move(f));
  }
  // Children listed in a table whose folder could not be read are dropped.
  for (auto& [folderNid, f] : m_folders)
    std::erase_if(f.children, [&, self = folderNid](NodeId child) {
      auto it = m_folders.find(child);
      return it == m_folders.end() || it->second.parent != self;
    });

  auto fixed = [&](std::uint16_t id, NodeId fallback) {
    const auto nid = folderNidOf(*storeContext, id);
    return FolderId{nid && m_folders.count(*nid) ? *nid : fallback};
  };
  m_ipmSubtree = fixed(tags::PidTagIpmSubtreeEntryId.id, kRoot);
  m_deletedItems = fixed(tags::PidTagIpmWastebasketEntryId.id, m_ipmSubtree.nid);
  m_searchRoot = fixed(tags::PidTagFinderEntryId.id, kRoot);
}

// ----- folders --------------------------------------------------------------

PstStore::Folder& PstStore::folder(FolderId id) {
  auto it = m_folders.find(id.nid);
  if (it == m_folders.end()) throw UsageError("no such folder in this store");
  return it->second;
}
const PstStore::Folder& PstStore::folder(FolderId id) const {
  auto it = m_folders.find(id.nid);
  if (it == m_folders.end()) throw UsageError("no such folder in this store");
  return it->second;
}

FolderId PstStore::createFolder(FolderId parent, std::string_view name, std::string_view containerClass) {
  if (m_closed) throw UsageError("store is closed");
  Folder& p = folder(parent);
  if (p.searchFolder || parent == m_searchRoot) throw UsageError("folders cannot be created here");
  ensureRoom(kFolderAllowance);
  Folder f;
  f.nid = m_ndb->allocateNid(NidType::NormalFolder);
  f.parent = parent.nid;
  f.name = std::string(name);
  f.containerClass = std::string(containerClass);
  f.hierarchyColumns = columns(kHierarchyColumns);
  f.contentsColumns = columns(kContentsColumns);
  f.assocColumns = columns(kAssocColumns);
  p.children.push_back(f.nid);
  touch(p);
  const auto nid = f.nid;
  m_folders[nid] = std::move(f);
  return FolderId{nid};
}

std::optional<FolderId> PstStore::findFolder(FolderId parent, std::string_view name) const {
  for (auto child : folder(parent).children)
    if (m_folders.at(child).name == name) return FolderId{child};
  return std::nullopt;
}

std::vector<FolderId> PstStore::subfolders(FolderId parent) const {
  std::vector<FolderId> out;
  for (auto child : folder(parent).children) out.push_back(FolderId{child});
  return out;
}

std::string PstStore::folderName(FolderId id) const { return folder(id).name; }
std::string PstStore::folderClass(FolderId id) const { return folder(id).containerClass; }
FolderId PstStore::parentFolder(FolderId id) const { return FolderId{folder(id).parent}; }

void PstStore::setFolderComment(FolderId id, std::string_view comment) {
  if (m_closed) throw UsageError("store is closed");
  Folder& f = folder(id);
  if (comment.empty())
    f.extra.remove(PropKey::id(tags::PidTagComment.id));
  else
    f.extra.setString(tags::PidTagComment, std::string(comment));
  touch(f);
}

std::optional<std::string> PstStore::folderComment(FolderId id) const {
  const PropValue* v = folder(id).extra.find(tags::PidTagComment.id);
  const std::string* text = v ? v->asString() : nullptr;
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

void PstStore::deleteFolder(FolderId id) {
  if (m_closed) throw UsageError("store is closed");
  Folder& f = folder(id);
  if (id == rootFolder() || id == m_ipmSubtree || id == m_deletedItems || id == m_searchRoot || f.searchFolder)
    throw UsageError("a fixed folder cannot be removed");
  m_readView.reset();
  Folder& parent = folder(FolderId{f.parent});
  parent.children.erase(std::remove(parent.children.begin(), parent.children.end(), id.nid), parent.children.end());
  touch(parent);
  std::vector<NodeId> pending{id.nid};
  while (!pending.empty()) {
    const auto nid = pending.back();
    pending.pop_back();
    Folder& gone = m_folders.at(nid);
    for (const auto* rows : {&gone.contents, &gone.associated})
      m_rows->forEach(*rows, [&](const PackedRow& row) {
        m_ndb->removeNode(NodeId{row.rowId});
        m_pendingRowBytes -= std::min<std::uint64_t>(m_pendingRowBytes, row.cells.size() + 4);
      });
    // The folder's own nodes (written only when it came with the store).
    for (auto type :
         {NidType::NormalFolder, NidType::HierarchyTable, NidType::ContentsTable, NidType::AssocContentsTable})
      m_ndb->removeNode(nid.withType(type));
    pending.insert(pending.end(), gone.children.begin(), gone.children.end());
    m_folders.erase(nid);
  }
}
std::size_t PstStore::messageCount(FolderId id) const { return folder(id).contents.size(); }

std::optional<NodeId> PstStore::nodeFromEntryId(ByteView bytes) const {
  const auto id = bytes.size() == store::kEntryIdSize ? store::decodeEntryId(bytes) : std::nullopt;
  if (!id || id->recordKey != m_uid) return std::nullopt;
  return id->nid;
}

std::optional<FolderId> PstStore::folderFromEntryId(ByteView id) const {
  const auto nid = nodeFromEntryId(id);
  if (!nid || !m_folders.count(*nid)) return std::nullopt;
  return FolderId{*nid};
}

std::optional<MessageId> PstStore::messageFromEntryId(ByteView id) const {
  const auto found = nodeFromEntryId(id);
  if (!found) return std::nullopt;
  const NodeId nid = *found;
  if (!store::disk::isMessage(nid.type())) return std::nullopt;
  // A message is a node whose parent is one of the store's folders.
  const auto node = m_ndb->findNode(nid);
  if (!node || !m_folders.count(node->parentNid)) return std::nullopt;
  return MessageId{nid};
}

std::optional<MessageData> PstStore::readMessage(MessageId id) {
  if (m_path.empty() || m_closed) return std::nullopt;
  const auto node = m_ndb->findNode(id.nid);
  if (!node || !m_folders.count(node->parentNid)) return std::nullopt;
  if (!m_readView) m_readView = m_ndb->snapshot();
  const store::StoreIndex* index = m_readView.get();
  std::error_code ec;
  const auto file = store::StoreFile::open(m_path, ec);
  if (!file) throw PstError("cannot read " + m_path.string() + ": " + ec.message(), {ec.value(), m_path, {}, {}, {}});
  const store::NodeReader nodes(*file, *index);
  const auto names =
      store::NamedPropertyMap::fromStreams(m_names.guidStream(), m_names.entryStream(), m_names.stringStream());
  const store::HeapReader heaps(nodes, &names);
  const auto* record = index->nodeTree().find(id.nid);
  if (!record) return std::nullopt;
  store::TextPolicy text;
  text.legacyCodePage = m_options.codePage;
  return readStoredMessage(heaps, *record, text);
}

// ----- messages -------------------------------------------------------------

namespace {

// The recipient table of `message` as writeMessage builds it, but for the
// row versions (left 0); nullopt when it cannot be built away from the
// store: a recipient with a named property (the store numbers them), a value
// or rows too large for the table's heap (they go to subnodes).
std::optional<MessageAhead::Table> recipientTableOf(const MessageData& message, const TextEncoding& text,
                                                    std::size_t pageCapacity) {
  for (const auto& r : message.recipients)
    for (const auto& p : r.properties())
      if (p.key.isNamed()) return std::nullopt;
  MessageAhead::Table table;
  table.of = &message;
  table.rowCount = message.recipients.size();
  std::vector<std::uint32_t> cols;
  for (const auto tag : kRecipientColumns) cols.push_back(columnTagOf(tag, text));
  std::vector<TableRow> rows;
  rows.reserve(table.rowCount);
  std::vector<std::vector<StoredProperty>> props(table.rowCount);
  for (std::size_t i = 0; i < table.rowCount; ++i) {
    for (const auto& p : message.recipients[i].properties())
      props[i].push_back(storedAs(std::get<std::uint16_t>(p.key.key), p.value, text));
    table.valueBytes += addRecipientColumns(props[i], i, cols);
  }
  for (std::size_t i = 0; i < table.rowCount; ++i)
    rows.push_back(rowOf(cols, props[i], static_cast<std::uint32_t>(i), 0));
  TableOptions options;
  options.pageCapacity = pageCapacity;
  options.wideRowIndex = true;
  SubnodeList none;
  try {
    table.data = buildTableContext(cols, rows, none, options, table.rows);
  } catch (const std::logic_error&) {
    return std::nullopt;  // a subnode was asked for, or the store refuses the table too
  }
  if (table.rowCount && !table.rows) return std::nullopt;
  return table;
}

// The bags in the order writeMessage converts them: recipients, then each
// attachment (with its embedded message), then the message itself.  With a
// page capacity, the recipient tables are built too (their bags then need
// no converting).
void prepareBags(const MessageData& message, const TextEncoding& text, std::size_t pageCapacity, MessageAhead& out) {
  auto bag = [&](const PropertyBag& properties) {
    MessageAhead::Bag b;
    b.of = &properties;
    // Room too for the few the store adds as it writes (flags, size, times
    // ...), so that the vector need not move on the main thread.
    constexpr std::size_t kAddedByTheStore = 8;
    b.props.reserve(properties.size() + kAddedByTheStore);
    for (const auto& p : properties.properties()) {
      const auto* name = std::get_if<NamedProperty>(&p.key.key);
      if (name) b.named.emplace_back(b.props.size(), name);
      b.props.push_back(storedAs(name ? 0 : std::get<std::uint16_t>(p.key.key), p.value, text));
    }
    out.bags.push_back(std::move(b));
  };
  std::optional<MessageAhead::Table> table;
  if (pageCapacity) table = recipientTableOf(message, text, pageCapacity);
  if (table)
    out.recipientTables.push_back(std::move(*table));
  else
    for (const auto& r : message.recipients) bag(r);
  for (const auto& a : message.attachments) {
    bag(a.properties);
    if (a.embedded) prepareBags(*a.embedded, text, pageCapacity, out);
  }
  bag(message.properties);
}

}  // namespace

MessageAhead prepareMessage(const MessageData& message, const store::Layout* layout) {
  MessageAhead out;
  if (layout && layout->wide()) out.pageCapacity = blockCapacity(*layout);
  prepareBags(message, TextEncoding(true, 1252), out.pageCapacity, out);
  return out;
}

MessageAhead::Table* PstStore::recipientTableAhead(const MessageData& message) {
  if (!m_ahead || m_ahead->pageCapacity != pageCapacity()) return nullptr;
  for (auto& t : m_ahead->recipientTables)
    if (t.of == &message) {
      t.of = nullptr;  // taken
      return &t;
    }
  return nullptr;
}

MessageId PstStore::addMessage(FolderId folderId, const MessageData& message, bool associated, MessageAhead* ahead) {
  if (m_closed) throw UsageError("store is closed");
  Folder& f = folder(folderId);
  if (f.searchFolder || folderId == m_searchRoot || folderId == rootFolder())
    throw UsageError("messages cannot be stored in this folder");
  // An ANSI store numbers table rows in 16 bits ([MS-PST] 2.3.4.3 TCROWID):
  // one row more than that would corrupt the folder's row index.
  if (!layout().wide() && (associated ? f.associated : f.contents).size() >= kAnsiFolderRows)
    throw StoreFullError("a folder of an ANSI store holds at most " + std::to_string(kAnsiFolderRows) + " items");
  if (sizeLimit()) ensureRoom(estimatedBytes(message));
  m_readView.reset();
  const NodeId nid = m_ndb->allocateNid(associated ? NidType::AssocMessage : NidType::NormalMessage);
  const auto& cols = associated ? f.assocColumns : f.contentsColumns;
  struct Taking {
    MessageAhead*& at;
    ~Taking() { at = nullptr; }
  } taking{m_ahead};
  if (unicode()) m_ahead = ahead;
  PackedRow& row = m_contentsRow;  // its buffer kept from message to message
  const Written w = writeMessage(message, nid, &cols, &row);
  m_ndb->putNode(nid, w.dataBid, w.subnodeBid, folderId.nid);
  std::uint32_t flags = 0;
  if (auto v = message.properties.find(tags::PidTagMessageFlags.id); v && v->asInteger())
    flags = static_cast<std::uint32_t>(*v->asInteger());
  m_pendingRowBytes += tableBytesOf(row.cells);
  m_rows->append(associated ? f.associated : f.contents, row);
  if (!associated && !(flags & kMsgFlagRead)) ++f.unread;
  touch(f);
  return MessageId{nid};
}

PstStore::Written PstStore::writeMessage(const MessageData& message, NodeId nid,
                                         const std::vector<std::uint32_t>* rowColumns, PackedRow* row) {
  SubnodeList subs(*m_ndb);
  std::uint64_t size = 0;

  // Recipient table: the template's columns and every column a row uses.
  if (MessageAhead::Table* ahead = recipientTableAhead(message)) {
    // Built ahead but for the row versions, which count the store's rows.
    for (std::size_t r = 0; r < ahead->rowCount; ++r)
      storeLe32(ahead->data.data() + ahead->rows->offset + r * ahead->rows->rowSize + 4, m_rowVersion++);
    size += ahead->valueBytes;
    subs.add(SubnodeRef{ids::kRecipientTableNid, m_ndb->writeData(ahead->data), {}});
  } else {
    std::vector<std::vector<StoredProperty>> rows;
    auto cols = columns(kRecipientColumns);
    for (std::size_t i = 0; i < message.recipients.size(); ++i) {
      auto props = storedProperties(message.recipients[i]);
      size += addRecipientColumns(props, i, cols);
      rows.push_back(std::move(props));
    }
    std::vector<TableRow> tableRows;
    for (std::size_t i = 0; i < rows.size(); ++i)
      tableRows.push_back(rowFor(cols, rows[i], static_cast<std::uint32_t>(i)));
    SubnodeList tableSubs(*m_ndb);
    const Bytes tc = buildTable(cols, tableRows, tableSubs);
    subs.add(SubnodeRef{ids::kRecipientTableNid, m_ndb->writeData(tc), tableSubs.write()});
  }

  // Attachments and their table.
  bool attached = false;
  if (!message.attachments.empty()) {
    const auto cols = columns(kAttachmentColumns);
    std::vector<TableRow> tableRows;
    for (const auto& attachment : message.attachments) {
      std::vector<StoredProperty> rowProps;
      const auto attachNid = subs.newNid(NidType::Attachment);
      const auto w = writeAttachment(attachment, static_cast<std::uint32_t>(tableRows.size()), rowProps);
      if (!w) continue;  // its data turned out damaged: left out
      subs.add(SubnodeRef{attachNid, w->dataBid, w->subnodeBid});
      size += w->size;
      tableRows.push_back(rowFor(cols, rowProps, nid32(attachNid)));
    }
    attached = !tableRows.empty();
    if (attached) {
      SubnodeList tableSubs(*m_ndb);
      const Bytes tc = buildTable(cols, tableRows, tableSubs);
      subs.add(SubnodeRef{ids::kAttachmentTableNid, m_ndb->writeData(tc), tableSubs.write()});
    }
  }

  // The message's own properties, with the ones the store computes.
  auto props = storedProperties(message.properties);
  auto has = [&](std::uint16_t id) {
    return std::any_of(props.begin(), props.end(), [&](auto& p) { return p.id == id; });
  };
  std::uint32_t flags = 0;
  if (auto v = message.properties.find(tags::PidTagMessageFlags.id); v && v->asInteger())
    flags = static_cast<std::uint32_t>(*v->asInteger());
  if (attached) flags |= kMsgFlagHasAttach;
  std::erase_if(props,
                [](auto& p) { return p.id == tags::PidTagMessageFlags.id || p.id == tags::PidTagMessageSize.id; });
  props.push_back(storedValue(tags::PidTagMessageFlags, le32(flags)));
  if (!has(tags::PidTagMessageClass.id))
    props.push_back(storedProperty(PropKey::id(tags::PidTagMessageClass.id), PropValue::string("IPM.Note")));
  if (!has(tags::PidTagMessageStatus.id)) props.push_back(storedValue(tags::PidTagMessageStatus, le32(0)));
  if (!has(tags::PidTagCreationTime.id)) props.push_back(storedValue(tags::PidTagCreationTime, le64(m_now.ticks)));
  if (!has(tags::PidTagLastModificationTime.id))
    props.push_back(storedValue(tags::PidTagLastModificationTime, le64(m_now.ticks)));
  if (!has(tags::PidTagSearchKey.id)) {
    Bytes key(m_uid.bytes.begin(), m_uid.bytes.end());
    storeLe32(key.data() + 12, nid32(nid));
    props.push_back(storedValue(tags::PidTagSearchKey, key));
  }
  // 8-bit texts are in the store's code page: readers learn it from the message.
  if (!unicode() && !has(tags::PidTagMessageCodepage.id))
    props.push_back(storedValue(tags::PidTagMessageCodepage, le32(m_options.codePage)));
  for (const auto& p : props) size += dataSize(p) + 8;
  props.push_back(storedValue(tags::PidTagMessageSize,
                              le32(static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0x7FFFFFFF)))));
  if (rowColumns && row) packedRowFor(*rowColumns, props, nid32(nid), *row);

  const Bytes pc = buildPropertyContext(std::move(props), subs, pageCapacity());
  Written w;
  w.dataBid = m_ndb->writeData(pc);
  w.subnodeBid = subs.write();
  w.size = size;
  return w;
}

std::optional<PstStore::Written> PstStore::writeAttachment(const AttachmentData& attachment, std::uint32_t attachNumber,
                                                           std::vector<StoredProperty>& rowProps) {
  SubnodeList subs(*m_ndb);
  auto props = storedProperties(attachment.properties);
  auto has = [&](std::uint16_t id) {
    return std::any_of(props.begin(), props.end(), [&](auto& p) { return p.id == id; });
  };
  std::uint64_t size = 0;
  std::int32_t method = attachment.embedded ? tags::kAttachEmbeddedMessage : tags::kAttachByValue;
  if (auto v = attachment.properties.find(tags::PidTagAttachMethod.id); v && v->asInteger() && !attachment.embedded)
    method = static_cast<std::int32_t>(*v->asInteger());
  std::erase_if(props, [](auto& p) {
    return p.id == tags::PidTagAttachMethod.id || p.id == tags::PidTagAttachSize.id ||
           p.id == tags::PidTagAttachDataBinary.id;
  });
  props.push_back(storedValue(tags::PidTagAttachMethod, le32(static_cast<std::uint32_t>(method))));
  if (!has(tags::PidTagAttachNumber.id)) props.push_back(storedValue(tags::PidTagAttachNumber, le32(attachNumber)));
  if (!has(tags::PidTagRenderingPosition.id))
    props.push_back(storedValue(tags::PidTagRenderingPosition, le32(0xFFFFFFFF)));
  if (!has(tags::PidTagCreationTime.id)) props.push_back(storedValue(tags::PidTagCreationTime, le64(m_now.ticks)));
  if (!has(tags::PidTagLastModificationTime.id))
    props.push_back(storedValue(tags::PidTagLastModificationTime, le64(m_now.ticks)));

  if (attachment.embedded) {
    // The embedded message is a subnode of the attachment; PidTagAttachDataObject
    // holds its node id and size.
    const auto nid = subs.newNid(NidType::NormalMessage);
    const Written w = writeMessage(*attachment.embedded, nid);
    subs.add(SubnodeRef{nid, w.dataBid, w.subnodeBid});
    Bytes object;
    appendLe32(object, nid32(nid));
    appendLe32(object, static_cast<std::uint32_t>(std::min<std::uint64_t>(w.size, 0x7FFFFFFF)));
    props.push_back(storedValue(tags::PidTagAttachDataObject, object));
    size += w.size;
  } else if (attachment.source) {
    // Data read from its source as it is written.  Where it goes (a subnode,
    // or a value of the attachment's own heap when small) depends on its
    // size, known for sure once read: the first bytes are held until that is
    // clear.
    const bool ole = method == tags::kAttachOle;
    const ByteSource& source = *attachment.source;
    Bytes head;
    std::optional<DataStream> stream;
    // Blocks stored as this store would store them are copied (see
    // block_copy.h).  What a copy could not take is read decoded below, past
    // the bytes it took.
    const std::uint64_t above = ole ? 0 : kMaxHeapItem;
    std::uint64_t copiedBytes = 0;
    bool copiedWhole = false;
    if (mayCopyStored(*m_ndb, source, above)) {
      stream.emplace(*m_ndb);
      const StoredCopy copy = copyStoredBlocks(source, *stream, above);
      copiedWhole = copy == StoredCopy::Whole;
      if (copy == StoredCopy::Partial) copiedBytes = stream->size();
      if (copy == StoredCopy::None) stream.reset();
    }
    const bool complete = copiedWhole || source.readChunks([&](ByteView piece) {
      if (copiedBytes) {
        const std::size_t skip = static_cast<std::size_t>(std::min<std::uint64_t>(copiedBytes, piece.size()));
        copiedBytes -= skip;
        piece = piece.subspan(skip);
        if (piece.empty()) return true;
      }
      if (!stream) {
        head.insert(head.end(), piece.begin(), piece.end());
        if (head.size() <= above) return true;
        stream.emplace(*m_ndb);
        piece = head;
      }
      stream->append(piece);
      return true;
    });
    // Damaged (the source noted it on its item): left out of the message,
    // with the blocks written for it given back.
    if (!complete) return std::nullopt;
    if (stream) {
      const std::uint64_t bytes = stream->size();
      const NodeId nid = subs.newNid(NidType::Ltp);
      subs.add(SubnodeRef{nid, stream->finish(), {}});
      if (ole) {
        Bytes object;
        appendLe32(object, nid32(nid));
        appendLe32(object, static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 0x7FFFFFFF)));
        props.push_back(storedValue(tags::PidTagAttachDataObject, object));
      } else {
        props.push_back(storedSubnode(tags::PidTagAttachDataBinary, nid));
      }
      size += bytes;
    } else if (method == tags::kAttachByValue || !head.empty()) {
      props.push_back(storedValue(tags::PidTagAttachDataBinary, std::move(head)));
    }
  } else if (method == tags::kAttachOle && !attachment.data.empty()) {
    // An OLE object's storage is a subnode of the attachment too, named by
    // PidTagAttachDataObject.
    const auto nid = subs.addData(NidType::Ltp, attachment.data);
    Bytes object;
    appendLe32(object, nid32(nid));
    appendLe32(object, static_cast<std::uint32_t>(std::min<std::size_t>(attachment.data.size(), 0x7FFFFFFF)));
    props.push_back(storedValue(tags::PidTagAttachDataObject, object));
    size += attachment.data.size();
  } else if (attachment.data.size() > kMaxHeapItem) {
    // Large data goes straight from the caller's buffer to its subnode.
    StoredProperty data = storedSubnode(tags::PidTagAttachDataBinary, subs.addData(NidType::Ltp, attachment.data));
    props.push_back(std::move(data));
    size += attachment.data.size();
  } else if (method == tags::kAttachByValue || !attachment.data.empty()) {
    props.push_back(storedValue(tags::PidTagAttachDataBinary, attachment.data));
  }
  for (const auto& p : props) size += dataSize(p) + 8;
  const auto attachSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0x7FFFFFFF));
  props.push_back(storedValue(tags::PidTagAttachSize, le32(attachSize)));
  rowProps = props;

  const Bytes pc = buildPropertyContext(std::move(props), subs, pageCapacity());
  Written w;
  w.dataBid = m_ndb->writeData(pc);
  w.subnodeBid = subs.write();
  w.size = size;
  return w;
}

// ----- close ----------------------------------------------------------------

void PstStore::writeFolder(const Folder& f) {
  // What a folder's own properties and its row in its parent's hierarchy
  // table start with: its name, counts, whether it has subfolders, its class.
  const auto summaryOf = [this](const Folder& x) {
    std::vector<StoredProperty> props{
        storedProperty(PropKey::id(tags::PidTagDisplayName.id), PropValue::string(x.name)),
        storedValue(tags::PidTagContentCount, le32(static_cast<std::uint32_t>(x.contents.size()))),
        storedValue(tags::PidTagContentUnreadCount, le32(x.unread)),
        storedValue(tags::PidTagSubfolders, Bytes{static_cast<std::uint8_t>(x.children.empty() ? 0 : 1)}),
    };
    if (!x.containerClass.empty())
      props.push_back(storedProperty(PropKey::id(tags::PidTagContainerClass.id), PropValue::string(x.containerClass)));
    return props;
  };

  // Hierarchy table rows: one per child folder.
  std::vector<TableRow> children;
  const auto& hierarchyCols = f.hierarchyColumns;
  for (auto childNid : f.children) {
    const Folder& c = m_folders.at(childNid);
    std::vector<StoredProperty> props = summaryOf(c);
    if (!c.searchFolder && c.parent != ids::kRootFolderNid && !c.existing) {
      props.push_back(storedValue(tags::PidTagPstHiddenCount, le32(0)));
      props.push_back(storedValue(tags::PidTagPstHiddenUnread, le32(0)));
    }
    // A folder that came with the store shows its other stored values too.
    for (const auto& p : c.stored)
      if (std::none_of(props.begin(), props.end(), [&](const StoredProperty& q) { return q.id == p.id; }))
        props.push_back(p);
    children.push_back(rowFor(hierarchyCols, props, nid32(childNid)));
  }

  // The folder's PC.
  std::vector<StoredProperty> props = summaryOf(f);
  if (!f.associated.empty())
    props.push_back(
        storedValue(tags::PidTagAssociatedContentCount, le32(static_cast<std::uint32_t>(f.associated.size()))));
  if (!f.existing && !f.searchFolder && f.parent != ids::kRootFolderNid && f.nid != ids::kRootFolderNid) {
    props.push_back(storedValue(tags::PidTagPstHiddenCount, le32(0)));
    props.push_back(storedValue(tags::PidTagPstHiddenUnread, le32(0)));
  }
  if (!f.existing && f.nid == m_ipmSubtree.nid) {
    props.push_back(storedValue(tags::PidTagPstHiddenCount, le32(0)));
    props.push_back(storedValue(tags::PidTagPstHiddenUnread, le32(0)));
  }
  // Stored values of an opened store's folder go first: the computed ones
  // above replace them (the last of one id is kept).
  if (!f.stored.empty()) {
    std::vector<StoredProperty> all = f.stored;
    if (f.associated.empty())
      std::erase_if(all, [](const StoredProperty& p) { return p.id == tags::PidTagAssociatedContentCount.id; });
    all.insert(all.end(), std::make_move_iterator(props.begin()), std::make_move_iterator(props.end()));
    props = std::move(all);
  }
  for (auto& p : storedProperties(f.extra)) props.push_back(std::move(p));
  putPropertyNode(f.nid, std::move(props), f.parent);

  if (f.searchFolder) return;  // its contents table and queues are fixed nodes
  putTableNode(f.nid.withType(NidType::HierarchyTable), hierarchyCols, children);
  putFolderTable(f.nid.withType(NidType::ContentsTable), f.contentsColumns, f.contents);
  putFolderTable(f.nid.withType(NidType::AssocContentsTable), f.assocColumns, f.associated);
}

std::uint64_t PstStore::committedSize() const {
  if (m_closed) return m_ndb->committedSize();
  // Each folder to write still owes four nodes; rows were counted as they
  // were added.
  return m_ndb->committedSize() + dirtyFolders() * kFolderAllowance + m_pendingRowBytes * 2 +
         layout().blockSpan(m_names.size() * 16 + 512);
}

std::uint64_t PstStore::committedSizeWith(std::uint64_t bytes) const {
  if (m_closed) return m_ndb->committedSize();
  // What close() still writes (the folders' nodes and rows, the name map)
  // goes through the same placement as the new bytes.
  const std::size_t folders = dirtyFolders();
  const std::uint64_t owed = folders * kFolderAllowance + m_pendingRowBytes * 2 + m_names.size() * 16 + 512;
  return m_ndb->committedSizeWith(owed + bytes, folders * 4 + 8);
}

std::uint64_t PstStore::sizeLimit() const {
  return m_options.ndb.fileSizeLimit ? m_options.ndb.fileSizeLimit : layout().wide() ? 0 : kAnsiFileLimit;
}

void PstStore::ensureRoom(std::uint64_t bytes) const {
  // Refuse before writing anything, keeping room for what close() writes.
  const std::uint64_t limit = sizeLimit();
  if (limit && committedSize() + bytes > limit)
    throw StoreFullError("the store would grow past its limit of " + std::to_string(limit) + " bytes");
}

void PstStore::close() {
  if (m_closed) return;
  try {
    for (const auto& [nid, f] : m_folders)
      if (f.dirty) writeFolder(f);
    if (!m_opened || m_names.size() != m_namesLoaded) putPropertyNode(ids::kNameToIdMapNid, m_names.properties(), {});
    m_ndb->close();
  } catch (...) {
    // An opened store goes back to what it was at once (a failed close of
    // the node database has done so already).
    if (m_opened) m_ndb->abandon();
    throw;
  }
  m_closed = true;
}

void PstStore::abandon() {
  if (m_closed) return;
  m_ndb->abandon();
  m_closed = true;
}

bool PstStore::addedToFile() const { return m_ndb->committed(); }

}  // namespace qm::mailstore::pst
