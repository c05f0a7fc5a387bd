#include "qmtool/field_sink.h"

#include <cinttypes>

namespace qmtool {

// ---- JSON -------------------------------------------------------------------

void JsonSink::quoted(std::string_view s) {
  std::fputc('"', m_out);
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        std::fputs("\\\"", m_out);
        break;
      case '\\':
        std::fputs("\\\\", m_out);
        break;
      case '\n':
        std::fputs("\\n", m_out);
        break;
      case '\r':
        std::fputs("\\r", m_out);
        break;
      case '\t':
        std::fputs("\\t", m_out);
        break;
      default:
        if (c < 0x20)
          std::fprintf(m_out, "\\u%04x", c);
        else
          std::fputc(c, m_out);
    }
  }
  std::fputc('"', m_out);
}

void JsonSink::prefix(std::string_view key) {
  if (m_levels.empty()) return;
  Level& level = m_levels.back();
  if (!level.first) std::fputc(',', m_out);
  level.first = false;
  if (!level.array) {
    quoted(key);
    std::fputc(':', m_out);
  }
}

void JsonSink::text(std::string_view key, std::string_view value) {
  prefix(key);
  quoted(value);
}
void JsonSink::number(std::string_view key, std::int64_t value) {
  prefix(key);
  std::fprintf(m_out, "%" PRId64, value);
}
void JsonSink::real(std::string_view key, double value) {
  prefix(key);
  std::fprintf(m_out, "%.17g", value);
}
void JsonSink::boolean(std::string_view key, bool value) {
  prefix(key);
  std::fputs(value ? "true" : "false", m_out);
}
void JsonSink::null(std::string_view key) {
  prefix(key);
  std::fputs("null", m_out);
}
void JsonSink::beginObject(std::string_view key) {
  prefix(key);
  std::fputc('{', m_out);
  m_levels.push_back({false, true});
}
void JsonSink::endObject() {
  m_levels.pop_back();
  std::fputc('}', m_out);
  if (m_levels.empty()) std::fputc('\n', m_out);
}
void JsonSink::beginArray(std::string_view key) {
  prefix(key);
  std::fputc('[', m_out);
  m_levels.push_back({true, true});
}
void JsonSink::endArray() {
  m_levels.pop_back();
  std::fputc(']', m_out);
}

// ---- Text -------------------------------------------------------------------

std::string TextSink::path(std::string_view key) {
  if (m_levels.empty()) return std::string(key);
  Level& level = m_levels.back();
  std::string p = level.path;
  if (!p.empty()) p += '.';
  if (level.array)
    p += std::to_string(level.next++);
  else
    p += key;
  return p;
}

void TextSink::line(std::string_view key, std::string_view value) {
  const std::string p = path(key);
  std::fprintf(m_out, "%s: %.*s\n", p.c_str(), static_cast<int>(value.size()), value.data());
}

void TextSink::text(std::string_view key, std::string_view value) {
  std::string escaped;
  for (const char c : value) {
    if (c == '\n')
      escaped += "\\n";
    else if (c == '\r')
      escaped += "\\r";
    else
      escaped += c;
  }
  line(key, escaped);
}
void TextSink::number(std::string_view key, std::int64_t value) { line(key, std::to_string(value)); }
void TextSink::real(std::string_view key, double value) { line(key, std::to_string(value)); }
void TextSink::boolean(std::string_view key, bool value) { line(key, value ? "true" : "false"); }
void TextSink::null(std::string_view key) { line(key, "-"); }
void TextSink::beginObject(std::string_view key) { m_levels.push_back({path(key), false, 0}); }
void TextSink::endObject() { m_levels.pop_back(); }
void TextSink::beginArray(std::string_view key) { m_levels.push_back({path(key), true, 0}); }
void TextSink::endArray() { m_levels.pop_back(); }

}  // namespace qmtool
