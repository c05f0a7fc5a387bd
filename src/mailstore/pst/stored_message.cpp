/*
 * Turns the raw values a store reader returns into model properties and whole messages.
 * propValueOf converts one value by its type, rejecting bytes of the wrong size. propertyBagOf
 * applies it to a row, dropping what cannot be converted. readMessage reads a node's property
 * context, its recipient table and its attachment table with each attachment's own context. It
 * recurses into embedded messages with a shrinking depth budget. One code page, taken from the
 * message's context, decodes all 8-bit text inside that message, including recipients and
 * attachments.
 */
#include "mailstore/pst/stored_message.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "mailstore/prop_tags.h"
#include "store/messaging/message_reader.h"

namespace qm::mailstore::pst {

namespace {

constexpr std::uint16_t kLtpRowId = tags::PidTagLtpRowId.id;
constexpr std::uint16_t kLtpRowVersion = tags::PidTagLtpRowVer.id;

// Trailing NULs are stripped in both branches, after UTF-16 decoding for Unicode and as zero bytes
// before code-page decoding otherwise. If decodeCodePage yields nothing, the bytes are kept as
// UTF-8 after sanitizing.
std::string textOf(ByteView bytes, bool unicode, std::uint32_t codePage) {
  if (unicode) {
    std::string s = utf16leToUtf8(bytes);
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
  }
  while (!bytes.empty() && bytes.back() == 0) bytes = bytes.first(bytes.size() - 1);
  if (auto s = decodeCodePage(bytes, codePage)) return *s;
  return sanitizeUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Eight bytes are read as a double's bit pattern and four as a float widened to double; any other
// size gives 0.
double doubleOf(ByteView b) {
  double d = 0;
  if (b.size() == 8) {
    const std::uint64_t bits = loadLe64(b.data());
    std::memcpy(&d, &bits, 8);
  } else if (b.size() == 4) {
    const std::uint32_t bits = loadLe32(b.data());
    float f = 0;
    std::memcpy(&f, &bits, 4);
    d = f;
  }
  return d;
}

// Copies 16 bytes unchecked; every caller first makes sure the view is exactly 16 bytes long.
Guid guidOf(ByteView b) {
  Guid g;
  std::memcpy(g.bytes.data(), b.data(), 16);
  return g;
}

// A width of 0 accepts elements of any size. Otherwise one element of the wrong size rejects the
// whole value, just as a value that cannot be split into elements does.
template <class T, class F>
std::optional<std::vector<T>> elementsOf(const store::PropertyValue& v, std::size_t width, F convert) {
  const auto parts = store::multiValueElements(v);
  if (!parts) return std::nullopt;
  std::vector<T> out;
  out.reserve(parts->size());
  for (const auto& p : *parts) {
    if (width && p.size() != width) return std::nullopt;
    out.push_back(convert(p));
  }
  return out;
}

}  // namespace

std::optional<PropValue> propValueOf(const store::PropertyValue& v, std::uint32_t codePage) {
  const ByteView b(v.data.data(), v.data.size());
  auto fixed = [&](std::size_t n) { return b.size() == n; };
  switch (v.type) {
    case PropType::Int16:
      if (!fixed(2)) return std::nullopt;
      return PropValue(PropType::Int16, static_cast<std::int16_t>(loadLe16(b.data())));
    case PropType::Int32:
    case PropType::Error:
      if (!fixed(4)) return std::nullopt;
      return PropValue(v.type, static_cast<std::int32_t>(loadLe32(b.data())));
    case PropType::Float:
      if (!fixed(4)) return std::nullopt;
      return PropValue(PropType::Float, doubleOf(b));
    case PropType::Double:
    case PropType::AppTime:
      if (!fixed(8)) return std::nullopt;
      return PropValue(v.type, doubleOf(b));
    case PropType::Currency:
    case PropType::Int64:
      if (!fixed(8)) return std::nullopt;
      return PropValue(v.type, static_cast<std::int64_t>(loadLe64(b.data())));
    case PropType::Boolean:
      if (b.empty() || b.size() > 4) return std::nullopt;
      // Accepts one to four bytes and reads only the first two: bytes 00 01 give true and 00 00 00
      // 01 give false.
      return PropValue(PropType::Boolean, b[0] != 0 || (b.size() > 1 && b[1] != 0));
    case PropType::SysTime:
      if (!fixed(8)) return std::nullopt;
      return PropValue(PropType::SysTime, FileTime{loadLe64(b.data())});
    case PropType::Guid:
      if (!fixed(16)) return std::nullopt;
      return PropValue(PropType::Guid, guidOf(b));
    case PropType::String8:
    case PropType::String:
      // Both widths become the model's single string type; only the decoding differs.
      return PropValue(PropType::String, textOf(b, v.type == PropType::String, codePage));
    case PropType::Binary:
      return PropValue(PropType::Binary, Bytes(b.begin(), b.end()));
    case PropType::MvInt16:
      if (auto e =
              elementsOf<std::int16_t>(v, 2, [](ByteView p) { return static_cast<std::int16_t>(loadLe16(p.data())); }))
        return PropValue(PropType::MvInt16, std::move(*e));
      return std::nullopt;
    case PropType::MvInt32:
      if (auto e =
              elementsOf<std::int32_t>(v, 4, [](ByteView p) { return static_cast<std::int32_t>(loadLe32(p.data())); }))
        return PropValue(PropType::MvInt32, std::move(*e));
      return std::nullopt;
    case PropType::MvDouble:
      if (auto e = elementsOf<double>(v, 8, doubleOf)) return PropValue(PropType::MvDouble, std::move(*e));
      return std::nullopt;
    case PropType::MvInt64:
      if (auto e =
              elementsOf<std::int64_t>(v, 8, [](ByteView p) { return static_cast<std::int64_t>(loadLe64(p.data())); }))
        return PropValue(PropType::MvInt64, std::move(*e));
      return std::nullopt;
    case PropType::MvSysTime:
      if (auto e = elementsOf<FileTime>(v, 8, [](ByteView p) { return FileTime{loadLe64(p.data())}; }))
        return PropValue(PropType::MvSysTime, std::move(*e));
      return std::nullopt;
    case PropType::MvGuid:
      if (auto e = elementsOf<Guid>(v, 16, guidOf)) return PropValue(PropType::MvGuid, std::move(*e));
      return std::nullopt;
    case PropType::MvBinary:
      if (auto e = elementsOf<Bytes>(v, 0, [](ByteView p) { return Bytes(p.begin(), p.end()); }))
        return PropValue(PropType::MvBinary, std::move(*e));
      return std::nullopt;
    case PropType::MvString8:
    case PropType::MvString: {
      const bool unicode = v.type == PropType::MvString;
      if (auto e = elementsOf<std::string>(v, 0, [&](ByteView p) { return textOf(p, unicode, codePage); }))
        return PropValue(PropType::MvString, std::move(*e));
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

PropertyBag propertyBagOf(const store::PropertyRow& row, std::uint32_t codePage) {
  PropertyBag bag;
  for (const auto& v : row.values) {
    // Ids from 0x8000 up are kept only when the row carries their name, and are then stored under
    // that name, not under the id.
    if (v.id >= 0x8000 && !v.named) continue;
    auto value = propValueOf(v, codePage);
    if (!value) continue;
    if (v.named)
      bag.set(PropKey::named(*v.named), std::move(*value));
    else
      bag.set(PropKey::id(v.id), std::move(*value));
  }
  return bag;
}

namespace {

template <class Owner>
std::optional<MessageData> readMessage(const store::HeapReader& heaps, const Owner& owner,
                                       const store::TextPolicy& text, int depthLeft) {
  const auto context = heaps.readPropertyContext(owner);
  if (!context) return std::nullopt;
  const std::uint32_t codePage = store::codePageOf(*context, text);
  MessageData message;
  message.properties = propertyBagOf(*context, codePage);
  // A stored subject may start with U+0001 and a character giving the length
  // of its prefix ("RE: "); the subject itself follows them.
  if (const auto* subject = message.properties.find(tags::PidTagSubject.id); subject && subject->asString()) {
    const std::string& stored = *subject->asString();
    if (!stored.empty() && stored[0] == '\x01') {
      std::size_t cut = 2;
      while (cut < stored.size() && (static_cast<unsigned char>(stored[cut]) & 0xC0) == 0x80) ++cut;
      message.properties.setString(tags::PidTagSubject, stored.substr(std::min(cut, stored.size())));
    }
  }

  // A missing or unreadable recipient table leaves the message with no recipients. Each row loses
  // its row id and row version columns, which only index the table.
  if (const auto sub = heaps.subnode(owner, store::kRecipientTableNid))
    if (const auto table = heaps.readTable(*sub))
      for (const auto& row : table->rows) {
        PropertyBag bag = propertyBagOf(row, codePage);
        bag.remove(PropKey::id(kLtpRowId));
        bag.remove(PropKey::id(kLtpRowVersion));
        message.recipients.push_back(std::move(bag));
      }

  const auto sub = heaps.subnode(owner, store::kAttachmentTableNid);
  if (!sub) return message;
  const auto table = heaps.readTable(*sub);
  if (!table) return message;
  // Each row id of the attachment table names a subnode of the message; rows whose subnode or
  // context is missing are skipped without adding an attachment.
  for (std::size_t i = 0; i < table->rowIds.size(); ++i) {
    const auto own = heaps.subnode(owner, store::NodeId{table->rowIds[i]});
    if (!own) continue;
    const auto pc = heaps.readPropertyContext(*own);
    if (!pc) continue;
    AttachmentData& attachment = message.attachments.emplace_back();
    attachment.properties = propertyBagOf(*pc, codePage);
    // The attachment's bytes are kept in attachment.data, so this tag is removed from the property
    // bag.
    attachment.properties.remove(PropKey::id(tags::PidTagAttachDataBinary.id));
    if (const auto* data =
            pc->findTag(std::uint32_t{tags::PidTagAttachDataBinary.id} << 16 | store::code(store::PropType::Binary))) {
      attachment.data = data->data;
      continue;
    }
    const auto* object =
        pc->findTag(std::uint32_t{tags::PidTagAttachDataBinary.id} << 16 | store::code(store::PropType::Object));
    if (!object) continue;
    const auto target = heaps.objectSubnode(*own, *object);
    if (!target) continue;
    const auto* method = attachment.properties.find(tags::PidTagAttachMethod.id);
    // Embedded messages are read with one less level of budget. With maxDepth 16 the top message
    // has 16 levels, and at 0 an embedded attachment keeps only its properties.
    if (method && method->asInteger() == tags::kAttachEmbeddedMessage) {
      if (depthLeft <= 0) continue;
      if (auto embedded = readMessage(heaps, *target, text, depthLeft - 1))
        attachment.embedded = std::make_unique<MessageData>(std::move(*embedded));
    } else {
      auto bytes = heaps.nodes().readData(target->data);
      // Incomplete data is dropped and leaves the attachment without bytes.
      if (bytes.complete) attachment.data = std::move(bytes.bytes);
    }
  }
  return message;
}

}  // namespace

std::optional<MessageData> readStoredMessage(const store::HeapReader& heaps, const store::NodeRecord& node,
                                             const store::TextPolicy& text, int maxDepth) {
  return readMessage(heaps, node, text, maxDepth);
}

}  // namespace qm::mailstore::pst
