// RTF bodies read as plain text, as HTML for the reading pane, and the HTML or
// text that \fromhtml / \fromtext documents encapsulate ([MS-OXRTFEX]).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::rtf {

// Plain text of an RTF document (UTF-8, CRLF line ends): destinations that
// are not text (font and colour tables, style sheet, document info,
// pictures, objects, field instructions ...) are skipped, \'hh bytes are read
// in the code page of the current font or the document's \ansicpgN, \uN takes
// the place of its \ucN fallback characters, fields give their result text.
// Input that does not start with "{\rtf" gives an empty string.
std::string rtfToText(std::string_view rtf);

// Appends `text` (UTF-8) with the characters that are markup in HTML text and
// attribute values (& < > " ') written as character references.
void appendHtmlEscaped(std::string& out, std::string_view text);

// An HTML rendering of the document for the reading pane: paragraphs, bold,
// italic, underline, strike-through, font size, text and highlight colours,
// hyperlink fields; text is escaped.  rtfToHtml gives a whole UTF-8 document,
// rtfToHtmlFragment only what goes into its body.
std::string rtfToHtml(std::string_view rtf);
std::string rtfToHtmlFragment(std::string_view rtf);

enum class Encapsulation { None, Html, Text };
// What the header says the document was made from (\fromhtml / \fromtext).
Encapsulation encapsulationOf(std::string_view rtf);

// The HTML that a \fromhtml document encapsulates, as UTF-8 (the original
// markup in \*\htmltag and \*\mhtmltag groups, the text between them, \htmlrtf
// runs left out); nullopt for any other document.
std::optional<std::string> deencapsulateHtml(std::string_view rtf);
// The plain text of a \fromtext document (CRLF line ends); nullopt for any
// other document.
std::optional<std::string> deencapsulateText(std::string_view rtf);

// Deepest group nesting read; deeper groups are skipped with their content.
inline constexpr std::size_t kMaxGroupDepth = 512;

}  // namespace qm::rtf
