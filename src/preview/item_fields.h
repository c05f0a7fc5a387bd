// One item written field by field: every field its record holds, named and
// ordered by the property table, its recipients, attachments (with their
// data) and embedded messages, then what its read could not get.  The
// sink decides the form (qmtool's JSON and "path: value" lines); the order
// of the calls is stable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/messaging/item_record.h"

namespace qm::preview {

class FieldSink {
 public:
  virtual ~FieldSink() = default;
  // Inside an array the key is ignored.
  virtual void text(std::string_view key, std::string_view value) = 0;
  virtual void number(std::string_view key, std::int64_t value) = 0;
  virtual void real(std::string_view key, double value) = 0;
  virtual void boolean(std::string_view key, bool value) = 0;
  virtual void null(std::string_view key) = 0;
  virtual void beginObject(std::string_view key) = 0;
  virtual void endObject() = 0;
  virtual void beginArray(std::string_view key) = 0;
  virtual void endArray() = 0;
};

// The calls made on it, kept to be made again on another sink: an item's
// fields read on one side and written out on the other.
class RecordedFields final : public FieldSink {
 public:
  void text(std::string_view key, std::string_view value) override;
  void number(std::string_view key, std::int64_t value) override;
  void real(std::string_view key, double value) override;
  void boolean(std::string_view key, bool value) override;
  void null(std::string_view key) override;
  void beginObject(std::string_view key) override;
  void endObject() override;
  void beginArray(std::string_view key) override;
  void endArray() override;

  void replay(FieldSink& sink) const;

 private:
  enum class Call { Text, Number, Real, Boolean, Null, BeginObject, EndObject, BeginArray, EndArray };
  struct Entry {
    Call call = Call::Null;
    std::string key;
    std::string text;
    std::int64_t number = 0;
    double real = 0.0;
  };
  Entry& add(Call call, std::string_view key);
  std::vector<Entry> m_calls;
};

// The record's fields and, after them, its damage ("damage": the words of
// the save's log row, the kinds met, the attachments lost); an item that
// read whole has no "damage".  Attachment data is written from the bytes the
// record holds.
void writeItemFields(FieldSink& sink, const store::ItemRecord& record);

}  // namespace qm::preview
