// A whole message as the writers hand it to a store: its properties, its
// recipients (one property bag per row) and its attachments, each with its
// bytes or an embedded message, nested to any depth.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "mailstore/property.h"
#include "store/ndb/codec.h"
#include "store/ndb/layout.h"

namespace qm::mailstore {

// Bytes a store takes piece by piece as it writes them instead of holding
// them whole: an attachment's data left in the source store until the target
// writes it.  A source is read while the item it came from is alive.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The size the source declares.  It is the number of bytes a whole read
  // gives when `sizeExact()`; otherwise (a compressed source) only a guide.
  virtual std::uint64_t size() const = 0;
  virtual bool sizeExact() const = 0;
  // Hands the bytes over in order, a piece at a time (a piece is at most one
  // block of the source).  False when the source turns out damaged (the
  // pieces given so far are the bytes before the damage; the source has
  // noted the loss on its item) or when `chunk` returned false.  A store that
  // meets false leaves the attachment out, as if it had no data.
  virtual bool readChunks(const std::function<bool(ByteView)>& chunk) const = 0;

  // A source kept in the blocks of a store file may offer them as stored, so
  // that a target writing blocks of the same form copies them instead of
  // decoding and encoding each.  The layout and encoding of those blocks;
  // nullopt when the source offers none.
  struct StoredForm {
    store::LayoutKind layout;
    store::Encoding encoding;
  };
  virtual std::optional<StoredForm> storedForm() const { return std::nullopt; }
  // Hands the blocks over in order: each block's stored bytes and the CRC its
  // trailer gives them.  False when a block on the way is not clean (nothing
  // is noted: the target then reads the bytes with readChunks, where damage
  // counts) or when `block` returned false.
  virtual bool readStoredBlocks(const std::function<bool(ByteView stored, std::uint32_t crc)>& block) const {
    (void)block;
    return false;
  }
};

struct AttachmentData;

struct MessageData {
  PropertyBag properties;               // PidTagMessageClass, subject, bodies, times ...
  std::vector<PropertyBag> recipients;  // PidTagRecipientType, display name, address ...
  std::vector<AttachmentData> attachments;

  friend bool operator==(const MessageData&, const MessageData&);
};

// One attachment.  By value: `data` holds the bytes (PidTagAttachDataBinary,
// attach method 1), or `source` gives them as they are written (`data` is
// then empty; see `wholeData`).  Embedded message: `embedded` is set (attach method 5)
// and `data` is unused.  Other methods (by reference) carry only properties.
struct AttachmentData {
  PropertyBag properties;  // PidTagAttachMethod, file names, mime tag, content id ...
  Bytes data;
  std::shared_ptr<const ByteSource> source;
  std::unique_ptr<MessageData> embedded;

  AttachmentData() = default;
  AttachmentData(const AttachmentData& o)
      : properties(o.properties),
        data(o.data),
        source(o.source),
        embedded(o.embedded ? std::make_unique<MessageData>(*o.embedded) : nullptr) {}
  AttachmentData(AttachmentData&&) noexcept = default;
  AttachmentData& operator=(const AttachmentData& o) {
    if (this != &o) *this = AttachmentData(o);
    return *this;
  }
  AttachmentData& operator=(AttachmentData&&) noexcept = default;

  // The bytes whole: `data`, or `source` read now; nullopt when the source
  // turns out damaged.
  friend std::optional<Bytes> wholeData(const AttachmentData& a) {
    if (!a.source) return a.data;
    Bytes bytes;
    if (a.source->sizeExact()) bytes.reserve(a.source->size());
    if (!a.source->readChunks([&](ByteView piece) {
          bytes.insert(bytes.end(), piece.begin(), piece.end());
          return true;
        }))
      return std::nullopt;
    return bytes;
  }
  // Whether there are bytes to write: held, or in a source.
  friend bool hasData(const AttachmentData& a) { return a.source != nullptr || !a.data.empty(); }

  friend bool operator==(const AttachmentData& a, const AttachmentData& b) {
    if (a.properties != b.properties || wholeData(a) != wholeData(b)) return false;
    if (!a.embedded || !b.embedded) return !a.embedded && !b.embedded;
    return *a.embedded == *b.embedded;
  }
};

inline bool operator==(const MessageData& a, const MessageData& b) {
  return a.properties == b.properties && a.recipients == b.recipients && a.attachments == b.attachments;
}

}  // namespace qm::mailstore
