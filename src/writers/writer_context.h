// What every item writer is given (the run's attachment choices) and what it
// gives back besides the message: a summary of the item, with every step that
// was left out or failed counted, so that no failure passes as a success.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "outputs/output_file.h"

namespace qm::writers {

// What a compacted PST does with attachments (the values are the options'
// numbers in the save dialog).  Inline attachments (with a content id) and
// the attachments of embedded messages are always kept as copies.
enum class Compaction : int {
  None = -1,
  CompressAttachments = 1071,         // each attachment as a ZIP archive of its own
  ExtractAttachments = 1073,          // each file kept in the attachment folder, linked
  ExtractCompressAttachments = 1074,  // each file zipped into the folder, linked
  RemoveAttachments = 1076,           // no attachments, no embedded messages
};

// Whether the option puts attachment files into a folder beside the PST.
constexpr bool extractsAttachments(Compaction c) {
  return c == Compaction::ExtractAttachments || c == Compaction::ExtractCompressAttachments;
}

struct WriterContext {
  Compaction compaction = Compaction::None;
  // Where 1073 and 1074 put their files, held open.  Files are never
  // overwritten: names are made unique by exclusive creation.
  outputs::OutputDir attachmentFolder;
  // The target takes attachment data left in the source store as a
  // mailstore::ByteSource and reads it block by block while it writes, so
  // that no attachment is held whole.  Off: the writer reads it whole first.
  bool attachmentSources = false;
  // The target leaves out an attachment whose source fails while it is being
  // written and takes back what it wrote of it (a PST store frees its
  // blocks), so the writer need not read the source through before handing
  // it over.  Off: every source is read through once first, holding nothing,
  // so that damage is known before a part is begun.
  bool targetLeavesOutFailedSources = false;
};

// One item as written: what the progress window shows and what the log
// counts.  `failed` counts steps that went wrong (a property the model
// refused, an archive that could not be made, an embedded message that could
// not be built); `skipped` counts parts left out on purpose (an incomplete
// recipient, an undecodable RTF body, attachments removed by compaction).
struct WriteSummary {
  std::string subject;
  std::string sender;   // sender text: name, else address
  std::string to;       // display To text
  int attachments = 0;  // attachments written, embedded messages included
  int recipients = 0;
  int embedded = 0;  // embedded messages written, at any depth
  int skipped = 0;
  int failed = 0;
  std::vector<std::string> notes;  // one line per skipped or failed step

  bool complete() const { return failed == 0; }
  void skip(std::string why) {
    ++skipped;
    notes.push_back("skipped: " + std::move(why));
  }
  void fail(std::string why) {
    ++failed;
    notes.push_back("failed: " + std::move(why));
  }
};

}  // namespace qm::writers
