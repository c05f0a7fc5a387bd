// A message saved as an RTF document: its RTF body as stored when that is
// plain RTF, else RTF made from its HTML or plain body.
#pragma once

#include <filesystem>

#include "base/bytes.h"
#include "mailstore/message_data.h"

namespace qm::mailstore {

Bytes writeRtfFile(const MessageData& message);

}  // namespace qm::mailstore
