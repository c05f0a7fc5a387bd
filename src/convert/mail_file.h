// One mail saved as a file of its own (MSG, EML, RTF, HTML or PDF) in an
// output folder: the name made from the naming convention, the file created
// exclusively beside any existing one, embedded messages carried inside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "convert/run_options.h"
#include "store/item_record.h"
#include "writers/writer_context.h"

namespace qm::convert {

enum class MailFileType { Msg, Eml, Rtf, Html, Pdf };

// The file type of a save type (7 MSG ... 11 PDF); nullopt for the others.
std::optional<MailFileType> mailFileTypeOf(SaveType type);
// The file type of a selected-mails save (1 MSG, 2 EML, 3 RTF, 4 HTML, 5 PDF).
std::optional<MailFileType> mailFileTypeOfSelection(int code);
// ".msg", ".eml", ".rtf", ".html", ".pdf".
std::string_view mailFileExtension(MailFileType type);

struct MailFileOptions {
  NamingConvention naming = NamingConvention::Subject;
  bool unicodeMsg = true;                 // MSG strings as UTF-16 (else the message's code page)
  std::filesystem::path dataFolder;       // the program's data folder (PDF logo), may be empty
};

struct MailFileResult {
  std::filesystem::path path;             // the file written
  writers::WriteSummary summary;          // what the progress window shows, skipped/failed steps
};

// The file name the naming convention gives the mail, without extension and
// before sanitising and making it unique.
std::string mailFileBaseName(const store::ItemRecord& record, NamingConvention naming);

// Saves `record` into `dir` (which exists).  Throws outputs::OutputFileError
// or mailstore::MailStoreError when the file cannot be made; nothing is left
// behind then.
MailFileResult saveMailAsFile(const store::ItemRecord& record, MailFileType type, const std::filesystem::path& dir,
                              const MailFileOptions& options);

}  // namespace qm::convert
