// One mail saved as a file of its own (MSG, EML, RTF, HTML or PDF) in an
// output folder: the name made from the naming convention, the file created
// exclusively beside any existing one, embedded messages carried inside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "convert/save_request.h"
#include "store/messaging/item_record.h"
#include "writers/writer_context.h"

namespace qm::outputs {
class PdfRenderer;
}

namespace qm::convert {

// The functions below take a mail file target (isMailFileTarget): MSG, EML,
// RTF, HTML or PDF.

// ".msg", ".eml", ".rtf", ".html", ".pdf"; empty for the other targets.
std::string_view mailFileExtension(SaveTarget type);

struct MailFileOptions {
  NamingConvention naming = NamingConvention::Subject;
  bool unicodeMsg = true;            // MSG strings as UTF-16 (else the message's code page)
  std::filesystem::path dataFolder;  // the program's data folder (PDF logo), may be empty
  // A renderer to reuse for many PDF files (it decodes the logo once); when
  // null, one is made from `dataFolder` for the call.
  const outputs::PdfRenderer* pdfRenderer = nullptr;
};

struct MailFileResult {
  std::filesystem::path path;              // the file written
  writers::WriteSummary summary;           // what the progress window shows, skipped/failed steps
  std::uint64_t undrawableCharacters = 0;  // PDF: characters no installed font could draw (drawn as boxes)
};

// The file name the naming convention gives the mail, without extension and
// before sanitising and making it unique.  Subject piece: the subject, else
// the conversation topic, else "Unknown"; From piece: the sender's name, else
// "Unknown"; both without the characters \ , / : ? * " < > | and, when longer
// than 50 characters, cut to 40.  Date pieces: the submit time, else the
// delivery time, as a local date; none when the mail has neither.  A
// convention outside 1 to 7 names the file by its subject.
std::string mailFileBaseName(const store::ItemRecord& record, NamingConvention naming);

// The whole file name: the base name through the one sanitiser, with room
// left for the extension, and the extension.
std::string mailFileName(const store::ItemRecord& record, NamingConvention naming, SaveTarget type);

// The log line of a PDF some of whose characters no installed font could
// draw (they are drawn as boxes and stay in the text layer).
std::string undrawableNote(const std::string& fileName, std::uint64_t characters);

// Saves `record` into `dir`.  Throws outputs::OutputFileError or
// mailstore::MailStoreError when the file cannot be made; nothing is left
// behind then.  The path form opens the folder for the call.  Throws
// std::invalid_argument for a target that is not a mail file.
MailFileResult saveMailAsFile(const store::ItemRecord& record, SaveTarget type, const outputs::OutputDir& dir,
                              const MailFileOptions& options);
MailFileResult saveMailAsFile(const store::ItemRecord& record, SaveTarget type, const std::filesystem::path& dir,
                              const MailFileOptions& options);

}  // namespace qm::convert
