// [MS-OXMSG] writer: the property streams and storages are laid out in memory
// first (MsgStorage), then written as a compound file with libgsf's OLE2
// writer.
#include "mailstore/msg/msg_writer.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/crc.h"
#include "mailstore/mail_store_error.h"
#include "mailstore/msg/cfb_directory.h"
#include "mailstore/msg/msg_tags.h"
#include "mailstore/prop_tags.h"
#include "mailstore/pst/text_encoding.h"
#include "store/ltp/named_map.h"

namespace qm::mailstore {

namespace {

// Entry flags: PROPATTR_READABLE | PROPATTR_WRITABLE.
constexpr std::uint32_t kPropAttrReadWrite = 0x6;
// Named property ids run from 0x8000 to 0xFFFE.
constexpr std::size_t kMaxNamedProperties = 0x7FFF;
// Embedded messages deeper than this are not written (the attachment keeps its
// properties); real mail nests a handful of levels.
constexpr int kMaxEmbeddingDepth = 64;

// CLSID_MailMessage {00020D0B-0000-0000-C000-000000000046}, file byte order.
constexpr std::uint8_t kMessageClsid[16] = {0x0B, 0x0D, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                            0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// A stream's bytes: its own, borrowed from the message being written
// (attachment data and binary values are not copied), or read from an
// attachment's source piece by piece while the file is written.
struct MsgStream {
  std::string name;
  Bytes owned;
  ByteView borrowed{};
  const ByteSource* source = nullptr;
  std::uint64_t sourceSize = 0;  // what the property stream declares

  MsgStream(std::string n, Bytes b) : name(std::move(n)), owned(std::move(b)) {}
  // Keeps a view into *b, so the message being written must outlive the compound-file write.
  MsgStream(std::string n, const Bytes* b) : name(std::move(n)), borrowed(*b) {}
  MsgStream(std::string n, const ByteSource* s, std::uint64_t size) : name(std::move(n)), source(s), sourceSize(size) {}
  // The owned bytes are used when they are non-empty, otherwise the borrowed view. A stream built
  // from an empty Bytes therefore writes nothing.
  ByteView bytes() const { return owned.empty() ? borrowed : ByteView(owned); }
};

// The number of bytes a source gives, read through when it only declares a
// guide.  Throws when the source turns out damaged.
std::uint64_t sourceSize(const ByteSource& source) {
  // A source with an inexact size is read once here only to count its bytes, and read again when
  // its stream is written.
  if (source.sizeExact()) return source.size();
  std::uint64_t size = 0;
  if (!source.readChunks([&](ByteView piece) {
        size += piece.size();
        return true;
      }))
    throw MailStoreError("the data of an attachment cannot be read");
  return size;
}

// One storage of the file: its streams and sub-storages.
struct MsgStorage {
  std::string name;
  std::vector<MsgStream> streams;
  std::vector<MsgStorage> children;
};

// Names a property stream by its tag as eight upper-case hex digits: the id in the high half and
// the type in the low half.
std::string streamName(std::uint32_t tag) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "__substg1.0_%08X", tag);
  return buf;
}

// Appends the index as eight hex digits. It names recipient and attachment storages and
// multi-value element streams; index 10 gives "0000000A" after the prefix.
std::string indexedName(const char* prefix, std::size_t index) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%08X", prefix, static_cast<unsigned>(index));
  return buf;
}

// The named-property mapping of one file ([MS-OXMSG] 2.2.3): ids from 0x8000
// in order of first use, shared by the message, its recipients, attachments
// and embedded messages.
class NameMap {
 public:
  // The same set and identifier always get the same id. A new one takes the next id from 0x8000,
  // so the 0x7FFF-th distinct name gets 0xFFFE and one more throws.
  std::uint16_t idFor(const NamedProperty& np) {
    const std::string key = keyOf(np);
    if (auto it = m_ids.find(key); it != m_ids.end()) return it->second;
    if (m_names.size() >= kMaxNamedProperties) throw PropertyError(0, "more named properties than a .msg file can map");
    const auto id = static_cast<std::uint16_t>(0x8000 + m_names.size());
    m_names.push_back(np);
    m_ids.emplace(key, id);
    return id;
  }

  MsgStorage storage() const;

 private:
  // Joins the set's raw bytes with a marker letter, "N" with the number or "S" with the name, so
  // that a numeric name and a string name in the same set get different keys.
  static std::string keyOf(const NamedProperty& np) {
    std::string key(reinterpret_cast<const char*>(np.set.bytes.data()), np.set.bytes.size());
    if (np.lid) return key + 'N' + std::to_string(*np.lid);
    return key + 'S' + np.name;
  }

  std::vector<NamedProperty> m_names;
  std::unordered_map<std::string, std::uint16_t> m_ids;
};

// Writes the GUID, entry and string streams plus one stream per non-empty hash bucket. Names are
// written in the order they were first used, so entry i describes id 0x8000 + i.
MsgStorage NameMap::storage() const {
  MsgStorage s{"__nameid_version1.0", {}, {}};
  Bytes guids, entries, strings;
  std::vector<Guid> guidList;
  std::vector<Bytes> buckets(0x1F);
  for (std::size_t i = 0; i < m_names.size(); ++i) {
    const NamedProperty& np = m_names[i];
    store::NameIdRecord rec;
    rec.propIndex = static_cast<std::uint16_t>(i);
    // The two well-known sets use reserved GUID indexes. Any other set is stored once in the GUID
    // stream and referenced by its position, counted from kNameIdFirstStreamGuid.
    if (np.set == psets::mapi()) {
      rec.guidIndex = store::kNameIdGuidMapi;
    } else if (np.set == psets::publicStrings()) {
      rec.guidIndex = store::kNameIdGuidPublicStrings;
    } else {
      std::size_t k = 0;
      while (k < guidList.size() && guidList[k] != np.set) ++k;
      if (k == guidList.size()) {
        guidList.push_back(np.set);
        store::appendGuid(np.set, guids);
      }
      rec.guidIndex = static_cast<std::uint16_t>(store::kNameIdFirstStreamGuid + k);
    }
    rec.isString = !np.lid;
    std::uint32_t hashKey;
    // A string name is stored as UTF-16LE in the string stream, and the entry's property id is the
    // value appendNameIdString returns for it.
    if (rec.isString) {
      const Bytes name = pst::utf8ToUtf16le(np.name);
      rec.propertyId = store::appendNameIdString(name, strings);
      // The CRC-32 of [MS-OXMSG] 2.2.3.1.2 starts at 0 and is not inverted.
      hashKey = computeCrc(name);
    } else {
      rec.propertyId = *np.lid;
      hashKey = *np.lid;
    }
    store::appendNameId(rec, entries);
    // The bucket copy carries the hash in place of the property id. It goes to bucket (hash XOR
    // guid field) mod 0x1F.
    store::NameIdRecord hashed = rec;
    hashed.propertyId = hashKey;
    store::appendNameId(hashed, buckets[(hashKey ^ rec.guidField()) % 0x1F]);
  }
  // The streams are named by the tags the name-to-id map of a PST gives the
  // same data ([MS-OXMSG] 2.2.3.1).
  s.streams.push_back({streamName(tags::PidTagNameidStreamGuid.value()), std::move(guids)});
  s.streams.push_back({streamName(tags::PidTagNameidStreamEntry.value()), std::move(entries)});
  s.streams.push_back({streamName(tags::PidTagNameidStreamString.value()), std::move(strings)});
  for (std::uint32_t b = 0; b < buckets.size(); ++b)
    if (!buckets[b].empty()) {
      // Bucket b is written to the stream whose tag has the id "bucket base plus b" and the type
      // Binary.
      const PropTag bucket{static_cast<std::uint16_t>(tags::PidTagNameidBucketBase.id + b), PropType::Binary};
      s.streams.push_back({streamName(bucket.value()), std::move(buckets[b])});
    }
  return s;
}

// Which kind of object a property stream belongs to; it decides the header
// of `__properties_version1.0` ([MS-OXMSG] 2.4.1).
enum class ObjectKind { TopMessage, EmbeddedMessage, Recipient, Attachment };

// Builds the in-memory storage tree of one message. Every string is encoded in the single string
// type the chosen format selects. One NameMap collects the named properties of every object in the
// tree.
class MsgBuilder {
 public:
  MsgBuilder(const MsgOptions& options, std::uint32_t codePage)
      : m_unicode(options.format == MsgFormat::Unicode), m_text(options.format == MsgFormat::Unicode, codePage) {}

  // The name-id storage is added after the whole message because ids are assigned while the
  // properties are being added.
  MsgStorage buildTop(const MessageData& message) {
    MsgStorage root{"Root Entry", {}, {}};
    addMessage(root, message, ObjectKind::TopMessage, 0);
    root.children.push_back(m_names.storage());
    return root;
  }

 private:
  // Bytes of one property stream under construction.
  struct PropStream {
    Bytes bytes;
    // Writes one 16-byte entry: the tag, the flags, then the 8 value bytes the caller passes.
    void entry(std::uint32_t tag, const Bytes& value8) {
      appendLe32(bytes, tag);
      appendLe32(bytes, kPropAttrReadWrite);
      bytes.insert(bytes.end(), value8.begin(), value8.end());
    }
    void fixed(std::uint32_t tag, std::uint64_t value) {
      Bytes v;
      appendLe64(v, value);
      entry(tag, v);
    }
    // A variable-size value keeps only its size in the entry. Its bytes go in a separate stream
    // named by the tag.
    void sized(std::uint32_t tag, std::uint32_t size) {
      Bytes v;
      appendLe32(v, size);
      appendLe32(v, 0);
      entry(tag, v);
    }
  };

  void addMessage(MsgStorage& storage, const MessageData& message, ObjectKind kind, int depth) {
    PropStream ps;
    // Every property stream starts with 8 reserved bytes. Message streams add next-id and count
    // fields, and the top message pads its header to 32 bytes.
    ps.bytes.assign(8, 0);
    if (kind == ObjectKind::TopMessage || kind == ObjectKind::EmbeddedMessage) {
      const auto recipients = static_cast<std::uint32_t>(message.recipients.size());
      const auto attachments = static_cast<std::uint32_t>(message.attachments.size());
      // The next ids equal the counts because recipients and attachments are numbered 0 to count-1
      // below.
      appendLe32(ps.bytes, recipients);   // next recipient id
      appendLe32(ps.bytes, attachments);  // next attachment id
      appendLe32(ps.bytes, recipients);
      appendLe32(ps.bytes, attachments);
      if (kind == ObjectKind::TopMessage) ps.bytes.resize(32, 0);
    }
    // The file decides the Unicode flag and, in an ANSI file, the code page.
    addProperties(storage, ps, message.properties, [this](std::uint16_t id) {
      return id != tags::PidTagStoreSupportMask.id && (m_unicode || id != tags::PidTagMessageCodepage.id);
    });
    std::int32_t mask = 0;
    if (auto v = message.properties.find(tags::PidTagStoreSupportMask.id))
      mask = static_cast<std::int32_t>(v->asInteger().value_or(0));
    // The Unicode bit follows the file format, whatever the source says: an input mask of
    // 0x00040001 becomes 0x00000001 in an ANSI file.
    mask = m_unicode ? (mask | tags::kStoreUnicodeOk) : (mask & ~tags::kStoreUnicodeOk);
    // An ANSI file whose mask has no other bits gets no mask entry at all.
    if (m_unicode || mask != 0) ps.fixed(tags::PidTagStoreSupportMask.value(), static_cast<std::uint32_t>(mask));
    // An ANSI file always states the code page its strings were encoded in.
    if (!m_unicode) ps.fixed(tags::PidTagMessageCodepage.value(), m_text.codePage());
    // Readers show To/Cc/Bcc from the display texts, which a store derives
    // from the recipient rows; derive them here when the message has none.
    for (const auto& [tag, type] :
         {std::pair{tags::PidTagDisplayTo, tags::kRecipientTo}, std::pair{tags::PidTagDisplayCc, tags::kRecipientCc},
          std::pair{tags::PidTagDisplayBcc, tags::kRecipientBcc}}) {
      // Only a missing display text is derived. One that is present is kept, even when empty.
      if (!message.properties.find(tag.id))
        addValue(storage, ps, tag.id, PropValue::string(displayList(message, type)));
    }

    for (std::size_t i = 0; i < message.recipients.size(); ++i) {
      MsgStorage r{indexedName("__recip_version1.0_#", i), {}, {}};
      PropStream rs;
      rs.bytes.assign(8, 0);
      const PropertyBag& bag = message.recipients[i];
      addProperties(r, rs, bag, [](std::uint16_t) { return true; });
      // The row id defaults to the row's position among the recipients.
      if (!bag.find(tags::PidTagRowId.id)) rs.fixed(tags::PidTagRowId.value(), i);
      r.streams.push_back({"__properties_version1.0", std::move(rs.bytes)});
      storage.children.push_back(std::move(r));
    }
    for (std::size_t i = 0; i < message.attachments.size(); ++i)
      storage.children.push_back(attachmentStorage(message.attachments[i], i, depth));
    storage.streams.push_back({"__properties_version1.0", std::move(ps.bytes)});
  }

  // Joins with "; " the names of the rows whose type has its low four bits equal to `type`. Each
  // row takes its display name, else its e-mail address. A row is skipped only when neither is a
  // string.
  static std::string displayList(const MessageData& message, std::int32_t type) {
    std::string out;
    for (const PropertyBag& r : message.recipients) {
      const PropValue* t = r.find(tags::PidTagRecipientType.id);
      if (!t || (t->asInteger().value_or(0) & 0xF) != type) continue;
      const PropValue* name = r.find(tags::PidTagDisplayName.id);
      if (!name || !name->asString() || name->asString()->empty()) name = r.find(tags::PidTagEmailAddress.id);
      if (!name || !name->asString()) continue;
      if (!out.empty()) out += "; ";
      out += *name->asString();
    }
    return out;
  }

  MsgStorage attachmentStorage(const AttachmentData& att, std::size_t index, int depth) {
    MsgStorage a{indexedName("__attach_version1.0_#", index), {}, {}};
    PropStream ps;
    ps.bytes.assign(8, 0);
    const PropertyBag& bag = att.properties;
    // The data property comes from the attachment's bytes or embedded message.
    addProperties(a, ps, bag, [](std::uint16_t id) { return id != tags::PidTagAttachDataBinary.id; });
    // Below the depth limit an embedded message gets its own storage. Deeper ones keep only their
    // properties.
    const bool embed = att.embedded && depth < kMaxEmbeddingDepth;
    std::optional<std::int64_t> method;
    if (auto v = bag.find(tags::PidTagAttachMethod.id)) method = v->asInteger();
    // An attachment without an integer method gets one entry from its contents: embedded message
    // or by value.
    if (!method) {
      method = att.embedded ? tags::kAttachEmbeddedMessage : tags::kAttachByValue;
      ps.fixed(tags::PidTagAttachMethod.value(), static_cast<std::uint32_t>(*method));
    }
    if (!bag.find(tags::PidTagAttachNumber.id)) ps.fixed(tags::PidTagAttachNumber.value(), index);
    // The object entry holds the size 0xFFFFFFFF, and the sub-storage carries the embedded message
    // itself.
    if (embed) {
      MsgStorage sub{streamName(tags::PidTagAttachmentObject.value()), {}, {}};
      addMessage(sub, *att.embedded, ObjectKind::EmbeddedMessage, depth + 1);
      a.children.push_back(std::move(sub));
      ps.sized(tags::PidTagAttachmentObject.value(), 0xFFFFFFFF);
    } else if (!att.embedded && att.source) {
      const std::uint32_t tag = tags::PidTagAttachDataBinary.value();
      // The size must be known now, because the property stream holds it before any data is
      // written. writeChildren later checks that the source gives exactly this many bytes.
      const std::uint64_t size = sourceSize(*att.source);
      if (size > 0xFFFFFFFFu) throw MailStoreError("an attachment too large for a .msg file");
      ps.sized(tag, static_cast<std::uint32_t>(size));
      a.streams.push_back({streamName(tag), att.source.get(), size});
    } else if (!att.embedded && (!att.data.empty() || *method == tags::kAttachByValue)) {
      const std::uint32_t tag = tags::PidTagAttachDataBinary.value();
      ps.sized(tag, static_cast<std::uint32_t>(att.data.size()));
      a.streams.push_back({streamName(tag), &att.data});
    }
    a.streams.push_back({"__properties_version1.0", std::move(ps.bytes)});
    return a;
  }

  template <typename Keep>
  void addProperties(MsgStorage& storage, PropStream& ps, const PropertyBag& bag, Keep keep) {
    // Named properties are always kept and mapped. The filter applies only to numeric ids.
    for (const Property& p : bag.properties()) {
      std::uint16_t id;
      if (p.key.isNamed()) {
        id = m_names.idFor(std::get<NamedProperty>(p.key.key));
      } else {
        id = std::get<std::uint16_t>(p.key.key);
        if (!keep(id)) continue;
      }
      addValue(storage, ps, id, p.value);
    }
  }

  // Text is stored in the message's one string type, UTF-16 or 8-bit.
  std::uint16_t storedType(PropType t) const {
    // A String8 value in a Unicode file is stored as String and encoded as UTF-16. In an ANSI file
    // both string types become String8.
    const PropType stringType = m_unicode ? PropType::String : PropType::String8;
    if (t == PropType::String || t == PropType::String8) return store::code(stringType);
    if (t == PropType::MvString || t == PropType::MvString8) return store::code(store::multiValued(stringType));
    return store::code(t);
  }

  template <typename T, typename Put>
  static Bytes concat(const PropValue::Data& d, Put put) {
    Bytes out;
    for (const T& v : std::get<std::vector<T>>(d)) put(out, v);
    return out;
  }

  // Fixed-size types go into the entry itself. Strings, binaries, GUIDs and multi-values get a
  // stream named by the tag, and the entry holds their size.
  void addValue(MsgStorage& storage, PropStream& ps, std::uint16_t id, const PropValue& value) {
    const PropValue::Data& d = value.data();
    const std::uint16_t type = storedType(value.type());
    // The tag uses the stored type, so the stream name and the entry agree on the type.
    const std::uint32_t tag = (static_cast<std::uint32_t>(id) << 16) | type;
    auto stream = [&](Bytes bytes, std::uint32_t size) {
      ps.sized(tag, size);
      storage.streams.push_back({streamName(tag), std::move(bytes)});
    };
    switch (value.type()) {
      case PropType::Int16:
        // Goes through uint16_t so that a negative value does not fill the upper bytes: -1 is
        // written as 0xFFFF.
        ps.fixed(tag, static_cast<std::uint16_t>(std::get<std::int16_t>(d)));
        return;
      case PropType::Int32:
      case PropType::Error:
        ps.fixed(tag, static_cast<std::uint32_t>(std::get<std::int32_t>(d)));
        return;
      case PropType::Float: {
        // Narrowed from double to float. Its four bits fill the low half of the eight-byte slot.
        const float f = static_cast<float>(std::get<double>(d));
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        ps.fixed(tag, bits);
        return;
      }
      case PropType::Double:
      case PropType::AppTime: {
        std::uint64_t bits;
        const double v = std::get<double>(d);
        std::memcpy(&bits, &v, 8);
        ps.fixed(tag, bits);
        return;
      }
      case PropType::Currency:
      case PropType::Int64:
        ps.fixed(tag, static_cast<std::uint64_t>(std::get<std::int64_t>(d)));
        return;
      case PropType::Boolean:
        ps.fixed(tag, std::get<bool>(d) ? 1 : 0);
        return;
      case PropType::SysTime:
        ps.fixed(tag, std::get<FileTime>(d).ticks);
        return;
      case PropType::String:
      case PropType::String8: {
        Bytes text = m_text.encode(std::get<std::string>(d));
        // The declared size counts a terminator (2 bytes in Unicode, 1 in ANSI) that the stream
        // does not hold. "Hi" in Unicode is a 4-byte stream with size 6.
        const auto size = static_cast<std::uint32_t>(text.size() + (m_unicode ? 2 : 1));
        stream(std::move(text), size);
        return;
      }
      case PropType::Binary: {
        const Bytes& b = std::get<Bytes>(d);
        ps.sized(tag, static_cast<std::uint32_t>(b.size()));
        // Borrowed, not copied, so the property bag must outlive the write.
        storage.streams.push_back({streamName(tag), &b});
        return;
      }
      case PropType::Guid: {
        const Guid& g = std::get<Guid>(d);
        stream(Bytes(g.bytes.begin(), g.bytes.end()), 16);
        return;
      }
      case PropType::Object:
        // Objects other than the attachment's embedded message have no bytes
        // of their own in the model.
        return;
      case PropType::MvInt16: {
        Bytes b =
            concat<std::int16_t>(d, [](Bytes& o, std::int16_t v) { appendLe16(o, static_cast<std::uint16_t>(v)); });
        // Multi-valued fixed-size types are packed little-endian one after another, so three Int32
        // values make a 12-byte stream.
        stream(b, static_cast<std::uint32_t>(b.size()));
        return;
      }
      case PropType::MvInt32: {
        Bytes b =
            concat<std::int32_t>(d, [](Bytes& o, std::int32_t v) { appendLe32(o, static_cast<std::uint32_t>(v)); });
        stream(b, static_cast<std::uint32_t>(b.size()));
        return;
      }
      case PropType::MvInt64: {
        Bytes b =
            concat<std::int64_t>(d, [](Bytes& o, std::int64_t v) { appendLe64(o, static_cast<std::uint64_t>(v)); });
        stream(b, static_cast<std::uint32_t>(b.size()));
        return;
      }
      case PropType::MvDouble: {
        Bytes b = concat<double>(d, [](Bytes& o, double v) {
          std::uint64_t bits;
          std::memcpy(&bits, &v, 8);
          appendLe64(o, bits);
        });
        stream(b, static_cast<std::uint32_t>(b.size()));
        return;
      }
      case PropType::MvSysTime: {
        Bytes b = concat<FileTime>(d, [](Bytes& o, FileTime v) { appendLe64(o, v.ticks); });
        stream(b, static_cast<std::uint32_t>(b.size()));
        return;
      }
      case PropType::MvGuid: {
        Bytes b = concat<Guid>(d, [](Bytes& o, const Guid& g) { o.insert(o.end(), g.bytes.begin(), g.bytes.end()); });
        stream(b, static_cast<std::uint32_t>(b.size()));
        return;
      }
      case PropType::MvString:
      case PropType::MvString8: {
        // A length stream (each value's length with its terminator) and one
        // stream per value, terminator included ([MS-OXMSG] 2.1.4.2).
        Bytes lengths;
        const auto& values = std::get<std::vector<std::string>>(d);
        for (std::size_t i = 0; i < values.size(); ++i) {
          Bytes text = m_text.encode(values[i]);
          // Unlike a single string, each element stream includes its terminator: "ab" in Unicode
          // gives 6 bytes, and 6 is recorded in the lengths stream.
          text.resize(text.size() + (m_unicode ? 2 : 1), 0);
          appendLe32(lengths, static_cast<std::uint32_t>(text.size()));
          storage.streams.push_back({streamName(tag) + indexedName("-", i), std::move(text)});
        }
        // The lengths stream holds 4 bytes per element, and its size goes in the entry.
        stream(lengths, static_cast<std::uint32_t>(lengths.size()));
        return;
      }
      case PropType::MvBinary: {
        Bytes lengths;
        const auto& values = std::get<std::vector<Bytes>>(d);
        for (std::size_t i = 0; i < values.size(); ++i) {
          // Each binary element has an 8-byte length record: its size, then four zero bytes.
          appendLe32(lengths, static_cast<std::uint32_t>(values[i].size()));
          appendLe32(lengths, 0);
          storage.streams.push_back({streamName(tag) + indexedName("-", i), &values[i]});
        }
        stream(lengths, static_cast<std::uint32_t>(lengths.size()));
        return;
      }
      case PropType::MvFloat:
      case PropType::MvAppTime:
      case PropType::MvCurrency:
      case PropType::ServerId:
      case PropType::Restriction:
      case PropType::RuleAction:
        // No value of ours has these types (PropValue refuses them).
        return;
    }
  }

  bool m_unicode;
  pst::TextEncoding m_text;
  NameMap m_names;
};

// --- compound file through libgsf -----------------------------------------

struct GObjectUnref {
  void operator()(void* p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// A storage's streams are written before its sub-storages, recursively, and each child is closed
// before the next is opened. Any failure returns false and leaves the remaining children
// unwritten.
bool writeChildren(GsfOutfile* dir, const MsgStorage& storage) {
  for (const MsgStream& s : storage.streams) {
    GPtr<GsfOutput> out(gsf_outfile_new_child(dir, s.name.c_str(), FALSE));
    if (!out) return false;
    if (s.source) {
      // The stream's size is in the property stream already: the source
      // must give exactly that many bytes.
      std::uint64_t written = 0;
      const bool whole = s.source->readChunks([&](ByteView piece) {
        written += piece.size();
        // Returning false stops the source once it gives more than the declared size, or when a
        // write fails.
        return written <= s.sourceSize && (piece.empty() || gsf_output_write(out.get(), piece.size(), piece.data()));
      });
      // A short, long or damaged source fails the whole file, because the size already in the
      // property stream cannot change.
      if (!whole || written != s.sourceSize) {
        gsf_output_close(out.get());
        return false;
      }
    } else {
      const ByteView data = s.bytes();
      if (!data.empty() && !gsf_output_write(out.get(), data.size(), data.data())) return false;
    }
    if (!gsf_output_close(out.get())) return false;
  }
  for (const MsgStorage& c : storage.children) {
    GPtr<GsfOutput> sub(gsf_outfile_new_child(dir, c.name.c_str(), TRUE));
    if (!sub) return false;
    const bool ok = writeChildren(GSF_OUTFILE(sub.get()), c);
    // The sub-storage is closed even when writing its children failed.
    if (!gsf_output_close(sub.get()) || !ok) return false;
  }
  return true;
}

// libgsf is initialised once per process, by whichever write comes first.
std::once_flag gsfReady;

// Writes `root` as a compound file into `sink` (closed here).
void writeCompoundFile(const MsgStorage& root, GsfOutput* sink) {
  std::call_once(gsfReady, [] { gsf_init(); });
  GPtr<GsfOutfile> ole(gsf_outfile_msole_new(sink));
  if (!ole) throw MailStoreError("cannot start a compound file");
  gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole.get()), kMessageClsid);
  const bool ok = writeChildren(ole.get(), root);
  const bool closed = gsf_output_close(GSF_OUTPUT(ole.get()));
  ole.reset();
  // The sink is closed here only if closing the OLE writer has not already closed it.
  const bool sinkClosed = gsf_output_is_closed(sink) || gsf_output_close(sink);
  if (!closed || !ok || !sinkClosed) throw MailStoreError("cannot write the compound file of a message");
}

Bytes writeCompoundFile(const MsgStorage& root) {
  std::call_once(gsfReady, [] { gsf_init(); });
  GPtr<GsfOutput> memory(gsf_output_memory_new());
  writeCompoundFile(root, memory.get());
  // The bytes are copied out before the memory output is released at the end of the function.
  const auto* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory.get()));
  const auto size = static_cast<std::size_t>(gsf_output_size(memory.get()));
  Bytes file(bytes, bytes + size);
  // The result is not checked. A directory the balancer cannot follow leaves the file as libgsf
  // wrote it.
  balanceDirectoryTrees(file);
  return file;
}

// The code pages taken as they are for the strings of an ANSI file.
bool isEightBitWindowsCodePage(std::int64_t cp) {
  return cp == 874 || cp == 932 || cp == 936 || cp == 949 || cp == 950 || (cp >= 1250 && cp <= 1258);
}

}  // namespace

// Picks the ANSI code page: the message code page when it is one of the accepted ones, else a code
// page mapped from the Internet code page, else 1252.
std::uint32_t msgCodePage(const MessageData& message) {
  if (auto v = message.properties.find(tags::PidTagMessageCodepage.id)) {
    const auto cp = v->asInteger().value_or(0);
    if (isEightBitWindowsCodePage(cp)) return static_cast<std::uint32_t>(cp);
  }
  if (auto v = message.properties.find(tags::PidTagInternetCodepage.id)) {
    const auto cp = v->asInteger().value_or(0);
    if (isEightBitWindowsCodePage(cp)) return static_cast<std::uint32_t>(cp);
    // Some other Internet code pages map to one of the accepted ones. Any unlisted value falls
    // through to 1252.
    switch (cp) {
      case 50220:
      case 50221:
      case 50222:
      case 51932:
      case 20932:
        return 932;  // Japanese
      case 52936:
      case 54936:
      case 20936:
        return 936;
      case 51949:
        return 949;
      case 28591:
      case 20127:
        return 1252;
      case 28592:
        return 1250;
      case 20866:
      case 21866:
      case 28595:
        return 1251;
      case 28597:
        return 1253;
      case 28599:
        return 1254;
      default:
        break;
    }
  }
  return 1252;
}

Bytes writeMsg(const MessageData& message, const MsgOptions& options) {
  // A non-zero code page in the options overrides the one derived from the message.
  const std::uint32_t cp = options.codePage ? options.codePage : msgCodePage(message);
  MsgBuilder builder(options, cp);
  return writeCompoundFile(builder.buildTop(message));
}

void writeMsgToFile(const MessageData& message, int fd, const MsgOptions& options) {
  const std::uint32_t cp = options.codePage ? options.codePage : msgCodePage(message);
  MsgBuilder builder(options, cp);
  const MsgStorage root = builder.buildTop(message);
  std::call_once(gsfReady, [] { gsf_init(); });
  // Writes through a duplicate descriptor, so closing the FILE leaves the caller's fd open for the
  // mapping below.
  const int own = ::dup(fd);
  FILE* file = own < 0 ? nullptr : ::fdopen(own, "wb");  // fdopen does not truncate
  if (!file) {
    if (own >= 0) ::close(own);
    throw MailStoreError("cannot open the message file for writing");
  }
  // keep_open is TRUE, so libgsf leaves the FILE open and it is closed here on every path.
  GPtr<GsfOutput> sink(gsf_output_stdio_new_FILE("message", file, TRUE));
  if (!sink) {
    std::fclose(file);
    throw MailStoreError("cannot open the message file for writing");
  }
  try {
    writeCompoundFile(root, sink.get());
  } catch (...) {
    // The sink is released before the FILE is closed, on both the failure and the success path.
    sink.reset();
    std::fclose(file);
    throw;
  }
  sink.reset();
  // fclose flushes the buffered bytes, so a failure here means the file may be incomplete.
  if (std::fclose(file) != 0) throw MailStoreError("cannot write the message file");
  // The directory is relinked in place, through a mapping: only its sectors
  // are touched.
  struct stat st {};
  // The file is read back through the caller's fd, whose size is now what was written.
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) throw MailStoreError("cannot read back the message file");
  const auto size = static_cast<std::size_t>(st.st_size);
  // MAP_SHARED carries the relinked directory into the file, and msync flushes it before the
  // unmap.
  void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) throw MailStoreError("cannot map the message file");
  // A file the balancer cannot follow is left as it was written.
  balanceDirectoryTrees(std::span<std::uint8_t>(static_cast<std::uint8_t*>(map), size));
  const bool synced = ::msync(map, size, MS_SYNC) == 0;
  ::munmap(map, size);
  if (!synced) throw MailStoreError("cannot write the directory of the message file");
}

}  // namespace qm::mailstore
