#include "convert/mail_file.h"

#include "mailstore/eml/eml_writer.h"
#include "mailstore/mail_store_error.h"
#include "mailstore/msg/msg_writer.h"
#include "outputs/output_file.h"
#include "outputs/output_naming.h"
#include "writers/item_writers.h"

namespace qm::convert {

std::optional<MailFileType> mailFileTypeOf(SaveType type) {
  switch (type) {
    case SaveType::Msg: return MailFileType::Msg;
    case SaveType::Eml: return MailFileType::Eml;
    case SaveType::Rtf: return MailFileType::Rtf;
    case SaveType::Html: return MailFileType::Html;
    case SaveType::Pdf: return MailFileType::Pdf;
    default: return std::nullopt;
  }
}

std::optional<MailFileType> mailFileTypeOfSelection(int code) {
  if (code < 1 || code > 5) return std::nullopt;
  return mailFileTypeOf(static_cast<SaveType>(code + 6));
}

std::string_view mailFileExtension(MailFileType type) {
  switch (type) {
    case MailFileType::Msg: return ".msg";
    case MailFileType::Eml: return ".eml";
    case MailFileType::Rtf: return ".rtf";
    case MailFileType::Html: return ".html";
    case MailFileType::Pdf: return ".pdf";
  }
  return "";
}

// Interim: subject only, MSG and EML only.
std::string mailFileBaseName(const store::ItemRecord& record, NamingConvention) {
  if (record.envelope && record.envelope->subject && !record.envelope->subject->text.empty())
    return record.envelope->subject->text;
  return "Unknown";
}

MailFileResult saveMailAsFile(const store::ItemRecord& record, MailFileType type, const std::filesystem::path& dir,
                              const MailFileOptions& options) {
  MailFileResult result;
  const mailstore::MessageData message = writers::writeMail(record, {}, result.summary);
  const std::string ext(mailFileExtension(type));
  const std::string name = outputs::sanitizeFileName(mailFileBaseName(record, options.naming)) + ext;
  Bytes bytes;
  if (type == MailFileType::Msg)
    bytes = mailstore::writeMsg(message, {options.unicodeMsg ? mailstore::MsgFormat::Unicode : mailstore::MsgFormat::Ansi});
  else if (type == MailFileType::Eml)
    bytes = mailstore::writeEml(message);
  else
    throw mailstore::MailStoreError("this file type is not written yet");
  outputs::OutputFile file = outputs::createUniqueFile(dir, outputs::counterBeforeExtension(name, ext));
  file.append(bytes);
  file.commit();
  result.path = file.path();
  return result;
}

}  // namespace qm::convert
