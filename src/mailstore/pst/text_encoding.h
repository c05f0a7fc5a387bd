// How a store writes text: UTF-16LE (PtypString) in Unicode stores, 8-bit in
// the store's code page (PtypString8) in ANSI stores.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "store/ltp/prop_type.h"

namespace qm::mailstore::pst {

Bytes utf8ToUtf16le(std::string_view text);
// Characters the code page lacks become '?' (counted in `replaced` when given);
// invalid UTF-8 is replaced, never dropped silently past the first error.
Bytes utf8ToCodePage(std::string_view text, std::uint32_t codePage, std::uint64_t* replaced = nullptr);

class TextEncoding {
 public:
  TextEncoding(bool unicode, std::uint32_t codePage) : m_unicode(unicode), m_codePage(codePage) {}
  bool unicode() const { return m_unicode; }
  std::uint32_t codePage() const { return m_codePage; }
  store::PropType stringType() const { return m_unicode ? store::PropType::String : store::PropType::String8; }
  Bytes encode(std::string_view text) const {
    return m_unicode ? utf8ToUtf16le(text) : utf8ToCodePage(text, m_codePage, &m_replaced);
  }
  // Characters written as '?' so far because the code page lacks them.
  std::uint64_t replaced() const { return m_replaced; }

 private:
  bool m_unicode;
  std::uint32_t m_codePage;
  mutable std::uint64_t m_replaced = 0;
};

}  // namespace qm::mailstore::pst
