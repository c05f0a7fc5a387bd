// A message saved as a UTF-8 HTML document: a header block (From, Sent, To,
// Cc, Subject, Attachments) followed by the HTML body, else the plain body
// escaped, else the RTF body converted.
#pragma once

#include <filesystem>

#include "base/bytes.h"
#include "mailstore/message_data.h"

namespace qm::mailstore {

Bytes writeHtmlFile(const MessageData& message);

}  // namespace qm::mailstore
