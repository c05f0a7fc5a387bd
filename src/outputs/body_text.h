// The plain text of a mail body for outputs that show text only (PDF): the
// stored plain body, else the HTML body read as text, else the RTF body read
// as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "store/messaging/item_record.h"

namespace qm::outputs {

// Text of an HTML document (UTF-8 in and out, LF line ends): markup, comments,
// <head>, <script> and <style> contents left out; character references
// decoded; runs of white space collapsed outside <pre>; block elements
// (paragraphs, divisions, headings, list items, table rows, <br>) start new
// lines, table cells are separated by a tab.  Leading and trailing blank
// lines are dropped.
std::string htmlToText(std::string_view html);

// A stored PidTagHtml value as UTF-8: its bytes read in `internetCodePage`
// (PidTagInternetCodepage) when that is given, else in the charset its
// <meta> declares, else as UTF-8 when they are valid UTF-8, else as
// Windows-1252.
std::string decodeHtmlBody(ByteView stored, std::optional<std::int32_t> internetCodePage);

// The text of a mail's body (UTF-8, LF line ends): the plain body when it is
// not empty, else the HTML body as text, else the RTF body as text (an RTF
// that encapsulates HTML or text gives that HTML's text or that text).  Empty
// when the mail has none of them.
std::string mailBodyText(const store::ItemRecord& record);

}  // namespace qm::outputs
