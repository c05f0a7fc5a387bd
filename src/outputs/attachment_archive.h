// Attachment files and archives of a compacted PST: each attachment packed into
// a ZIP archive of its own (to be attached by value, or kept in the attachment
// folder and linked), or extracted as a plain file into that folder and linked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/error.h"
#include "mailstore/message_data.h"
#include "outputs/output_file.h"

namespace qm::outputs {

// One attachment as the item writer has it.
struct AttachmentContent {
  std::string name;  // display name (UTF-8); may still hold a stored path
  ByteView data;
  std::optional<std::uint64_t> modified;  // FILETIME; missing: the time of writing
  std::optional<std::uint64_t> created;   // FILETIME
  // When set, the bytes are read from here a piece at a time instead of
  // `data`; a source that turns out damaged throws AttachmentSourceError
  // and leaves no file.
  const mailstore::ByteSource* source = nullptr;
};

class AttachmentSourceError : public qm::Error {
 public:
  AttachmentSourceError() : qm::Error("the data of the attachment cannot be read") {}
};

// The name an attachment gets as a file, or as the single entry of its archive:
// the part after the last "/" or "\", without the characters Windows refuses
// in file names (removed, not replaced), "Unknown" when nothing is left.
// "x:\tmp\re: q?.txt" gives "re q.txt".
std::string attachmentFileName(std::string_view displayName);

// "Compress all attachments in new PST": the archive is built in memory and
// attached by value, so no file is left to clean up.
struct StoreArchive {
  std::string entryName;    // the attachment's file name, extension kept: "report.pdf"
  std::string displayName;  // entry name and ".zip": "report.pdf.zip"
  Bytes bytes;              // the whole archive
};
StoreArchive zipAttachmentForStore(const AttachmentContent& attachment);

// "Extract, compress and save attachments to a folder": the archive is created
// in `folder` as "<file name>.zip", or "<file name>0.zip", "<file name>1.zip" ...
// when taken; never over an existing file.  The item links to `path` under the
// unchanged display name.
struct FolderArchive {
  std::filesystem::path path;
  std::string entryName;
  std::string displayName;
};
FolderArchive zipAttachmentToFolder(const OutputDir& folder, const AttachmentContent& attachment);
inline FolderArchive zipAttachmentToFolder(const std::filesystem::path& folder, const AttachmentContent& attachment) {
  return zipAttachmentToFolder(OutputDir::open(folder), attachment);
}

// "Extract and save attachments to a folder": the bytes are written to a new
// file "0<file name>", or "1<file name>", "2<file name>" ... when taken, and its
// path is returned for the link.
std::filesystem::path extractAttachmentToFolder(const OutputDir& folder, const AttachmentContent& attachment);
inline std::filesystem::path extractAttachmentToFolder(const std::filesystem::path& folder,
                                                       const AttachmentContent& attachment) {
  return extractAttachmentToFolder(OutputDir::open(folder), attachment);
}

}  // namespace qm::outputs
