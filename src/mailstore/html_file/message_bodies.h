// The bodies of a message as the RTF and HTML save-as files read them: the
// RTF body expanded, the HTML body as UTF-8, the plain body, and the header
// texts (sender, recipients, date, attachment names) shown above a body.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mailstore/message_data.h"

namespace qm::mailstore {

struct ExpandedRtf {
  std::string text;       // the document, without trailing NULs
  bool complete = false;  // the whole stream decoded
};

// PidTagRtfCompressed expanded ([MS-OXRTFCP]); nullopt when the message has
// none or it does not hold an RTF document.
std::optional<ExpandedRtf> expandedRtfBody(const MessageData& message);

// PidTagHtml as UTF-8: its bytes read in PidTagInternetCodepage, else as
// UTF-8 when they are valid UTF-8, else as Windows-1252; a byte-order mark is
// dropped.  nullopt when the message has no HTML body or an empty one.
std::optional<std::string> htmlBodyUtf8(const MessageData& message);

// PidTagBody; nullopt when absent or empty.
std::optional<std::string> plainBody(const MessageData& message);

// Removes what declares another encoding than the file's own: <meta> tags
// that name a charset and an XML declaration at the start.
std::string neutraliseCharsetDeclarations(std::string_view html);

// "&", "<", ">" and quotes as character references.
std::string escapeHtml(std::string_view text);

// What the header block above a body shows (UTF-8; empty when unknown).
struct MessageHeaderTexts {
  std::string from;  // sender name, with the Internet address in angle brackets when there is one
  std::string sent;  // submit time, else delivery time, in local time
  std::string to;
  std::string cc;
  std::string subject;
  std::vector<std::string> attachments;  // file names; embedded messages by their subject
};

MessageHeaderTexts headerTextsOf(const MessageData& message);

}  // namespace qm::mailstore
