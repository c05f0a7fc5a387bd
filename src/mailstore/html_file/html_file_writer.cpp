#include "mailstore/html_file/html_file_writer.h"

#include "mailstore/mail_store_error.h"
#include "mailstore/save_as_file.h"

namespace qm::mailstore {

Bytes writeHtmlFile(const MessageData&) { throw MailStoreError("HTML files are not written yet"); }

void saveHtmlFile(const MessageData& message, const std::filesystem::path& path) {
  writeNewFile(path, writeHtmlFile(message));
}

}  // namespace qm::mailstore
