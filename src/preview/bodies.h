// The body and the attachments of an item as the reading pane and the popups
// show them.  Everything is held in memory; files are made only when the user
// opens or saves an attachment (attachment_files.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "store/messaging/item_record.h"

namespace qm::preview {

struct PreviewBody {
  enum class Kind { None, Html, Rtf, Text };
  Kind kind = Kind::None;
  // Html: a UTF-8 document with no charset declaration of its own; Rtf: the
  // decompressed RTF document; Text: UTF-8 plain text.
  std::string content;
  friend bool operator==(const PreviewBody&, const PreviewBody&) = default;
};

// The body to show: the HTML body (decoded with its code page or its
// charset, declarations removed), else the compressed RTF when it holds text
// (a \fromhtml document gives its HTML, a \fromtext one its text), else the
// plain body, else none.
PreviewBody previewBodyOf(const store::ItemRecord& record);

// The body as plain text (summaries and the notes view): the plain body,
// else the text of the RTF or HTML body.
std::string bodyTextOf(const store::ItemRecord& record);

struct PreviewAttachment {
  std::string name;       // what the pane shows; an embedded message is "<subject>.eml"
  std::string mime;       // PidTagAttachMimeTag ("message/rfc822" for an embedded message)
  std::string contentId;  // for cid: references of the HTML body
  Bytes bytes;            // the file's content; an embedded message as RFC 5322 text
  friend bool operator==(const PreviewAttachment&, const PreviewAttachment&) = default;
};

// The RTF document a PidTagRtfCompressed value holds, decoded as far as it
// goes; nullopt when the value is not compressed RTF.
std::optional<std::string> rtfDocumentOf(ByteView compressed);

// An RTF document as a whole UTF-8 HTML document, for a text viewer.
std::string rtfAsHtml(std::string_view rtf);

// Every attachment of the item, in stored order, with its bytes (none is
// dropped for being small or nameless: a nameless one is "fileno N").
std::vector<PreviewAttachment> previewAttachmentsOf(const store::ItemRecord& record);

}  // namespace qm::preview
