// Outlook item files ([MS-OXMSG]): a MessageData written as a compound file
// with its property streams, recipient and attachment storages, embedded
// messages as nested storages, and the named-property mapping.
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/bytes.h"
#include "mailstore/message_data.h"

namespace qm::mailstore {

enum class MsgFormat {
  Unicode,  // strings as PtypString (UTF-16LE), PidTagStoreSupportMask has STORE_UNICODE_OK
  Ansi,     // strings as PtypString8 in the message's code page
};

struct MsgOptions {
  MsgFormat format = MsgFormat::Unicode;
  // Code page of an ANSI file; 0 takes the message's own (msgCodePage).
  std::uint32_t codePage = 0;
};

// The code page an ANSI MSG of `message` is written in: the message code page
// when it is an 8-bit Windows code page, else the one its internet code page
// stands for, else 1252.
std::uint32_t msgCodePage(const MessageData& message);

// The whole file in memory.  Throws PropertyError when the message has more
// named properties than one file can map (0x7FFF), MailStoreError when the
// compound file cannot be built.
Bytes writeMsg(const MessageData& message, const MsgOptions& options = {});

// Writes the file into the open, empty file `fd`, from its start.  An attachment given as a source is
// read piece by piece into its stream, never held whole.  Throws as
// writeMsg, and MailStoreError when the file cannot be written or a source
// does not give the bytes it declared.
void writeMsgToFile(const MessageData& message, int fd, const MsgOptions& options = {});

}  // namespace qm::mailstore
