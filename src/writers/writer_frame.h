// The steps every item writer shares: creation with a message class, the
// message-level properties of the envelope, the bodies, sender and
// representing properties, recipients, attachments (with the compaction
// options) and embedded messages built inside their attachments.  Each step
// is guarded: a failure is counted in the WriteSummary and the item goes on.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "mailstore/message_data.h"
#include "store/messaging/item_record.h"
#include "writers/writer_context.h"

namespace qm::writers {

// Runs one step; an exception becomes a failure of the item named `what`,
// except one that leaves the destination unusable, which passes on.
void guarded(WriteSummary& summary, std::string_view what, const std::function<void()>& step);

// The stored message class when it starts with one of `family` (compared
// without case: custom forms such as "IPM.Contact.Vendor" keep theirs), else
// `fallback`.
std::string messageClassIn(const store::ItemRecord& record, std::initializer_list<std::string_view> family,
                           std::string_view fallback);

// Puts the class and every message-level field the record holds: flags
// (their settable bits), icon, importance, flag status, subject (falling back
// to the conversation topic), display texts, times as stored, report and
// original-message properties, transport headers, Internet ids, sender,
// representing and received-by properties as stored, categories, linked
// contacts, item times, and the sub-record tables.  Fills the summary's texts.
void putMessageProperties(const store::ItemRecord& record, std::string_view messageClass,
                          mailstore::MessageData& message, WriteSummary& summary);

// Plain, compressed RTF and HTML bodies, each when present.  A compressed RTF
// that does not decode is left out (and counted) without touching the others;
// the HTML body goes as binary PidTagHtml with the code page it is written in.
void putBodies(const store::ItemRecord& record, mailstore::MessageData& message, WriteSummary& summary);

// The code page of an HTML body: the declared PidTagInternetCodepage when
// positive, else the charset the HTML names (an exact, case-insensitive match
// of a known charset name after "charset="), else UTF-8.
std::uint32_t htmlCodePage(const store::ItemRecord& record);
std::uint32_t charsetCodePage(std::string_view charsetName);  // 0 when unknown

// The recipient table: one row per entry that names anyone; the SMTP address
// is preferred, else the e-mail address; the type defaults to "SMTP" for an
// address with "@".
void putRecipients(const store::ItemRecord& record, mailstore::MessageData& message, WriteSummary& summary);

// PidLidPrivate and the three properties that make an item private, when the
// record says it is ([MS-OXCMSG] PidTagSensitivity 2 unless the record
// stores a sensitivity of its own).
void putPrivateBlock(const store::ItemRecord& record, mailstore::MessageData& message);

// Which attachment is the contact photo (contact writer only).
struct AttachmentRoles {
  int contactPhoto = -1;  // index into record.attachments, or -1
};

// Attachments by value, by reference to a file of the attachment folder, or as
// ZIP archives as the compaction says; embedded messages built by the writer
// of their class inside their attachment, to any depth.  `topLevel` is false
// for the contents of an embedded message, whose attachments are always
// copies.
void putAttachments(const store::ItemRecord& record, const WriterContext& context, bool topLevel,
                    const AttachmentRoles& roles, mailstore::MessageData& message, WriteSummary& summary, int depth);

// The whole item for a class with no steps of its own: message properties
// under the class found in `family` (else `fallback`), bodies, recipients, the
// private marking and the attachments.
mailstore::MessageData buildFramedItem(const store::ItemRecord& record, const WriterContext& context,
                                       WriteSummary& summary, int depth, std::initializer_list<std::string_view> family,
                                       std::string_view fallback);

}  // namespace qm::writers
