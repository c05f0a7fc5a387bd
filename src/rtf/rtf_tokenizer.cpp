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
  while (pos_ < rtf_.size() && (rtf_[pos_] == '\r' || rtf_[pos_] == '\n')) ++pos_;
  if (pos_ >= rtf_.size()) return token;
  const char c = rtf_[pos_];
  if (c == '{') {
    ++pos_;
    token.kind = RtfToken::Kind::GroupStart;
    return token;
  }
  if (c == '}') {
    ++pos_;
    token.kind = RtfToken::Kind::GroupEnd;
    return token;
  }
  if (c != '\\') {
    const std::size_t start = pos_;
    while (pos_ < rtf_.size() && rtf_[pos_] != '\\' && rtf_[pos_] != '{' && rtf_[pos_] != '}' &&
           rtf_[pos_] != '\r' && rtf_[pos_] != '\n')
      ++pos_;
    token.kind = RtfToken::Kind::Text;
    token.text = rtf_.substr(start, pos_ - start);
    return token;
  }

  // A backslash.
  ++pos_;
  if (pos_ >= rtf_.size()) return token;  // a lone backslash at the end
  const char d = rtf_[pos_];
  if (!isLetter(d)) {
    ++pos_;
    if (d == '\\' || d == '{' || d == '}') {
      token.kind = RtfToken::Kind::Text;
      token.text = rtf_.substr(pos_ - 1, 1);
      return token;
    }
    if (d == '\'') {
      const int hi = pos_ < rtf_.size() ? hexValue(rtf_[pos_]) : -1;
      const int lo = pos_ + 1 < rtf_.size() ? hexValue(rtf_[pos_ + 1]) : -1;
      if (hi >= 0 && lo >= 0) {
        pos_ += 2;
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
    token.symbol = static_cast<std::uint8_t>(d == '\r' ? '\n' : d);
    return token;
  }

  const std::size_t start = pos_;
  while (pos_ < rtf_.size() && isLetter(rtf_[pos_])) ++pos_;
  token.kind = RtfToken::Kind::ControlWord;
  token.text = rtf_.substr(start, std::min(pos_ - start, kMaxWordLength));
  if (pos_ < rtf_.size() && (isDigit(rtf_[pos_]) || (rtf_[pos_] == '-' && pos_ + 1 < rtf_.size() && isDigit(rtf_[pos_ + 1])))) {
    const bool negative = rtf_[pos_] == '-';
    if (negative) ++pos_;
    std::int64_t value = 0;
    while (pos_ < rtf_.size() && isDigit(rtf_[pos_])) {
      if (value <= std::numeric_limits<std::int32_t>::max()) value = value * 10 + (rtf_[pos_] - '0');
      ++pos_;
    }
    if (negative) value = -value;
    value = std::max<std::int64_t>(std::numeric_limits<std::int32_t>::min(),
                                   std::min<std::int64_t>(std::numeric_limits<std::int32_t>::max(), value));
    token.hasParameter = true;
    token.parameter = static_cast<std::int32_t>(value);
  }
  if (pos_ < rtf_.size() && rtf_[pos_] == ' ') ++pos_;

  if (token.text == "bin") {
    // \binN: N bytes of raw data follow, which may hold any byte.
    const std::size_t length = token.parameter > 0 ? static_cast<std::size_t>(token.parameter) : 0;
    const std::size_t available = std::min(length, rtf_.size() - pos_);
    token.kind = RtfToken::Kind::Binary;
    token.text = rtf_.substr(pos_, available);
    pos_ += available;
  }
  return token;
}

}  // namespace qm::rtf
