// RTF written for the RTF save-as of mails without an RTF body: plain text
// and HTML encapsulated as [MS-OXRTFEX] describes, so that readers show the
// text and a de-encapsulating reader gets the original back.
#pragma once

#include <string>
#include <string_view>

namespace qm::rtf {

// A \fromtext document: one \par per line (CRLF, LF or CR), tabs as \tab,
// every character outside ASCII as \uN with a "?" fallback.  Invalid UTF-8
// bytes become U+FFFD.
std::string textToRtf(std::string_view utf8Text);

// A \fromhtml1 document: tags, comments, and the content of head, style,
// script and title elements in \*\htmltag groups; the text between tags as
// RTF text; character references kept in \*\htmltag groups with their
// character shown in an \htmlrtf run; line breaks of block elements shown to
// RTF readers in \htmlrtf runs.  Line ends are written as CRLF.
std::string htmlToRtf(std::string_view utf8Html);

}  // namespace qm::rtf
