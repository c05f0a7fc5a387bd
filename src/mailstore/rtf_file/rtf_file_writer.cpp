#include "mailstore/rtf_file/rtf_file_writer.h"

#include "mailstore/mail_store_error.h"
#include "mailstore/save_as_file.h"

namespace qm::mailstore {

Bytes writeRtfFile(const MessageData&) { throw MailStoreError("RTF files are not written yet"); }

void saveRtfFile(const MessageData& message, const std::filesystem::path& path) {
  writeNewFile(path, writeRtfFile(message));
}

}  // namespace qm::mailstore
