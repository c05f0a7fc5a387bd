// Writing records field by field, as JSON or as "path: value" lines, for
// qmtool's list and show.  The JSON is stable: keys in a fixed order, absent
// fields left out, numbers as numbers, times as ISO 8601 UTC text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "store/messaging/item_record.h"

namespace qmtool {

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

class JsonSink final : public FieldSink {
 public:
  explicit JsonSink(std::FILE* out) : m_out(out) {}
  void text(std::string_view key, std::string_view value) override;
  void number(std::string_view key, std::int64_t value) override;
  void real(std::string_view key, double value) override;
  void boolean(std::string_view key, bool value) override;
  void null(std::string_view key) override;
  void beginObject(std::string_view key) override;
  void endObject() override;
  void beginArray(std::string_view key) override;
  void endArray() override;

 private:
  void prefix(std::string_view key);
  void quoted(std::string_view s);
  std::FILE* m_out;
  struct Level {
    bool array;
    bool first;
  };
  std::vector<Level> m_levels;
};

// Lines of "a.b.c: value"; array elements are numbered.
class TextSink final : public FieldSink {
 public:
  explicit TextSink(std::FILE* out) : m_out(out) {}
  void text(std::string_view key, std::string_view value) override;
  void number(std::string_view key, std::int64_t value) override;
  void real(std::string_view key, double value) override;
  void boolean(std::string_view key, bool value) override;
  void null(std::string_view key) override;
  void beginObject(std::string_view key) override;
  void endObject() override;
  void beginArray(std::string_view key) override;
  void endArray() override;

 private:
  std::string path(std::string_view key);
  void line(std::string_view key, std::string_view value);
  std::FILE* m_out;
  struct Level {
    std::string path;
    bool array;
    int next;
  };
  std::vector<Level> m_levels;
};

// Every field of a record, attachments and embedded messages included.
void writeRecord(FieldSink& sink, const qm::store::ItemRecord& record);

// Text of a value for one-line listings.
std::string hexOf(qm::ByteView bytes, std::size_t limit);

}  // namespace qmtool
