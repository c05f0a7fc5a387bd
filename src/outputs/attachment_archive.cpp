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
  out.displayName = out.entryName + std::string(kArchiveSuffix);
  MemoryZipSink sink;
  ZipWriter zip(sink);
  zip.addEntry(entryInfoOf(attachment, out.entryName), attachment.data);
  zip.finish();
  out.bytes = sink.take();
  return out;
}

FolderArchive zipAttachmentToFolder(const OutputDir& folder, const AttachmentContent& attachment) {
  FolderArchive out;
  out.entryName = attachmentFileName(attachment.name);
  out.displayName = attachment.name;
  OutputFile file = createUniqueFile(folder, counterAfterName(out.entryName, std::string(kArchiveSuffix)));
  FileZipSink sink(file);
  ZipWriter zip(sink);
  zip.addEntry(entryInfoOf(attachment, out.entryName), attachment.data);
  zip.finish();
  file.commit();
  out.path = file.path();
  return out;
}

std::filesystem::path extractAttachmentToFolder(const OutputDir& folder, const AttachmentContent& attachment) {
  OutputFile file = createUniqueFile(folder, counterBeforeName(attachmentFileName(attachment.name)));
  file.append(attachment.data);
  file.commit();
  return file.path();
}

}  // namespace qm::outputs
