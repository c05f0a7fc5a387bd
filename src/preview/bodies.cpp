/*
 * Chooses an item's body and attachments for display, all in memory. previewBodyOf tries the HTML
 * body first, then the compressed RTF through rtfBodyOf, which unwraps HTML or text carried inside
 * RTF, then the plain body. A candidate counts only if hasVisibleText finds a byte in it.
 * bodyTextOf prefers the stored plain body and otherwise converts whatever previewBodyOf picked
 * into text. previewAttachmentsOf turns each attachment entry into a name, MIME type, content ID
 * and bytes, and writes embedded messages out as EML.
 */
#include "preview/bodies.h"

#include <algorithm>

#include "mailstore/eml/eml_writer.h"
#include "mailstore/html_file/message_bodies.h"
#include "outputs/body_text.h"
#include "rtf/lzfu.h"
#include "rtf/rtf_convert.h"
#include "store/messaging/message_reader.h"
#include "writers/item_writers.h"

namespace qm::preview {

namespace {

// Only bytes above 0x20 count, so a body of spaces, tabs, line breaks or control bytes is treated
// as empty. Every byte of a UTF-8 multibyte sequence is above 0x20, so non-ASCII text counts.
bool hasVisibleText(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 0x20; });
}

// The body the compressed RTF stands for; None when it holds no text.
PreviewBody rtfBodyOf(const store::MessageEnvelope& envelope) {
  if (!envelope.rtfCompressed || envelope.rtfCompressed->empty()) return {};
  auto rtf = rtf::decompressRtf(*envelope.rtfCompressed);
  if (!rtf) return {};
  // Trailing NUL bytes are removed so they are neither part of the encapsulation check nor of a
  // document returned as Rtf.
  std::string document = std::move(rtf->text);
  while (!document.empty() && document.back() == '\0') document.pop_back();
  switch (rtf::encapsulationOf(document)) {
    case rtf::Encapsulation::Html:
      if (auto html = rtf::deencapsulateHtml(document); html && hasVisibleText(*html))
        return {PreviewBody::Kind::Html, mailstore::neutraliseCharsetDeclarations(*html)};
      return {};
    case rtf::Encapsulation::Text:
      if (auto text = rtf::deencapsulateText(document); text && hasVisibleText(*text))
        return {PreviewBody::Kind::Text, std::move(*text)};
      return {};
    case rtf::Encapsulation::None:
      break;
  }
  // A plain RTF document is kept only if its text conversion has a visible character. Otherwise
  // the caller falls through to the plain body.
  if (!hasVisibleText(rtf::rtfToText(document))) return {};
  return {PreviewBody::Kind::Rtf, std::move(document)};
}

Bytes emlOf(const store::ItemRecord& message) {
  writers::WriteSummary summary;
  const mailstore::MessageData data = writers::writeMail(message, {}, summary);
  mailstore::EmlOptions options;
  // writeEml is given the decompressor as a callback, so it can decode the embedded message's own
  // compressed RTF while writing.
  options.rtfDecompressor = [](ByteView stored) -> std::optional<std::string> {
    auto rtf = rtf::decompressRtf(stored);
    if (!rtf) return std::nullopt;
    return std::move(rtf->text);
  };
  return mailstore::writeEml(data, options);
}

std::string embeddedSubject(const store::ItemRecord& message) {
  if (message.envelope) {
    if (message.envelope->subject && !message.envelope->subject->text.empty()) return message.envelope->subject->text;
    if (message.envelope->conversationTopic && !message.envelope->conversationTopic->empty())
      return *message.envelope->conversationTopic;
  }
  // An embedded message with neither subject nor conversation topic is listed as "Untitled.eml".
  return "Untitled";
}

}  // namespace

PreviewBody previewBodyOf(const store::ItemRecord& record) {
  if (!record.envelope) return {};
  const store::MessageEnvelope& envelope = *record.envelope;
  if (envelope.bodyHtml && !envelope.bodyHtml->empty()) {
    std::string html = outputs::decodeHtmlBody(*envelope.bodyHtml, envelope.internetCodepage);
    if (hasVisibleText(html)) return {PreviewBody::Kind::Html, mailstore::neutraliseCharsetDeclarations(html)};
  }
  // The RTF is decompressed only when the HTML body is missing, empty or without visible text.
  if (PreviewBody rtf = rtfBodyOf(envelope); rtf.kind != PreviewBody::Kind::None) return rtf;
  // An empty plain body gives Kind::None rather than an empty Text body.
  if (envelope.body && !envelope.body->empty()) return {PreviewBody::Kind::Text, *envelope.body};
  return {};
}

std::string bodyTextOf(const store::ItemRecord& record) {
  if (!record.envelope) return {};
  // Without a plain body, previewBodyOf can still give Kind::Text, from an RTF document that
  // carries encapsulated text.
  if (record.envelope->body && !record.envelope->body->empty()) return *record.envelope->body;
  const PreviewBody body = previewBodyOf(record);
  switch (body.kind) {
    case PreviewBody::Kind::Html:
      return outputs::htmlToText(body.content);
    case PreviewBody::Kind::Rtf:
      return rtf::rtfToText(body.content);
    case PreviewBody::Kind::Text:
      return body.content;
    case PreviewBody::Kind::None:
      break;
  }
  return {};
}

std::vector<PreviewAttachment> previewAttachmentsOf(const store::ItemRecord& record) {
  std::vector<PreviewAttachment> out;
  out.reserve(record.attachments.size());
  // This counts nameless attachments only. The first nameless one is "fileno 0" and the second
  // "fileno 1", whatever their places among all attachments.
  int nameless = 0;
  for (std::size_t index = 0; index < record.attachments.size(); ++index) {
    const store::AttachmentEntry& entry = record.attachments[index];
    PreviewAttachment a;
    a.contentId = entry.contentId.value_or("");
    if (entry.embedded) {
      a.name = embeddedSubject(*entry.embedded) + ".eml";
      a.mime = "message/rfc822";
      a.bytes = emlOf(*entry.embedded);
    } else {
      if (entry.longFilename && !entry.longFilename->empty())
        a.name = *entry.longFilename;
      else if (entry.filename && !entry.filename->empty())
        a.name = *entry.filename;
      else if (entry.displayName && !entry.displayName->empty())
        a.name = *entry.displayName;
      else
        a.name = "fileno " + std::to_string(nameless++);
      a.mime = entry.mimeTag.value_or("");
      // An entry without data stays in the list with an empty byte vector.
      if (entry.data) {
        auto bytes = store::readAttachmentData(record, index);
        if (!bytes) continue;  // damaged in the store: left out, as the item's damage says
        a.bytes = std::move(*bytes);
      }
    }
    out.push_back(std::move(a));
  }
  return out;
}

// Unlike rtfBodyOf, this neither trims trailing NULs nor checks for visible text.
std::optional<std::string> rtfDocumentOf(ByteView compressed) {
  auto rtf = rtf::decompressRtf(compressed);
  if (!rtf) return std::nullopt;
  return std::move(rtf->text);
}

std::string rtfAsHtml(std::string_view rtf) { return rtf::rtfToHtml(rtf); }

}  // namespace qm::preview
