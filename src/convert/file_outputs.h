// The file outputs of a save: one file per mail (MSG, EML, RTF, HTML, PDF)
// in a directory per source folder, one mboxrd file per folder, an Outlook
// Express store with a .dbx file per folder, and a contacts CSV per contacts
// folder.  Each sits under the run's output root and keeps source folders
// apart by id.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/mail_file.h"
#include "convert/target.h"
#include "outputs/contacts_csv.h"
#include "outputs/dbx_writer.h"
#include "outputs/mbox_output.h"
#include "outputs/pdf_output.h"

namespace qm::convert {

// Directories for the source folders, one per folder id: a folder's
// directory lies in its parent's, named after it (sanitised); a name already
// taken there (a sibling of the same name, anything left by someone else)
// gets a counter: "Inbox", "Inbox0", "Inbox1" ...
class FolderDirectories {
 public:
  explicit FolderDirectories(outputs::OutputDir root) : m_root(std::move(root)) {}
  // The directory of the folder, made with its missing ancestors.  Throws
  // outputs::OutputFileError when a level cannot be made.
  const outputs::OutputDir& directoryOf(const OutputFolder& folder);

 private:
  outputs::OutputDir m_root;
  std::map<std::uint64_t, outputs::OutputDir> m_byId;
};

// Each level's key for the outputs that tell folders apart: its source id.
std::vector<std::string> folderKeys(const OutputFolder& folder);

// The envelope sender's Internet address when the record has one (for the
// mbox "From " line and the DBX index); empty otherwise.
std::string senderInternetAddress(const store::ItemRecord& record);
// The time a mail is filed under: delivery, else submission, else creation.
std::optional<std::uint64_t> mailFileTime(const store::ItemRecord& record);

// MSG, EML, RTF, HTML, PDF: one file per mail.
class MailFilesOutput final : public FileOutput {
 public:
  MailFilesOutput(SaveTarget type, MailFileOptions options);
  void start(const outputs::OutputDir& root) override;
  ItemScope scope(const store::ItemRecord& record) const override;
  std::string leftOutReason() const override;
  void openFolder(const OutputFolder& folder) override;
  WriteOutcome write(const store::ItemRecord& record) override;
  void finish() override {}
  StepCounts steps() const override { return m_steps; }
  std::vector<std::string> takeNotes() override { return std::exchange(m_notes, {}); }

 private:
  SaveTarget m_type;
  MailFileOptions m_options;
  std::unique_ptr<outputs::PdfRenderer> m_pdf;  // one for the whole save: fonts and logo are loaded once
  std::optional<FolderDirectories> m_dirs;
  outputs::OutputDir m_current;
  StepCounts m_steps;
  std::vector<std::string> m_notes;
};

// MBOX: an mboxrd file per folder, ".sbd" directories for subfolders.
class MboxFileOutput final : public FileOutput {
 public:
  void start(const outputs::OutputDir& root) override;
  ItemScope scope(const store::ItemRecord& record) const override;
  std::string leftOutReason() const override { return "an mbox file holds mail only"; }
  void openFolder(const OutputFolder& folder) override;
  WriteOutcome write(const store::ItemRecord& record) override;
  void finish() override;
  StepCounts steps() const override { return m_steps; }

 private:
  std::optional<outputs::MboxOutput> m_mbox;
  StepCounts m_steps;
};

// DBX: Folders.dbx and a .dbx file per folder in the output root.
class DbxFileOutput final : public FileOutput {
 public:
  void start(const outputs::OutputDir& root) override;
  ItemScope scope(const store::ItemRecord& record) const override;
  std::string leftOutReason() const override { return "an Outlook Express store holds mail only"; }
  void openFolder(const OutputFolder& folder) override;
  WriteOutcome write(const store::ItemRecord& record) override;
  void finish() override;
  StepCounts steps() const override { return m_steps; }

 private:
  std::optional<outputs::DbxStore> m_store;
  std::optional<std::uint32_t> m_current;
  StepCounts m_steps;
};

// Contacts CSV: a CSV file per contacts folder; other items are left out.
class ContactsCsvFileOutput final : public FileOutput {
 public:
  void start(const outputs::OutputDir& root) override;
  ItemScope scope(const store::ItemRecord& record) const override;
  std::string leftOutReason() const override { return "the contact holds no contact fields"; }
  void openFolder(const OutputFolder& folder) override;
  WriteOutcome write(const store::ItemRecord& record) override;
  void finish() override;

  const std::vector<std::filesystem::path>& files() const;

 private:
  std::optional<outputs::ContactsCsvOutput> m_csv;
};

}  // namespace qm::convert
