/*
 * Keeps what a scan found in memory, folder by folder. addFolder registers each folder once by id:
 * the vector owns the entries in report order and the map finds them. It also notes the first
 * top-level Lost&Found. place sends each listed item to its folder, or to Lost&Found when the
 * folder is unknown, either as a typed record or as a trimmed list row. Every row is also added to
 * a search list that is copied on write once mailSnapshot has handed it out, so a snapshot never
 * changes. clear resets all of it.
 */
#include "ui/models/scan_model.h"

namespace qm::ui {

using store::ItemClassCode;

// Only the five typed classes get their own kind; any other class, mail included, gives Mail.
FolderKind folderKindOf(ItemClassCode folderClass) {
  switch (folderClass) {
    case ItemClassCode::Appointment:
      return FolderKind::Calendar;
    case ItemClassCode::Contact:
      return FolderKind::Contacts;
    case ItemClassCode::Journal:
      return FolderKind::Journal;
    case ItemClassCode::StickyNote:
      return FolderKind::Notes;
    case ItemClassCode::Task:
      return FolderKind::Tasks;
    default:
      return FolderKind::Mail;
  }
}

bool itemBelongsTo(ItemClassCode itemClass, FolderKind kind) {
  switch (kind) {
    case FolderKind::Calendar:
      return itemClass == ItemClassCode::Appointment;
    case FolderKind::Contacts:
      // A contacts folder keeps distribution lists as well as contacts.
      return itemClass == ItemClassCode::Contact || itemClass == ItemClassCode::DistList;
    case FolderKind::Journal:
      return itemClass == ItemClassCode::Journal;
    case FolderKind::Notes:
      return itemClass == ItemClassCode::StickyNote;
    case FolderKind::Tasks:
      return itemClass == ItemClassCode::Task;
    case FolderKind::Mail:
      // A mail folder keeps no records, so every item placed there becomes a row.
      return false;
  }
  return false;
}

void ScanModel::clear() {
  m_folders.clear();
  m_byId.clear();
  m_inbox.reset();
  m_lostFound.reset();
  m_rowSummaries.clear();
  // A new vector rather than a cleared one, so a snapshot handed out earlier keeps its rows.
  m_mails = std::make_shared<std::vector<app::MailSearchRow>>();
  m_mailsHandedOut = false;
}

const ScanFolderEntry& ScanModel::addFolder(const jobs::ScanFolder& folder) {
  if (auto it = m_byId.find(folder.id); it != m_byId.end()) return *it->second;
  auto entry = std::make_unique<ScanFolderEntry>();
  entry->id = folder.id;
  entry->parentId = folder.parentId;
  entry->name = folder.name;
  entry->lostFound = folder.lostFound;
  // Lost&Found and its subfolders list whatever they recover as rows.
  entry->kind = folder.lostFound ? FolderKind::Mail : folderKindOf(folder.classCode);
  // Only the first Lost&Found is taken, and only if its parent is unknown or is not Lost&Found
  // itself, so a subfolder reported first can never win.
  if (folder.lostFound && !m_lostFound) {
    const auto parent = m_byId.find(folder.parentId);
    if (parent == m_byId.end() || !parent->second->lostFound) m_lostFound = folder.id;
  }
  // The entry lives on the heap, so this reference and the map's pointer stay valid after the
  // unique_ptr moves into the vector.
  ScanFolderEntry& ref = *entry;
  m_byId.emplace(folder.id, entry.get());
  m_folders.push_back(std::move(entry));
  return ref;
}

const ScanFolderEntry* ScanModel::place(const jobs::ItemRow& row, preview::ListedRecord record) {
  ScanFolderEntry* target = nullptr;
  if (auto it = m_byId.find(row.folderId); it != m_byId.end()) {
    target = it->second;
  } else if (m_lostFound) {
    target = m_byId.at(*m_lostFound);
  }
  if (!target) return nullptr;

  // A record needs a typed folder, a readable row and a class of the folder's own kind. For
  // example, a mail in a Calendar folder fails the class test and becomes a row there.
  if (target->kind != FolderKind::Mail && row.readable && itemBelongsTo(row.classCode, target->kind)) {
    // Tasks and journal entries without anything to show stay out of their lists.
    if ((target->kind == FolderKind::Tasks || target->kind == FolderKind::Journal) && record.summary.empty())
      return nullptr;
    target->records.push_back(std::move(record));
    ++target->count;
    return target;
  }
  // A list row, built from the item's own record: a mail anywhere, and any
  // item a typed folder does not hold as its own kind.
  jobs::ItemRow kept = row;
  kept.from = listText(row.from);
  kept.to = listText(row.to);
  if (row.classCode == ItemClassCode::Mail) {
    kept.subject = listText(row.subject);
  } else {
    kept.subject = titleOf(row, record);
    // Keyed by node id: a later row with the same node id replaces the summary.
    if (!record.summary.empty()) m_rowSummaries.insert_or_assign(row.nodeId, std::move(record.summary));
  }
  // Find Message searches what the mail list shows: every row, not only mails.
  if (m_mailsHandedOut) {
    m_mails = std::make_shared<std::vector<app::MailSearchRow>>(*m_mails);
    m_mailsHandedOut = false;
  }
  m_mails->push_back(app::mailSearchRow(kept, QString::fromStdString(target->name)));
  target->rows.push_back(std::move(kept));
  ++target->count;
  // The Inbox is the first folder named exactly "Inbox" to get a mail row; a typed record never
  // sets it.
  if (row.classCode == ItemClassCode::Mail && !m_inbox && target->name == "Inbox") m_inbox = target->id;
  return target;
}

app::MailSnapshot ScanModel::mailSnapshot() const {
  m_mailsHandedOut = true;
  return m_mails;
}

std::string ScanModel::rowSummary(std::uint64_t nodeId) const {
  auto it = m_rowSummaries.find(nodeId);
  return it == m_rowSummaries.end() ? std::string() : it->second;
}

const ScanFolderEntry* ScanModel::folder(std::uint64_t id) const {
  auto it = m_byId.find(id);
  return it == m_byId.end() ? nullptr : it->second;
}

std::vector<const ScanFolderEntry*> ScanModel::foldersOfKind(FolderKind kind) const {
  std::vector<const ScanFolderEntry*> out;
  for (const auto& entry : m_folders)
    if (entry->kind == kind && !entry->lostFound) out.push_back(entry.get());
  return out;
}

// A byte of the form 10xxxxxx continues a character, so only lead bytes are counted. With kCutTo
// 249 and kMaxText 250: the 250th character's byte offset becomes cutAt, and a 251st character
// returns the 249 characters before cutAt. A text of exactly 250 characters comes back whole.
std::string ScanModel::listText(const std::string& text) {
  // Count characters by their lead bytes; stop at the start of the one past kCutTo.
  std::size_t chars = 0;
  std::size_t cutAt = std::string::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;
    if (chars == kCutTo) cutAt = i;
    ++chars;
    if (chars > kMaxText) return text.substr(0, cutAt);
  }
  return text;
}

// The order is the contact card title, then the record's log subject, then the row subject, then
// the kind's name; any other class gives an empty title.
std::string ScanModel::titleOf(const jobs::ItemRow& row, const preview::ListedRecord& record) {
  if (const auto* card = std::get_if<preview::ContactCard>(&record.details); card && !card->title.empty())
    return card->title;
  if (!record.logSubject.empty()) return record.logSubject;
  if (!row.subject.empty()) return row.subject;
  switch (row.classCode) {
    case ItemClassCode::Appointment:
      return "Calendar";
    case ItemClassCode::Contact:
    case ItemClassCode::DistList:
      return "Contacts";
    case ItemClassCode::Journal:
      return "Journal";
    case ItemClassCode::StickyNote:
      return "Notes";
    case ItemClassCode::Task:
      return "Tasks";
    default:
      return {};
  }
}

}  // namespace qm::ui
