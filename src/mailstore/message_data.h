// A whole message as the writers hand it to a store: its properties, its
// recipients (one property bag per row) and its attachments, each with its
// bytes or an embedded message, nested to any depth.
#pragma once

#include <memory>
#include <vector>

#include "mailstore/property.h"

namespace qm::mailstore {

struct AttachmentData;

struct MessageData {
  PropertyBag properties;               // PidTagMessageClass, subject, bodies, times ...
  std::vector<PropertyBag> recipients;  // PidTagRecipientType, display name, address ...
  std::vector<AttachmentData> attachments;

  friend bool operator==(const MessageData&, const MessageData&);
};

// One attachment.  By value: `data` holds the bytes (PidTagAttachDataBinary,
// attach method 1).  Embedded message: `embedded` is set (attach method 5)
// and `data` is unused.  Other methods (by reference) carry only properties.
struct AttachmentData {
  PropertyBag properties;  // PidTagAttachMethod, file names, mime tag, content id ...
  Bytes data;
  std::unique_ptr<MessageData> embedded;

  AttachmentData() = default;
  AttachmentData(const AttachmentData& o)
      : properties(o.properties), data(o.data),
        embedded(o.embedded ? std::make_unique<MessageData>(*o.embedded) : nullptr) {}
  AttachmentData(AttachmentData&&) noexcept = default;
  AttachmentData& operator=(const AttachmentData& o) {
    if (this != &o) *this = AttachmentData(o);
    return *this;
  }
  AttachmentData& operator=(AttachmentData&&) noexcept = default;

  friend bool operator==(const AttachmentData& a, const AttachmentData& b) {
    if (a.properties != b.properties || a.data != b.data) return false;
    if (!a.embedded || !b.embedded) return !a.embedded && !b.embedded;
    return *a.embedded == *b.embedded;
  }
};

inline bool operator==(const MessageData& a, const MessageData& b) {
  return a.properties == b.properties && a.recipients == b.recipients &&
         a.attachments == b.attachments;
}

}  // namespace qm::mailstore
