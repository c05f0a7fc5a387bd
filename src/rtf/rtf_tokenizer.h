// RTF tokens: groups, control words with their parameter, control symbols,
// hex-escaped bytes, \binN data and text runs ([MSFT-RTF] syntax).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qm::rtf {

struct RtfToken {
  enum class Kind { End, GroupStart, GroupEnd, ControlWord, ControlSymbol, HexByte, Binary, Text };
  Kind kind = Kind::End;
  // ControlWord: the word ("par"); Text: the run; Binary: the data.
  std::string_view text;
  bool hasParameter = false;
  std::int32_t parameter = 0;
  // ControlSymbol: the symbol character ('*', '~', '-', '_', '\n' ...);
  // HexByte: the byte.
  std::uint8_t symbol = 0;
};

// Reads tokens from `rtf`; never reads past its end.  A control word keeps at
// most 32 letters and its parameter is clamped to the int32 range, as
// readers do; "\\", "\{" and "\}" come back as one-character text runs.
// Line ends outside \bin data are not text and are skipped.
class RtfTokenizer {
 public:
  explicit RtfTokenizer(std::string_view rtf) : m_rtf(rtf) {}
  RtfToken next();
  std::size_t position() const { return m_pos; }

 private:
  std::string_view m_rtf;
  std::size_t m_pos = 0;
};

}  // namespace qm::rtf
