// What the lists and views of the main window keep of each item: plain
// values (UTF-8 texts, FILETIMEs, node ids) built once on the job's thread
// and handed to the UI thread by value.  Nothing points into the store's
// index or into an item record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/file_time.h"
#include "convert/job_sink.h"
#include "preview/bodies.h"
#include "store/messaging/item_record.h"

namespace qm::preview {

// The class of an item or a folder (mail, contact, appointment ...), as the
// reader tells it.
using ItemClassCode = store::ItemClassCode;

// A row of a mail list (mails, reports, posts and items of no known class).
struct MailRow {
  std::string from;              // sent-representing name, else sender name
  std::string to;                // the To recipients joined with ";", else PidTagDisplayTo ...
  std::string subject;           // subject, else conversation topic
  std::optional<FileTime> date;  // mailDate()
  bool unread = false;           // PidTagMessageFlags without mfRead
  bool highImportance = false;   // PidTagImportance 2
  // The texts the row names people with (To, From, Cc, Bcc and every
  // recipient), each as stored: ";"-separated lists are split by the reader.
  std::vector<std::string> correspondents;
  friend bool operator==(const MailRow&, const MailRow&) = default;
};

struct CalendarEntry {
  std::string subject;
  std::string location;
  std::optional<FileTime> start;
  std::optional<FileTime> end;
  friend bool operator==(const CalendarEntry&, const CalendarEntry&) = default;
};

// A contact or a distribution list as a card of the contacts view.
struct ContactCard {
  static constexpr std::size_t kMaxLines = 7;
  bool distList = false;
  std::string title;               // given name, surname, display name, file-as (first not empty)
  std::vector<std::string> lines;  // at most kMaxLines, "Label : value"
  friend bool operator==(const ContactCard&, const ContactCard&) = default;
};

// A task or a journal entry.
struct TaskJournalEntry {
  std::string subject;
  std::optional<FileTime> date;  // task: due date; journal entry: start
  bool hasAttachments = false;
  std::int32_t status = 0;       // tasks: 0 not started ... 4 deferred
  double percentComplete = 0.0;  // tasks: 0.0 to 1.0
  friend bool operator==(const TaskJournalEntry&, const TaskJournalEntry&) = default;
};

struct NoteEntry {
  static constexpr std::int32_t kDefaultColour = 3;  // yellow
  std::string subject;
  std::string text;                      // the note as plain text
  std::int32_t colour = kDefaultColour;  // 0 blue, 1 green, 2 pink, 3 yellow, 4 white, 5 grey
  friend bool operator==(const NoteEntry&, const NoteEntry&) = default;
};

using ListedDetails = std::variant<MailRow, CalendarEntry, ContactCard, TaskJournalEntry, NoteEntry>;

// One item as a scan lists it.  Every item gives one, whatever it holds.
struct ListedRecord {
  convert::ListedItem item;  // node, folder, Lost&Found
  store::ItemClassCode classCode = store::ItemClassCode::None;
  std::string logSubject;           // the subject text of the log row and the scan list
  std::size_t attachmentCount = 0;  // every attachment, embedded messages included
  std::string summary;              // " Label : value\r\n" lines; empty for mails
  ListedDetails details;
};

// --- Whole items for the reading pane and the popups -----------------------

struct MailPreview {
  std::string from;
  std::string to;
  std::string cc;
  std::string subject;
  std::optional<FileTime> date;
  PreviewBody body;
  std::vector<PreviewAttachment> attachments;
};

struct AppointmentPreview {
  std::string subject;
  std::string location;
  std::optional<FileTime> start;
  std::optional<FileTime> end;
  PreviewBody body;
  std::vector<PreviewAttachment> attachments;
};

struct TaskPreview {
  std::string subject;
  std::string owner;
  std::optional<FileTime> dueDate;
  std::optional<FileTime> startDate;
  std::int32_t status = 0;
  double percentComplete = 0.0;
  PreviewBody body;
  std::vector<PreviewAttachment> attachments;
};

struct JournalPreview {
  std::string subject;
  std::string type;
  std::optional<FileTime> start;
  std::optional<FileTime> end;
  std::int32_t durationMinutes = 0;
  std::vector<std::string> companies;
  PreviewBody body;
  std::vector<PreviewAttachment> attachments;
};

// A contact or a distribution list: its card title and its summary lines
// (" Label : value\r\n"), the same texts the card and its tool tip show.
struct ContactPreview {
  bool distList = false;
  std::string title;
  std::string summary;
  std::vector<PreviewAttachment> attachments;
};

// A sticky note: its body by the rule of every item body, on its colour.
struct NotePreview {
  std::string subject;
  std::int32_t colour = NoteEntry::kDefaultColour;  // always 0 to 5
  PreviewBody body;
};

using ItemPreview =
    std::variant<MailPreview, AppointmentPreview, TaskPreview, JournalPreview, ContactPreview, NotePreview>;

}  // namespace qm::preview
