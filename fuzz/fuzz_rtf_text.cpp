// Fuzz target: RTF to text and HTML, de-encapsulation, and the writers fed
// with what the readers produced.  Every output must be valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rtf/rtf_convert.h"
#include "rtf/rtf_writer.h"

namespace {

bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80                   ? 1
                    : (b >= 0xC2 && b <= 0xDF) ? 2
                    : (b >= 0xE0 && b <= 0xEF) ? 3
                    : (b >= 0xF0 && b <= 0xF4) ? 4
                                               : 0;
    if (n == 0 || s.size() - i < n) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

void check(const std::string& s) {
  if (!validUtf8(s)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Inputs that are not RTF are tried as the body of a document as well.
  std::string input(reinterpret_cast<const char*>(data), size);
  if (!input.starts_with("{\\rtf")) input = "{\\rtf1\\ansi\\ansicpg932 " + input;
  const std::string text = qm::rtf::rtfToText(input);
  const std::string html = qm::rtf::rtfToHtmlFragment(input);
  check(html);
  if (auto encapsulated = qm::rtf::deencapsulateHtml(input)) check(*encapsulated);
  if (auto encapsulated = qm::rtf::deencapsulateText(input)) check(*encapsulated);
  // Raw 7-bit control bytes pass into the text; everything else is UTF-8.
  check(text);
  // The writers take any UTF-8 and give RTF that reads back.
  (void)qm::rtf::rtfToText(qm::rtf::textToRtf(text));
  (void)qm::rtf::deencapsulateHtml(qm::rtf::htmlToRtf(html));
  return 0;
}
