// Hand-built item records and lookups into the messages the writers make.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "mailstore/message_data.h"
#include "mailstore/prop_tags.h"
#include "store/messaging/item_record.h"
#include "writers/named_props.h"

namespace qm::writers::test {

namespace tags = mailstore::tags;
using mailstore::MessageData;
using mailstore::PropertyBag;
using mailstore::PropValue;
using qm::FileTime;
using store::ItemClassCode;
using store::ItemRecord;

// 2024-03-10 14:30:15.25 UTC, 1955-07-01 00:00 UTC (before 1970), 3500-01-01.
inline constexpr FileTime kMarch2024{133545546152500000ull};
// Ticks count 100 ns steps since 1601, so a date before 1970 is still a positive count.
inline constexpr FileTime k1955{111867264000000000ull};
inline constexpr FileTime kYear3500{599266080000000000ull};

// A record of `code` with its message class and subject, nothing more.
inline ItemRecord recordOf(ItemClassCode code, const std::string& messageClass, const std::string& subject) {
  ItemRecord r;
  r.classCode = code;
  r.messageClass = messageClass;
  // The envelope is created here, so every record made by this helper has one.
  r.envelope.emplace().subject = store::SubjectInfo{false, 0, subject};
  return r;
}

inline ItemRecord mailRecord(const std::string& subject) { return recordOf(ItemClassCode::Mail, "IPM.Note", subject); }

inline store::AttachmentEntry fileEntry(const std::string& name, Bytes data) {
  store::AttachmentEntry a;
  a.longFilename = name;
  a.data = std::move(data);
  return a;
}

inline store::AttachmentEntry embeddedEntry(ItemRecord inner) {
  store::AttachmentEntry a;
  // 5 is the MAPI attach method of an embedded message; the inner record is moved onto the heap
  // and owned by the entry.
  a.method = 5;
  a.embedded = std::make_unique<ItemRecord>(std::move(inner));
  return a;
}

inline const PropValue* prop(const PropertyBag& bag, mailstore::PropTag tag) { return bag.find(tag.id); }
// Named fields are looked up by the name nameOf gives them, tags by their id alone, so the type
// part of a tag is not checked.
inline const PropValue* prop(const PropertyBag& bag, const NamedField& f) { return bag.find(nameOf(f)); }

inline std::optional<std::string> text(const PropertyBag& bag, mailstore::PropTag tag) {
  const auto* v = bag.find(tag.id);
  // Absent and non-string values both give nullopt.
  if (!v || !v->asString()) return std::nullopt;
  return *v->asString();
}
inline std::optional<std::int64_t> integer(const PropertyBag& bag, mailstore::PropTag tag) {
  const auto* v = bag.find(tag.id);
  return v ? v->asInteger() : std::nullopt;
}
inline std::optional<std::uint64_t> ticks(const PropValue* v) {
  if (!v) return std::nullopt;
  // Only a FileTime value gives ticks; any other type gives nullopt.
  if (const auto* t = std::get_if<mailstore::FileTime>(&v->data())) return t->ticks;
  return std::nullopt;
}

}  // namespace qm::writers::test
