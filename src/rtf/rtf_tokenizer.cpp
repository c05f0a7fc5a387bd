/*
 * Splits RTF into tokens, one per next() call. Each call first skips CR and LF, then returns one
 * of these: a group brace, a text run that stops at the next backslash, brace or line end, a
 * hex-escaped byte, a control symbol, or a control word. m_pos moves past whatever was returned.
 * Once the input runs out, an End token comes back, and that includes the case of a lone trailing
 * backslash. A control word takes its parameter and one delimiting space with it. \bin also takes
 * its raw data, so those bytes are never read as syntax.
 */
#include "rtf/rtf_tokenizer.h"

#include <algorithm>
#include <limits>

namespace qm::rtf {

namespace {
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr std::size_t kMaxWordLength = 32;
}  // namespace

RtfToken RtfTokenizer::next() {
  RtfToken token;
  while (m_pos < m_rtf.size() && (m_rtf[m_pos] == '\r' || m_rtf[m_pos] == '\n')) ++m_pos;
  if (m_pos >= m_rtf.size()) return token;
  const char c = m_rtf[m_pos];
  if (c == '{') {
    ++m_pos;
    token.kind = RtfToken::Kind::GroupStart;
    return token;
  }
  if (c == '}') {
    ++m_pos;
    token.kind = RtfToken::Kind::GroupEnd;
    return token;
  }
  if (c != '\\') {
    const std::size_t start = m_pos;
    while (m_pos < m_rtf.size() && m_rtf[m_pos] != '\\' && m_rtf[m_pos] != '{' && m_rtf[m_pos] != '}' &&
           m_rtf[m_pos] != '\r' && m_rtf[m_pos] != '\n')
      ++m_pos;
    token.kind = RtfToken::Kind::Text;
    token.text = m_rtf.substr(start, m_pos - start);
    return token;
  }

  // A backslash.
  ++m_pos;
  if (m_pos >= m_rtf.size()) return token;  // a lone backslash at the end
  const char d = m_rtf[m_pos];
  if (!isLetter(d)) {
    ++m_pos;
    if (d == '\\' || d == '{' || d == '}') {
      token.kind = RtfToken::Kind::Text;
      token.text = m_rtf.substr(m_pos - 1, 1);
      return token;
    }
    if (d == '\'') {
      // Both digits are bounds-checked. If either is missing or not hex, m_pos stays just after
      // the quote, so "\'4g" gives the symbol '\'' and then the text run "4g".
      const int hi = m_pos < m_rtf.size() ? hexValue(m_rtf[m_pos]) : -1;
      const int lo = m_pos + 1 < m_rtf.size() ? hexValue(m_rtf[m_pos + 1]) : -1;
      if (hi >= 0 && lo >= 0) {
        m_pos += 2;
        token.kind = RtfToken::Kind::HexByte;
        token.symbol = static_cast<std::uint8_t>(hi * 16 + lo);
        return token;
      }
      // A broken escape is dropped; what follows is read as usual.
      token.kind = RtfToken::Kind::ControlSymbol;
      token.symbol = '\'';
      return token;
    }
    token.kind = RtfToken::Kind::ControlSymbol;
    // A backslash before CR reports '\n', so "\\\r\n" and "\\\n" give the same symbol; the
    // following LF is skipped on the next call.
    token.symbol = static_cast<std::uint8_t>(d == '\r' ? '\n' : d);
    return token;
  }

  const std::size_t start = m_pos;
  while (m_pos < m_rtf.size() && isLetter(m_rtf[m_pos])) ++m_pos;
  token.kind = RtfToken::Kind::ControlWord;
  // All letters are consumed even past 32; only the reported word is cut short.
  token.text = m_rtf.substr(start, std::min(m_pos - start, kMaxWordLength));
  if (m_pos < m_rtf.size() &&
      (isDigit(m_rtf[m_pos]) || (m_rtf[m_pos] == '-' && m_pos + 1 < m_rtf.size() && isDigit(m_rtf[m_pos + 1])))) {
    const bool negative = m_rtf[m_pos] == '-';
    if (negative) ++m_pos;
    std::int64_t value = 0;
    while (m_pos < m_rtf.size() && isDigit(m_rtf[m_pos])) {
      // Digits stop adding once the value passes the int32 maximum. The largest sum reached is
      // about ten times that, which fits in int64, so a 30-digit parameter cannot overflow. Later
      // digits are still consumed, and the clamp below gives the int32 maximum, or the minimum
      // when negative.
      if (value <= std::numeric_limits<std::int32_t>::max()) value = value * 10 + (m_rtf[m_pos] - '0');
      ++m_pos;
    }
    if (negative) value = -value;
    value = std::max<std::int64_t>(std::numeric_limits<std::int32_t>::min(),
                                   std::min<std::int64_t>(std::numeric_limits<std::int32_t>::max(), value));
    token.hasParameter = true;
    token.parameter = static_cast<std::int32_t>(value);
  }
  if (m_pos < m_rtf.size() && m_rtf[m_pos] == ' ') ++m_pos;

  if (token.text == "bin") {
    // \binN: N bytes of raw data follow, which may hold any byte.
    const std::size_t length = token.parameter > 0 ? static_cast<std::size_t>(token.parameter) : 0;
    const std::size_t available = std::min(length, m_rtf.size() - m_pos);
    token.kind = RtfToken::Kind::Binary;
    token.text = m_rtf.substr(m_pos, available);
    m_pos += available;
  }
  return token;
}

}  // namespace qm::rtf
