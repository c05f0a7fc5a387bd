/*
 * Renders a message as one standalone UTF-8 HTML document with a header table (From, Sent, To, Cc,
 * Subject, attachment names) above the body. writeHtmlFile takes the first body the message has:
 * HTML, then plain text, then expanded RTF (encapsulated HTML, encapsulated text, or RTF converted
 * to an HTML fragment). HTML bodies go through intoDocument, which keeps the body's own document
 * and inserts the header block and a UTF-8 meta tag into it. Every other body is placed in a fresh
 * document by wrap.
 */
#include "mailstore/html_file/html_file_writer.h"

#include "mailstore/html_file/message_bodies.h"
#include "rtf/rtf_convert.h"

namespace qm::mailstore {

namespace {

constexpr std::string_view kMetaCharset = "<meta charset=\"utf-8\">";

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The end (one past ">") of the first start tag `<name ...>` or `<name>`, or npos.
std::size_t startTagEnd(std::string_view html, std::string_view name) {
  // The bound keeps html[i + 1 + name.size()], the character after the name, in range. Only html
  // is lowercased, so name must be lowercase; "<BODY>" matches "body".
  for (std::size_t i = 0; i + 1 + name.size() < html.size(); ++i) {
    if (html[i] != '<') continue;
    std::size_t k = 0;
    while (k < name.size() && lowerAscii(html[i + 1 + k]) == name[k]) ++k;
    if (k != name.size()) continue;
    const char next = html[i + 1 + name.size()];
    // The name must end here, so looking for "head" skips "<header>".
    if (next != '>' && next != ' ' && next != '\t' && next != '\r' && next != '\n' && next != '/') continue;
    const std::size_t end = html.find('>', i + 1 + name.size());
    // An unclosed tag gives npos at once rather than searching on.
    return end == std::string_view::npos ? end : end + 1;
  }
  return std::string_view::npos;
}

std::string headerBlock(const MessageHeaderTexts& h) {
  std::string out =
      "<div class=\"mail-header\" style=\"font-family: sans-serif; font-size: 10pt; margin-bottom: 1em\">\n"
      "<table style=\"border-collapse: collapse\">\n";
  // Only the value is escaped; labels are fixed literals.
  auto row = [&](std::string_view label, std::string_view value) {
    out += "<tr><th style=\"text-align: left; vertical-align: top; padding-right: 1em\">";
    out += label;
    out += ":</th><td>";
    out += escapeHtml(value);
    out += "</td></tr>\n";
  };
  row("From", h.from);
  if (!h.sent.empty()) row("Sent", h.sent);
  row("To", h.to);
  if (!h.cc.empty()) row("Cc", h.cc);
  row("Subject", h.subject);
  if (!h.attachments.empty()) {
    std::string list;
    for (const auto& name : h.attachments) {
      if (!list.empty()) list += "; ";
      list += name;
    }
    row("Attachments", list);
  }
  out += "</table>\n</div>\n<hr>\n";
  return out;
}

// A whole document around a body fragment.
std::string wrap(const MessageHeaderTexts& h, std::string_view fragment) {
  std::string out = "<!DOCTYPE html>\n<html>\n<head>\n";
  out += kMetaCharset;
  out += "\n<title>" + escapeHtml(h.subject) + "</title>\n</head>\n<body>\n";
  out += headerBlock(h);
  out += fragment;
  out += "\n</body>\n</html>\n";
  return out;
}

// The HTML body with the UTF-8 declaration in its head and the header block
// at the start of its body.
std::string intoDocument(const MessageHeaderTexts& h, const std::string& bodyHtml) {
  std::string html = neutraliseCharsetDeclarations(bodyHtml);
  const std::size_t body = startTagEnd(html, "body");
  // Without a body tag the whole HTML becomes the fragment of a new document.
  if (body == std::string::npos) return wrap(h, html);
  html.insert(body, '\n' + headerBlock(h));
  // Inserting at body first leaves everything before it unchanged, so `body` still bounds this
  // search. The bound also keeps a head tag found after the body start from being used.
  const std::size_t head = startTagEnd(std::string_view(html).substr(0, body), "head");
  if (head != std::string::npos) {
    html.insert(head, std::string("\n") + std::string(kMetaCharset));
  } else {
    // No head: the declaration goes first, where browsers look for it.
    html.insert(0, std::string(kMetaCharset) + "\n");
  }
  return html;
}

std::string textFragment(std::string_view text) {
  return "<div style=\"white-space: pre-wrap; font-family: monospace\">" + escapeHtml(text) + "</div>";
}

}  // namespace

Bytes writeHtmlFile(const MessageData& message) {
  const MessageHeaderTexts header = headerTextsOf(message);
  std::string document;
  if (auto html = htmlBodyUtf8(message)) {
    document = intoDocument(header, *html);
  } else if (auto text = plainBody(message)) {
    document = wrap(header, textFragment(*text));
  } else if (auto rtf = expandedRtfBody(message)) {
    if (auto encapsulated = rtf::deencapsulateHtml(rtf->text)) {
      document = intoDocument(header, *encapsulated);
    } else if (auto plain = rtf::deencapsulateText(rtf->text)) {
      document = wrap(header, textFragment(*plain));
    } else {
      document = wrap(header, rtf::rtfToHtmlFragment(rtf->text));
    }
  } else {
    // A message with no body still gets the header block.
    document = wrap(header, "");
  }
  return Bytes(document.begin(), document.end());
}

}  // namespace qm::mailstore
