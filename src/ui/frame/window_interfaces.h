// What the main window needs of the dialogs and views that plug into it.
// The window holds these interfaces only; the real dialogs (src/ui/dialogs)
// and views (src/ui/views) implement them, tests bind scripted ones.  Every
// call is made on the UI thread; a call that shows a dialog returns once the
// dialog is closed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/mail_search.h"
#include "app/run_log.h"
#include "jobs/save_job.h"
#include "jobs/save_request.h"
#include "jobs/store_session.h"
#include "preview/records.h"

class QWidget;

namespace qm::ui {

// --- Choosing and opening the source --------------------------------------

// What the select dialog tells the window while it runs.
class SelectMailboxHost {
 public:
  virtual ~SelectMailboxHost() = default;
  // A new source is being opened: forget the previous run (tree, lists, counts).
  virtual void resetScanState() = 0;
  // One row for the run log (the traverse's own texts), in its Description.
  virtual void addLogRow(const std::string& text) = 0;
  // A row of the run log in its own columns (the header rows, the abort row).
  virtual void addLogEntry(const app::LogRow& row) {
    addLogRow((row.description.isEmpty() ? row.itemType : row.itemType + QStringLiteral(": ") + row.description)
                  .toStdString());
  }
  // Show page 0 (mail) before the scan fills it.
  virtual void showFirstPage() = 0;
};

struct SelectMailboxRequest {
  std::filesystem::path previousPath;  // shown in the path box; empty at first start
  bool autoStartAdvanceScan = false;   // start at once on previousPath with the B-tree index
};

struct SelectMailboxResult {
  enum class Kind {
    NotStarted,  // closed before a traverse started
    Opened,      // a traverse ran and built an index: `session` is set
    NoIndex,     // a traverse ran, but ended without an index (stopped, damaged, unreadable)
  };
  Kind kind = Kind::NotStarted;
  std::optional<jobs::StoreSession> session;
  std::filesystem::path sourcePath;
  jobs::StoreKind storeKind = jobs::StoreKind::None;
  bool advanceScan = false;  // the index is the B-tree's (Advance Scan)
};

class SourceDialogs {
 public:
  virtual ~SourceDialogs() = default;
  virtual SelectMailboxResult selectMailbox(QWidget* parent, SelectMailboxHost& host,
                                            const SelectMailboxRequest& request) = 0;
  // The notice the window shows once a scan has ended and its default
  // folder is shown; nothing unless the dialogs have one.
  virtual void showScanNotice(QWidget* parent) { (void)parent; }
};

// --- Saving -------------------------------------------------------------

// What the save options dialog starts from.
struct SaveOptionsInput {
  std::filesystem::path sourcePath;
  std::uint64_t sourceSize = 0;         // bytes; 0 when the source could not be read
  std::string baseName;                 // the source's file name without extension
  std::filesystem::path destination;    // the folder last used (or the source's)
  std::set<std::string> scanAddresses;  // every address the scan saw (split by address)
  jobs::SaveRequest previous;           // the last request made, to start from
};

class SaveDialogs {
 public:
  virtual ~SaveDialogs() = default;
  // The save options dialog; nullopt when cancelled.  The request has no
  // folder selection yet: the window adds it.
  virtual std::optional<jobs::SaveRequest> chooseSaveOptions(QWidget* parent, const SaveOptionsInput& input) = 0;
  // An ANSI PST of a source over the ANSI limit: false when the user declines.
  virtual bool confirmAnsiOversize(QWidget* parent, const jobs::SaveRequest& request, std::uint64_t sourceSize) = 0;
  // Runs the save with its progress dialog and returns what it did.
  virtual jobs::SaveSummary runSave(QWidget* parent, const jobs::StoreSession& session,
                                    const jobs::SaveRequest& request, std::uint64_t totalItems) = 0;
  // The notice that tells the user what the save did.
  virtual void showSaveResult(QWidget* parent, const jobs::SaveRequest& request, const jobs::SaveSummary& summary) = 0;
  // One item saved as a file (1 MSG .. 5 PDF): asks for the destination
  // folder, saves and tells the outcome.
  virtual void saveSingleItem(QWidget* parent, const jobs::StoreSession& session, std::uint64_t nodeId,
                              jobs::SaveTarget target) = 0;
  // The folder for "Save All Contacts as CSV"; nullopt when cancelled.
  virtual std::optional<std::filesystem::path> chooseCsvFolder(QWidget* parent, const std::filesystem::path& start) = 0;
};

// The mailbox targets (Office 365, Exchange, an existing PST): asks for the
// connection and returns the text the options dialog shows for it, or
// nullopt when the user cancels.
class RemoteTargetDialogs {
 public:
  virtual ~RemoteTargetDialogs() = default;
  virtual std::optional<std::string> chooseRemoteTarget(QWidget* parent, jobs::SaveTarget target,
                                                        jobs::SaveRequest& request) = 0;
};

// Find Mailbox (store files on the mounted disks) and Find Message.
class SearchDialogs {
 public:
  virtual ~SearchDialogs() = default;
  // Returns the store file the user picked, if any.
  virtual std::optional<std::filesystem::path> findMailbox(QWidget* parent) = 0;
  // Searches the mails the window listed (`mails`, a fixed copy with node
  // ids); `open` shows a found item in the window, saves read `session`.
  virtual void findMessage(QWidget* parent, const jobs::StoreSession& session, app::MailSnapshot mails,
                           std::function<void(std::uint64_t nodeId)> open) = 0;
};

// --- Views ----------------------------------------------------------------

// The reading pane: one item at a time.
class ReadingPaneSink {
 public:
  virtual ~ReadingPaneSink() = default;
  virtual void clearItem() = 0;
  // A mail read in full (body, attachments); `tempDir` is where attachments
  // may be written when the user opens one.
  virtual void showPreview(const preview::MailPreview& mail, const std::filesystem::path& tempDir) = 0;
  // Anything else: the item's summary as plain text.
  virtual void showText(const std::string& text) = 0;
  // Whether a mailbox is open: with none the empty pane says how to open
  // one, with one it asks for an item.
  virtual void setMailboxOpen(bool /*open*/) {}
};

// The mail list of page 1 (mails, and rows of other classes in mail and
// Lost&Found folders).
class ScanListPage {
 public:
  virtual ~ScanListPage() = default;
  virtual QWidget* widget() = 0;
  virtual void clearRows() = 0;
  virtual void setRows(std::span<const jobs::ItemRow> rows) = 0;     // replaces the list
  virtual void appendRows(std::span<const jobs::ItemRow> rows) = 0;  // the live list of a scan
  virtual void selectFirstRow() = 0;
  // The row the user picked (keyboard or mouse).
  std::function<void(const jobs::ItemRow&)> rowActivated;
};

// The pages of the typed folders: calendar, contacts, tasks, notes, journal.
class FolderPage {
 public:
  virtual ~FolderPage() = default;
  virtual QWidget* widget() = 0;
  virtual void clear() = 0;
  // The folder's items as the scan listed them, each with its node id (the
  // details hold the page's own kind: appointments, cards, tasks or journal
  // entries, notes).
  virtual void showFolder(const std::string& folderName, std::span<const preview::ListedRecord> items) = 0;
};

}  // namespace qm::ui
