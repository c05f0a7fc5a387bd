/*
 * Names and writes single mail files. mailFileBaseName joins subject, From and date pieces in the
 * order a naming convention gives, and mailFileName runs the result through the output sanitiser
 * with room kept for the extension. saveMailAsFile converts the record once with
 * writers::writeMail, then branches by target. PDF is drawn from the record by a renderer. MSG and
 * EML stream into a unique file that is committed at the end, while RTF and HTML are built in
 * memory before any file is created.
 */
#include "convert/mail_file.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>

#include "base/text.h"
#include "mailstore/eml/eml_writer.h"
#include "mailstore/html_file/html_file_writer.h"
#include "mailstore/msg/msg_writer.h"
#include "mailstore/rtf_file/rtf_file_writer.h"
#include "outputs/output_file.h"
#include "outputs/output_naming.h"
#include "outputs/pdf_output.h"
#include "rtf/lzfu.h"
#include "writers/item_writers.h"

namespace qm::convert {

namespace {

// Characters left out of the subject and From pieces.
constexpr std::string_view kPieceChars = "\\,/:?*\"<>|";
// A piece longer than this many characters keeps its first kPieceKept.
constexpr std::size_t kPieceLimit = 50;
constexpr std::size_t kPieceKept = 40;

// UTF-8 continuation bytes have the pattern 10xxxxxx; skipping them counts characters rather than
// bytes.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string_view trimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// A subject or sender text as a name piece; empty when nothing is left.
std::string namePiece(std::string_view text) {
  // Fixing the UTF-8 first lets the byte-wise filter and the character count run on valid
  // sequences; every removed character is one ASCII byte, so removing it never splits a sequence.
  const std::string valid = sanitizeUtf8(text);
  std::string cleaned;
  cleaned.reserve(valid.size());
  for (char c : valid)
    if (kPieceChars.find(c) == std::string_view::npos) cleaned += c;
  std::size_t characters = 0;
  std::size_t cut = std::string::npos;
  for (std::size_t i = 0; i < cleaned.size(); ++i) {
    if (isContinuation(cleaned[i])) continue;
    // cut is the byte offset where the 41st character starts. With a 60-character ASCII text, cut
    // is 40 and characters ends at 60, which is over 50, so 40 bytes are kept; a 50-character text
    // stays whole.
    if (characters == kPieceKept) cut = i;
    ++characters;
  }
  if (characters > kPieceLimit && cut != std::string::npos) cleaned.resize(cut);
  // Trimming after the cut also drops a space the cut left at the end.
  return std::string(trimSpace(cleaned));
}

std::string subjectPiece(const store::ItemRecord& record) {
  if (!record.envelope) return "Unknown";
  const auto& e = *record.envelope;
  std::string piece;
  if (e.subject) piece = namePiece(e.subject->text);
  if (piece.empty() && e.conversationTopic) piece = namePiece(*e.conversationTopic);
  return piece.empty() ? "Unknown" : piece;
}

std::string fromPiece(const store::ItemRecord& record) {
  std::string piece;
  if (record.envelope) {
    const auto& e = *record.envelope;
    // The sent-representing name is tried first, then the sender name.
    if (e.sentRepresentingName) piece = namePiece(*e.sentRepresentingName);
    if (piece.empty() && e.senderName) piece = namePiece(*e.senderName);
  }
  return piece.empty() ? "Unknown" : piece;
}

// The mail's date in local time: the submit time, else the delivery time.
// The conversation index is no time of the mail and is never read here.
std::optional<std::tm> mailDate(const store::ItemRecord& record) {
  if (!record.envelope) return std::nullopt;
  const auto& e = *record.envelope;
  // A tick count of 0 counts as absent, so a zero submit time falls through to the delivery time.
  store::OptTime t = e.clientSubmitTime && e.clientSubmitTime->ticks != 0 ? e.clientSubmitTime : std::nullopt;
  if (!t && e.messageDeliveryTime && e.messageDeliveryTime->ticks != 0) t = e.messageDeliveryTime;
  if (!t) return std::nullopt;
  // A time that usableUnixSeconds rejects, or that localtime_r cannot convert, gives no date
  // piece.
  const auto unixSeconds = usableUnixSeconds(*t);
  if (!unixSeconds) return std::nullopt;
  const auto seconds = static_cast<std::time_t>(*unixSeconds);
  std::tm tm{};
  if (!localtime_r(&seconds, &tm)) return std::nullopt;
  return tm;
}

enum class DateOrder { DayFirst, YearFirst, MonthFirst };

std::string datePiece(const std::optional<std::tm>& tm, DateOrder order) {
  // Without a date, the piece is empty and the convention's other pieces stand alone.
  if (!tm) return {};
  // tm_mon counts from 0 (January is 0), so 1 is added; tm_year counts years since 1900.
  const int d = tm->tm_mday, m = tm->tm_mon + 1, y = tm->tm_year + 1900;
  char buf[48];
  switch (order) {
    case DateOrder::DayFirst:
      std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", d, m, y);
      break;
    case DateOrder::YearFirst:
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
      break;
    case DateOrder::MonthFirst:
      std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", m, d, y);
      break;
  }
  return buf;
}

std::optional<std::string> expandRtf(ByteView stored) {
  // Passed to the EML writer to expand compressed RTF bodies; nullopt when the stored data does
  // not decompress.
  auto expanded = rtf::decompressRtf(stored);
  if (!expanded) return std::nullopt;
  return std::move(expanded->text);
}

}  // namespace

std::string_view mailFileExtension(SaveTarget type) {
  switch (type) {
    case SaveTarget::Msg:
      return ".msg";
    case SaveTarget::Eml:
      return ".eml";
    case SaveTarget::Rtf:
      return ".rtf";
    case SaveTarget::Html:
      return ".html";
    case SaveTarget::Pdf:
      return ".pdf";
    // Targets that are not mail files get no extension.
    default:
      return "";
  }
}

std::string mailFileBaseName(const store::ItemRecord& record, NamingConvention naming) {
  const std::string subject = subjectPiece(record);
  const std::string from = fromPiece(record);
  const auto date = mailDate(record);
  const std::string dmy = datePiece(date, DateOrder::DayFirst);
  const std::string ymd = datePiece(date, DateOrder::YearFirst);
  const std::string mdy = datePiece(date, DateOrder::MonthFirst);
  // The pieces are joined with no separator, so SubjectDateDmy gives the subject followed directly
  // by the DD-MM-YYYY date.
  switch (naming) {
    case NamingConvention::Subject:
      return subject;
    case NamingConvention::SubjectDateDmy:
      return subject + dmy;
    case NamingConvention::FromSubjectDateYmd:
      return from + subject + ymd;
    case NamingConvention::DateDmyFromSubject:
      return dmy + from + subject;
    case NamingConvention::DateYmdFromSubject:
      return ymd + from + subject;
    case NamingConvention::DateMdySubjectFrom:
      return mdy + subject + from;
    case NamingConvention::DateYmdSubject:
      return ymd + subject;
    case NamingConvention::None:
      break;
  }
  // None, and any value outside the listed conventions, names the file by its subject.
  return subject;
}

std::string mailFileName(const store::ItemRecord& record, NamingConvention naming, SaveTarget type) {
  const std::string_view extension = mailFileExtension(type);
  outputs::NameRules rules;
  // The extension is appended after sanitising, so its bytes are taken off the limit first;
  // ".html" leaves kMaxNameBytes minus 5 for the base name.
  rules.maxBytes = outputs::kMaxNameBytes - extension.size();
  // Used when sanitising leaves no name at all.
  rules.fallback = "Unknown";
  return outputs::sanitizeFileName(mailFileBaseName(record, naming), rules) + std::string(extension);
}

std::string undrawableNote(const std::string& fileName, std::uint64_t characters) {
  // A count of 1 gives "1 character", and any other count the plural.
  return fileName + ": " + std::to_string(characters) + (characters == 1 ? " character" : " characters") +
         " that no installed font can draw, shown as boxes";
}

MailFileResult saveMailAsFile(const store::ItemRecord& record, SaveTarget type, const outputs::OutputDir& dir,
                              const MailFileOptions& options) {
  // Checked before any conversion work is done.
  if (!isMailFileTarget(type)) throw std::invalid_argument("not a mail file target");
  MailFileResult result;
  writers::WriterContext context;
  // MSG and EML take attachments as they are written, a block at a time;
  // RTF and HTML name them only, and PDF draws the record itself.
  context.attachmentSources = true;
  // The conversion runs for every target, so result.summary is filled for PDF too, even though the
  // PDF is drawn from the record and not from message.
  const mailstore::MessageData message = writers::writeMail(record, context, result.summary);
  const std::string extension(mailFileExtension(type));
  const std::string name = mailFileName(record, options.naming, type);

  if (type == SaveTarget::Pdf) {
    // own keeps a renderer made for this call alive until saveMailPdf returns; a renderer passed
    // in options is reused as it is.
    std::unique_ptr<outputs::PdfRenderer> own;
    const outputs::PdfRenderer* renderer = options.pdfRenderer;
    if (!renderer) {
      own = std::make_unique<outputs::PdfRenderer>(options.dataFolder);
      renderer = own.get();
    }
    result.path = outputs::saveMailPdf(record, dir, name, *renderer, &result.undrawableCharacters);
    return result;
  }

  if (type == SaveTarget::Msg || type == SaveTarget::Eml) {
    // Written straight into the file, attachments a block at a time; the
    // file is removed again unless the whole message could be written.
    outputs::OutputFile file = outputs::createUniqueFile(dir, outputs::counterBeforeExtension(name, extension));
    if (type == SaveTarget::Msg) {
      mailstore::writeMsgToFile(message, file.fd(),
                                {options.unicodeMsg ? mailstore::MsgFormat::Unicode : mailstore::MsgFormat::Ansi, 0});
    } else {
      mailstore::EmlOptions eml;
      eml.rtfDecompressor = expandRtf;
      mailstore::writeEml(message, eml, [&](ByteView piece) { file.append(piece); });
    }
    // Reached only when writing threw nothing, so only a fully written message is committed.
    file.commit();
    result.path = file.path();
    return result;
  }

  // RTF and HTML are made in memory first: a mail that cannot be written
  // leaves no file behind.
  const Bytes bytes = type == SaveTarget::Rtf ? mailstore::writeRtfFile(message) : mailstore::writeHtmlFile(message);
  // The file is created only once the bytes exist, so a failed conversion never opens one.
  outputs::OutputFile file = outputs::createUniqueFile(dir, outputs::counterBeforeExtension(name, extension));
  file.append(bytes);
  file.commit();
  result.path = file.path();
  return result;
}

MailFileResult saveMailAsFile(const store::ItemRecord& record, SaveTarget type, const std::filesystem::path& dir,
                              const MailFileOptions& options) {
  // Opens the folder, then delegates to the OutputDir form.
  return saveMailAsFile(record, type, outputs::OutputDir::open(dir), options);
}

}  // namespace qm::convert
