// Attachment files written when the user opens or saves one: inside the
// run's private temporary folder, under a cleaned name that cannot leave it,
// never overwriting and never executable.
#pragma once

#include <filesystem>
#include <string_view>

#include "preview/bodies.h"

namespace qm::preview {

// Writes the attachment into `dir` as "<n><name>" (n = 0, 1, ... the first
// that is free), the name being the last component of the stored name with
// what no file name may hold removed; mode 0400.  Returns the file's path.
// Throws outputs::OutputFileError when no file can be made.
std::filesystem::path writeAttachmentFile(const std::filesystem::path& dir, const PreviewAttachment& attachment);

// True for attachments that a desktop opener would run rather than show
// (programs, scripts, installers, shortcuts), by MIME type or extension:
// these are opened only after the user agrees.
bool isExecutableAttachment(std::string_view name, std::string_view mime);

}  // namespace qm::preview
