// How a job talks to whoever watches it: one method per thing the engine
// announces, each carrying copies of the values (never pointers into the
// engine), and the questions it asks the user.  The GUI implementation turns
// each call into a queued signal; qmtool prints them; tests record them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/messaging/item_record.h"

namespace qm::convert {

// Folder ids the engine makes up for the orphan folders, outside the range of
// store node ids (which have 32 bits), so that they never collide with a
// folder the store lists later.
inline constexpr std::uint64_t kLostFoundId = 0x100000005ull;
inline constexpr std::uint64_t kLostFoundSubBase = 0x200000000ull;
constexpr std::uint64_t lostFoundSubId(std::uint32_t missingParent) { return kLostFoundSubBase | missingParent; }
constexpr bool isLostFoundId(std::uint64_t id) { return id >= kLostFoundId; }

// A folder added to the folder tree.
struct FolderReport {
  std::uint64_t id = 0;        // node id, or one of the orphan folder ids above
  std::uint64_t parentId = 0;  // the listed parent folder, 0 for the tree root
  std::string name;            // UTF-8
  store::ItemClassCode classCode = store::ItemClassCode::None;
  bool lostFound = false;  // "Lost&Found" or one of its subfolders
  friend bool operator==(const FolderReport&, const FolderReport&) = default;
};

// An item handed to a writer during a save.
struct ItemSavedReport {
  std::uint64_t nodeId = 0;
  std::uint64_t folderId = 0;  // source folder (or orphan folder id)
  store::ItemClassCode classCode = store::ItemClassCode::None;
  std::string subject;
  bool written = false;  // false: skipped or failed, see the log
};

enum class IconKind : int { Information = 1, Question = 2, Warning = 3, Error = 4 };
// ContinueAbort: OK and Cancel captioned "Continue" and "Abort" (answers Ok
// and Cancel).
enum class Buttons : int { Ok, OkCancel, YesNo, ContinueAbort };
enum class Answer : int { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

// A message box: the resource string's number (0 for none) and its text.
struct UserMessage {
  int stringId = 0;
  std::string text;
  IconKind icon = IconKind::Information;
  Buttons buttons = Buttons::Ok;
};

class Reporter {
 public:
  virtual ~Reporter() = default;

  // The folder tree was cleared and its root (the source path) inserted.
  virtual void treeRootCreated(const std::string& sourcePath) { (void)sourcePath; }
  // A folder of the source (or an orphan folder) was listed.
  virtual void folderFound(const FolderReport& folder) { (void)folder; }
  // The items that follow belong to this folder; nullopt for "Lost&Found".
  virtual void convertingFolder(const std::optional<std::string>& folderName) { (void)folderName; }
  // Expand the tree to this folder and select it.
  virtual void selectFolder(std::uint64_t folderId) { (void)folderId; }
  // The walk left a subtree: the live scan list starts over.
  virtual void clearScanList() {}
  // A scan ended (also after Stop).
  virtual void scanFinished() {}
  // A save handed one item to its writer.
  virtual void itemSaved(const ItemSavedReport& item) { (void)item; }
  // One line for the status bar.
  virtual void statusText(const std::string& text) { (void)text; }
  // One row of the run log.
  virtual void logRow(const std::string& text) { (void)text; }
  // A part of a split save was closed (its path and size in bytes).
  virtual void partFinished(const std::string& path, std::uint64_t size) {
    (void)path;
    (void)size;
  }
  // A save ended (also after Stop or a failed set-up).
  virtual void saveFinished() {}

  // Shows a message box and returns the answer; a reporter that cannot ask
  // answers as if the user pressed OK (or No for a yes/no question).
  virtual Answer ask(const UserMessage& message) { return message.buttons == Buttons::YesNo ? Answer::No : Answer::Ok; }
};

// Where listed items go during a scan: the preview loaders.  The record is
// valid during the call only.
struct ListedItem {
  std::uint64_t nodeId = 0;
  std::uint64_t folderId = 0;  // the listed folder or orphan folder holding it
  bool inLostFound = false;
};

class PreviewSink {
 public:
  virtual ~PreviewSink() = default;
  virtual void listItem(const ListedItem& item, const store::ItemRecord& record) = 0;
};

}  // namespace qm::convert
