// Internet message files (RFC 5322, MIME): a MessageData written as one
// message with GMime, embedded messages as message/rfc822 parts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "mailstore/message_data.h"

namespace qm::mailstore {

// A body derived from an RTF body: HTML or plain text; either may be empty.
struct RtfDerivedBody {
  std::string html;  // UTF-8
  std::string text;  // UTF-8
};

// The body an RTF document stands for: the HTML of a \fromhtml document or
// the text of a \fromtext document ([MS-OXRTFEX]), else both the document's
// plain text and an HTML rendering of it.
RtfDerivedBody bodyFromRtf(std::string_view rtf);

// Expands PidTagRtfCompressed ([MS-OXRTFCP]) into RTF; nullopt when it cannot.
using RtfDecompressor = std::function<std::optional<std::string>(ByteView rtfCompressed)>;

struct EmlOptions {
  // Used only for messages whose sole body is RTF (bodyFromRtf of the
  // expanded RTF); without it such a message has an empty text part.
  RtfDecompressor rtfDecompressor;
};

// The whole message: CRLF line ends, no line longer than 998 octets.
//
// Headers: the original headers of PidTagTransportMessageHeaders (never
// their Content-* and MIME-Version lines), then From, To, Cc, Bcc, Subject,
// Date, Message-ID, In-Reply-To, References, Importance and X-Priority from
// the properties, which replace the original lines of the same names.  Body:
// text/plain, text/html or multipart/alternative; inline parts (content id)
// with the HTML in multipart/related; attachments in multipart/mixed, file
// names by RFC 2231; embedded messages as message/rfc822.
Bytes writeEml(const MessageData& message, const EmlOptions& options = {});
// The same handed to `sink` piece by piece.  An attachment given as a source
// is read and encoded while it is handed over, never held whole; a source
// that turns out damaged throws MailStoreError (some of the message has
// been handed over then).
void writeEml(const MessageData& message, const EmlOptions& options, const std::function<void(ByteView)>& sink);

// A message rendered once and handed over as often as needed, attachments
// given as sources read anew each time: a target that must announce the
// size before the bytes (an IMAP APPEND literal) learns it from size() and
// then sends the very bytes counted, MIME boundaries included.  The message
// and its sources must outlive the stream.
class EmlStream {
 public:
  EmlStream(const MessageData& message, const EmlOptions& options = {});
  ~EmlStream();
  EmlStream(const EmlStream&) = delete;
  EmlStream& operator=(const EmlStream&) = delete;

  // The number of bytes write() hands over: worked out from the sources'
  // sizes where they are exact, else by reading them through once, holding
  // nothing.  Throws MailStoreError when such a source turns out damaged.
  std::uint64_t size() const;
  // The same as writeEml(message, options, sink) would hand over, with the
  // boundaries of this rendering.  Throws MailStoreError when a source turns
  // out damaged (some of the message has been handed over then).
  void write(const std::function<void(ByteView)>& sink) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// MIME charset name of a Windows code page ("utf-8" for 65001, "shift_jis"
// for 932, "windows-1252" ...); empty when the code page has none.
std::string charsetOfCodePage(std::uint32_t codePage);

}  // namespace qm::mailstore
