/*
 * Turns one attachment into a file: a single-entry ZIP built in memory, a single-entry ZIP created
 * in an output folder, or the raw bytes written to a new file there. Each of the three uses
 * attachmentFileName for the cleaned name and pulls bytes through produce, which reads either the
 * in-memory data or the chunked source. In the folder outputs, commit runs only after the last
 * byte is written.
 */
#include "outputs/attachment_archive.h"

#include "outputs/output_file.h"
#include "outputs/output_naming.h"
#include "outputs/zip_writer.h"

namespace qm::outputs {

namespace {

constexpr std::string_view kArchiveSuffix = ".zip";

ZipEntryInfo entryInfoOf(const AttachmentContent& attachment, std::string entryName) {
  ZipEntryInfo info;
  info.name = std::move(entryName);
  info.modified = attachment.modified;
  info.created = attachment.created;
  return info;
}

// The attachment's bytes handed to `piece` in order.
void produce(const AttachmentContent& attachment, const std::function<void(ByteView)>& piece) {
  // Without a source, the whole data view goes out as one piece, even when it is empty.
  if (!attachment.source) {
    piece(attachment.data);
    return;
  }
  // The callback always asks for more pieces, so a false result is taken as a failed read and
  // thrown as AttachmentSourceError.
  if (!attachment.source->readChunks([&](ByteView p) {
        piece(p);
        return true;
      }))
    throw AttachmentSourceError();
}

void addAttachment(ZipWriter& zip, const AttachmentContent& attachment, std::string entryName) {
  // The writer is handed a producer instead of bytes and calls it with its own sink for each
  // piece.
  zip.addEntry(entryInfoOf(attachment, std::move(entryName)),
               [&](const std::function<void(ByteView)>& piece) { produce(attachment, piece); });
}

}  // namespace

std::string attachmentFileName(std::string_view displayName) {
  NameRules rules;
  rules.treatment = NameRules::Treatment::Remove;
  rules.forbidden = kAttachmentNameChars;
  rules.fallback = "Unknown";
  return sanitizeFileName(baseNameOf(displayName), rules);
}

StoreArchive zipAttachmentForStore(const AttachmentContent& attachment) {
  StoreArchive out;
  out.entryName = attachmentFileName(attachment.name);
  // The entry keeps the attachment's own extension; the archive name only appends ".zip".
  out.displayName = out.entryName + std::string(kArchiveSuffix);
  MemoryZipSink sink;
  ZipWriter zip(sink);
  addAttachment(zip, attachment, out.entryName);
  // finish runs before take, so the taken bytes hold the completed archive.
  zip.finish();
  out.bytes = sink.take();
  return out;
}

FolderArchive zipAttachmentToFolder(const OutputDir& folder, const AttachmentContent& attachment) {
  FolderArchive out;
  out.entryName = attachmentFileName(attachment.name);
  // The link shows the raw display name, while the file and the entry use the cleaned name.
  out.displayName = attachment.name;
  OutputFile file = createUniqueFile(folder, counterAfterName(out.entryName, std::string(kArchiveSuffix)));
  FileZipSink sink(file);
  ZipWriter zip(sink);
  addAttachment(zip, attachment, out.entryName);
  zip.finish();
  file.commit();
  out.path = file.path();
  return out;
}

std::filesystem::path extractAttachmentToFolder(const OutputDir& folder, const AttachmentContent& attachment) {
  OutputFile file = createUniqueFile(folder, counterBeforeName(attachmentFileName(attachment.name)));
  // A source error thrown here leaves the commit below unreached.
  produce(attachment, [&](ByteView piece) { file.append(piece); });
  file.commit();
  return file.path();
}

}  // namespace qm::outputs
