/*
 * Turns source items into files under a save's output root: one file per mail, an mbox file per
 * folder, an Outlook Express store, or a contacts CSV. Each output is driven the same way: start
 * with the root, then openFolder for each source folder, then scope and write for each of its
 * items, then finish. Mail outputs take the Mail and Other item classes and build each message
 * with its attachments left in the store, so they are read block by block as the message is
 * written. makeFileOutput picks the output for a save target.
 */
#include "convert/file_outputs.h"

#include "mailstore/eml/eml_writer.h"
#include "outputs/output_naming.h"
#include "rtf/lzfu.h"
#include "writers/item_writers.h"

namespace qm::convert {

using store::ItemClassCode;
using store::ItemRecord;

namespace {

// Items of class Other are treated as mail, so they are written rather than skipped.
bool isMailClass(ItemClassCode code) { return code == ItemClassCode::Mail || code == ItemClassCode::Other; }

// An address counts as an Internet address only if it is non-empty, contains '@' and has no space,
// control character or DEL; a name without '@' or with an embedded space is rejected.
bool plainAddress(const std::optional<std::string>& a) {
  if (!a || a->empty() || a->find('@') == std::string::npos) return false;
  for (unsigned char c : *a)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

mailstore::EmlOptions emlOptions() {
  mailstore::EmlOptions options;
  // Stored compressed RTF is expanded only when the EML writer asks; when decompression fails it
  // gets nullopt instead of an exception.
  options.rtfDecompressor = [](ByteView stored) -> std::optional<std::string> {
    auto rtf = rtf::decompressRtf(stored);
    if (!rtf) return std::nullopt;
    return std::move(rtf->text);
  };
  return options;
}

// The mail as the EML save builds it, attachments left in the store read
// while the message is written, not before.
mailstore::MessageData mailOf(const ItemRecord& record, FileOutput::StepCounts& steps) {
  writers::WriteSummary summary;
  writers::WriterContext context;
  context.attachmentSources = true;
  mailstore::MessageData message = writers::writeMail(record, context, summary);
  // The writer's per-item skipped and failed counts are added to the output's running totals, so
  // they are reported even though the item itself counts as written.
  steps.skipped += static_cast<std::uint64_t>(summary.skipped);
  steps.failed += static_cast<std::uint64_t>(summary.failed);
  return message;
}

}  // namespace

// Walks the folder's id/name levels from the root, reusing the directory already made for an id
// and creating a uniquely named one under its parent otherwise. For ids {1,5} named
// {"Inbox","Work"}, a later folder {1,7} reuses Inbox's directory. Pointers into m_byId stay valid
// across inserts because std::map never moves its nodes.
const outputs::OutputDir& FolderDirectories::directoryOf(const OutputFolder& folder) {
  // ids and names must be parallel and non-empty, or there is no level to open.
  if (folder.names.empty() || folder.ids.size() != folder.names.size())
    throw outputs::OutputFileError("no folder to open", m_root.path(),
                                   std::make_error_code(std::errc::invalid_argument));
  const outputs::OutputDir* dir = &m_root;
  for (std::size_t level = 0; level < folder.ids.size(); ++level) {
    auto it = m_byId.find(folder.ids[level]);
    if (it == m_byId.end())
      it = m_byId
               .emplace(folder.ids[level],
                        outputs::createUniqueDirectory(*dir, outputs::sanitizeFileName(folder.names[level])))
               .first;
    dir = &it->second;
  }
  return *dir;
}

// Each key is the decimal text of that level's source id, so two folders with the same name still
// get different keys.
std::vector<std::string> folderKeys(const OutputFolder& folder) {
  std::vector<std::string> keys;
  keys.reserve(folder.ids.size());
  for (std::uint64_t id : folder.ids) keys.push_back(std::to_string(id));
  return keys;
}

std::string senderInternetAddress(const ItemRecord& record) {
  if (!record.envelope) return {};
  const auto& e = *record.envelope;
  // The sender's own address wins over the sent-representing one; a value that is not a plain
  // Internet address is passed over.
  for (const auto* a : {&e.senderEmailAddress, &e.sentRepresentingEmailAddress})
    if (plainAddress(*a)) return **a;
  return {};
}

std::optional<std::uint64_t> mailFileTime(const ItemRecord& record) {
  // A time counts only if it is present and isUsableFileTime accepts it, so an unusable delivery
  // time falls through to the submission time.
  const auto usable = [](const store::OptTime& t) { return t && isUsableFileTime(*t); };
  if (record.envelope) {
    if (usable(record.envelope->messageDeliveryTime)) return record.envelope->messageDeliveryTime->ticks;
    if (usable(record.envelope->clientSubmitTime)) return record.envelope->clientSubmitTime->ticks;
  }
  if (usable(record.creationTime)) return record.creationTime->ticks;
  return std::nullopt;
}

// --- one file per mail ---

MailFilesOutput::MailFilesOutput(SaveTarget type, MailFileOptions options)
    : m_type(type), m_options(std::move(options)) {
  // A renderer is made only for PDF and only when the caller supplied none; m_pdf owns it and
  // m_options keeps a raw pointer to it, so both live and die with this object.
  if (m_type == SaveTarget::Pdf && !m_options.pdfRenderer) {
    m_pdf = std::make_unique<outputs::PdfRenderer>(m_options.dataFolder);
    m_options.pdfRenderer = m_pdf.get();
  }
}

void MailFilesOutput::start(const outputs::OutputDir& root) { m_dirs.emplace(root); }

ItemScope MailFilesOutput::scope(const ItemRecord& record) const {
  return isMailClass(record.classCode) ? ItemScope::Write : ItemScope::Skip;
}

std::string MailFilesOutput::leftOutReason() const {
  // Drops the extension's first character and uppercases the rest by shifting lowercase letters,
  // so ".pdf" would give "PDF files hold mail only".
  std::string name(mailFileExtension(m_type).substr(1));
  for (char& c : name) c = static_cast<char>(c - 'a' + 'A');
  return name + " files hold mail only";
}

void MailFilesOutput::openFolder(const OutputFolder& folder) {
  // Clearing first means that if directoryOf throws, write sees no open folder and refuses,
  // instead of writing into the previous folder's directory.
  m_current = {};
  m_current = m_dirs.value().directoryOf(folder);
}

WriteOutcome MailFilesOutput::write(const ItemRecord& record) {
  if (!m_current.isOpen())
    throw outputs::OutputFileError("no output folder", {}, std::make_error_code(std::errc::no_such_file_or_directory));
  const MailFileResult result = saveMailAsFile(record, m_type, m_current, m_options);
  m_steps.skipped += static_cast<std::uint64_t>(result.summary.skipped);
  m_steps.failed += static_cast<std::uint64_t>(result.summary.failed);
  // A note is kept only when some characters could not be drawn; takeNotes hands them over and
  // empties the list.
  if (result.undrawableCharacters != 0)
    m_notes.push_back(undrawableNote(result.path.filename().string(), result.undrawableCharacters));
  return WriteOutcome::Written;
}

// --- MBOX ---

void MboxFileOutput::start(const outputs::OutputDir& root) { m_mbox.emplace(root); }

ItemScope MboxFileOutput::scope(const ItemRecord& record) const {
  return isMailClass(record.classCode) ? ItemScope::Write : ItemScope::Skip;
}

void MboxFileOutput::openFolder(const OutputFolder& folder) {
  m_mbox.value().openFolder(folder.names, folderKeys(folder));
}

WriteOutcome MboxFileOutput::write(const ItemRecord& record) {
  // Written into the mbox file as it is made, attachments a block at a time.
  const mailstore::MessageData message = mailOf(record, m_steps);
  // The message is not built up whole first: writeEml feeds the mbox's sink as it goes, and the
  // sender and filing time go with it for the mbox separator line.
  const mailstore::EmlOptions options = emlOptions();
  m_mbox.value().appendMessage(
      [&](const std::function<void(ByteView)>& sink) { mailstore::writeEml(message, options, sink); },
      senderInternetAddress(record), mailFileTime(record));
  return WriteOutcome::Written;
}

void MboxFileOutput::finish() {
  if (m_mbox) m_mbox->close();
}

// --- DBX ---

void DbxFileOutput::start(const outputs::OutputDir& root) { m_store.emplace(root); }

ItemScope DbxFileOutput::scope(const ItemRecord& record) const {
  return isMailClass(record.classCode) ? ItemScope::Write : ItemScope::Skip;
}

void DbxFileOutput::openFolder(const OutputFolder& folder) {
  // Reset before opening, for the same reason as in MailFilesOutput::openFolder: a failed open
  // leaves no folder, and write then throws.
  m_current.reset();
  m_current = m_store.value().openFolder(folder.names, folderKeys(folder));
}

WriteOutcome DbxFileOutput::write(const ItemRecord& record) {
  if (!m_current)
    throw outputs::OutputFileError("no output folder", {}, std::make_error_code(std::errc::no_such_file_or_directory));
  // Written into the folder file as it is made, attachments a block at a time.
  const mailstore::MessageData mail = mailOf(record, m_steps);
  const mailstore::EmlOptions options = emlOptions();
  outputs::DbxMessage message;
  message.write = [&](const std::function<void(ByteView)>& sink) { mailstore::writeEml(mail, options, sink); };
  if (record.envelope) {
    const auto& e = *record.envelope;
    constexpr std::int64_t kMsgFlagRead = 0x1;  // PidTagMessageFlags mfRead
    // With an envelope, every message is marked downloaded. It is marked read when the flags are
    // absent or their read bit is set, so a flags value of 0 leaves it unread.
    message.flags = outputs::kDbxFlagDownloaded;
    if (!e.messageFlags || (*e.messageFlags & kMsgFlagRead)) message.flags |= outputs::kDbxFlagRead;
    if (e.clientSubmitTime && isUsableFileTime(*e.clientSubmitTime)) message.sentTime = e.clientSubmitTime->ticks;
    if (e.messageDeliveryTime && isUsableFileTime(*e.messageDeliveryTime))
      message.receivedTime = e.messageDeliveryTime->ticks;
    if (e.subject) message.subject = e.subject->text;
    if (e.internetMessageId) message.messageId = *e.internetMessageId;
    message.senderName = e.senderName ? *e.senderName : e.sentRepresentingName.value_or("");
    message.senderAddress = senderInternetAddress(record);
    if (e.displayTo) message.receiverName = *e.displayTo;
  }
  // Reached when there is no envelope or no usable delivery time; mailFileTime then falls back to
  // the submission time and then the creation time.
  if (!message.receivedTime) message.receivedTime = mailFileTime(record);
  // Only To recipients, or those with no type, are considered. The first one with a plain SMTP or
  // email address sets the receiver address and ends the loop. That recipient's display name is
  // used only when displayTo gave no name.
  for (const auto& r : record.recipients) {
    if (r.recipientType && *r.recipientType != store::RecipientType::To) continue;
    if (plainAddress(r.smtpAddress))
      message.receiverAddress = *r.smtpAddress;
    else if (plainAddress(r.emailAddress))
      message.receiverAddress = *r.emailAddress;
    if (!message.receiverAddress.empty()) {
      if (message.receiverName.empty() && r.displayName) message.receiverName = *r.displayName;
      break;
    }
  }
  if (!record.attachments.empty()) message.flags |= outputs::kDbxFlagHasAttachment;
  m_store.value().addMessage(*m_current, message);
  return WriteOutcome::Written;
}

void DbxFileOutput::finish() {
  if (m_store) m_store->finish();
}

// --- contacts CSV ---

void ContactsCsvFileOutput::start(const outputs::OutputDir& root) { m_csv.emplace(root); }

ItemScope ContactsCsvFileOutput::scope(const ItemRecord& record) const {
  // A non-contact is left out, and leftOutReason explains why; a contact that isOutcome CSV data
  // cannot use is only skipped.
  if (record.classCode != ItemClassCode::Contact) return ItemScope::LeaveOut;
  return outputs::isCsvContact(record) ? ItemScope::Write : ItemScope::Skip;
}

void ContactsCsvFileOutput::openFolder(const OutputFolder& folder) {
  m_csv.value().openFolder(folder.names, folder.folderClass, folderKeys(folder));
}

WriteOutcome ContactsCsvFileOutput::write(const ItemRecord& record) {
  return m_csv.value().writeItem(record) ? WriteOutcome::Written : WriteOutcome::Skipped;
}

void ContactsCsvFileOutput::finish() {
  if (m_csv) m_csv->close();
}

const std::vector<std::filesystem::path>& ContactsCsvFileOutput::files() const {
  // A static empty list lets the returned reference stay valid even when start was never called.
  static const std::vector<std::filesystem::path> none;
  return m_csv ? m_csv->files() : none;
}

std::unique_ptr<FileOutput> makeFileOutput(const SaveRequest& options) {
  if (isMailFileTarget(options.target)) {
    MailFileOptions mail;
    // One-file-per-mail targets need a file naming scheme, so None falls back to naming by
    // subject.
    mail.naming = options.naming == NamingConvention::None ? NamingConvention::Subject : options.naming;
    mail.dataFolder = options.dataFolder;
    return std::make_unique<MailFilesOutput>(options.target, std::move(mail));
  }
  switch (options.target) {
    case SaveTarget::Mbox:
      return std::make_unique<MboxFileOutput>();
    case SaveTarget::Dbx:
      return std::make_unique<DbxFileOutput>();
    case SaveTarget::ContactsCsv:
      return std::make_unique<ContactsCsvFileOutput>();
    // A target with no file output gives nullptr, which the caller must check.
    default:
      return nullptr;
  }
}

}  // namespace qm::convert
