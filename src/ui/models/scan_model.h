// What a scan found, per folder, kept in memory so that browsing never reads
// the store again for lists: each folder's whole name, its kind, its count
// and what it holds.  Mail folders (and Lost&Found) hold list rows of every
// class; a typed folder (calendar, contacts, journal, notes, tasks) holds the
// listed records of its own kind's items (with their node ids, so that they
// open), and rows for items of another class, so nothing the scan listed is
// lost.  A task or journal entry whose summary is empty is listed and
// counted by the scan but not kept by its typed folder.  UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/mail_search.h"
#include "jobs/store_session.h"
#include "preview/records.h"

namespace qm::ui {

// A folder's kind, numbered as the pages' folder kinds are.
enum class FolderKind : int { Mail = 6, Calendar = 9, Contacts = 10, Journal = 11, Notes = 12, Tasks = 13 };

FolderKind folderKindOf(store::ItemClassCode folderClass);
// Whether an item of `itemClass` belongs in a folder of `kind`'s own collection.
bool itemBelongsTo(store::ItemClassCode itemClass, FolderKind kind);

struct ScanFolderEntry {
  std::uint64_t id = 0;
  std::uint64_t parentId = 0;
  std::string name;  // whole, as the store gives it
  FolderKind kind = FolderKind::Mail;
  bool lostFound = false;
  std::uint64_t count = 0;                     // items placed here
  std::vector<jobs::ItemRow> rows;             // list rows, in arrival order
  std::vector<preview::ListedRecord> records;  // typed folders: their own kind's items
};

class ScanModel {
 public:
  // Longer list texts keep their first kCutTo whole characters.
  static constexpr std::size_t kMaxText = 250;
  static constexpr std::size_t kCutTo = 249;

  void clear();
  // A folder met again is left as it is.
  const ScanFolderEntry& addFolder(const jobs::ScanFolder& folder);
  // Places one listed item (its row and its record): in its folder, else in
  // Lost&Found; nullptr when there is neither, or when its typed folder does
  // not keep it.
  const ScanFolderEntry* place(const jobs::ItemRow& row, preview::ListedRecord record);

  const ScanFolderEntry* folder(std::uint64_t id) const;
  // In the order the scan reported them.
  const std::vector<std::unique_ptr<ScanFolderEntry>>& folders() const { return m_folders; }
  std::vector<const ScanFolderEntry*> foldersOfKind(FolderKind kind) const;
  // The first folder named exactly "Inbox" that received a mail.
  std::optional<std::uint64_t> inboxFolder() const { return m_inbox; }
  std::optional<std::uint64_t> lostFoundFolder() const { return m_lostFound; }
  // Every row of the mail lists (mails and the other items they show), in
  // the order they were placed, as the search reads them.  Built as the rows are placed; the copy handed out is never
  // changed afterwards (a row placed later goes into a new copy).
  app::MailSnapshot mailSnapshot() const;
  // The summary of a list row that is not a mail (its text for the reading
  // pane); empty for mails and unknown nodes.
  std::string rowSummary(std::uint64_t nodeId) const;

  // A list text as the list keeps it: over kMaxText characters, its first
  // kCutTo (UTF-8 characters, never a part of one).
  static std::string listText(const std::string& text);
  // A non-mail row's title: the item's own title (a contact's card title,
  // else its subject), else the name of its kind.
  static std::string titleOf(const jobs::ItemRow& row, const preview::ListedRecord& record);

 private:
  std::vector<std::unique_ptr<ScanFolderEntry>> m_folders;
  std::unordered_map<std::uint64_t, ScanFolderEntry*> m_byId;
  std::optional<std::uint64_t> m_inbox;
  std::optional<std::uint64_t> m_lostFound;
  std::unordered_map<std::uint64_t, std::string> m_rowSummaries;
  std::shared_ptr<std::vector<app::MailSearchRow>> m_mails = std::make_shared<std::vector<app::MailSearchRow>>();
  mutable bool m_mailsHandedOut = false;
};

}  // namespace qm::ui
