#include "mailstore/rtf_file/rtf_file_writer.h"

#include "mailstore/html_file/message_bodies.h"
#include "rtf/rtf_convert.h"
#include "rtf/rtf_writer.h"

namespace qm::mailstore {

namespace {

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace

Bytes writeRtfFile(const MessageData& message) {
  const auto stored = expandedRtfBody(message);
  // An RTF body written by a rich-text editor is the document itself.  One
  // that only encapsulates HTML or text, or that could not be read to its
  // end, gives way to the body it stands for.
  if (stored && stored->complete && rtf::encapsulationOf(stored->text) == rtf::Encapsulation::None)
    return bytesOf(stored->text);
  if (auto html = htmlBodyUtf8(message)) return bytesOf(rtf::htmlToRtf(*html));
  if (stored) {
    if (auto html = rtf::deencapsulateHtml(stored->text)) return bytesOf(rtf::htmlToRtf(*html));
  }
  if (auto text = plainBody(message)) return bytesOf(rtf::textToRtf(*text));
  if (stored) {
    if (auto text = rtf::deencapsulateText(stored->text)) return bytesOf(rtf::textToRtf(*text));
    return bytesOf(stored->text);  // what could be read of a native document
  }
  return bytesOf(rtf::textToRtf(""));
}

}  // namespace qm::mailstore
