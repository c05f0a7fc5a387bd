// RFC 5322 / MIME writer on GMime 3.  GMime writes LF line ends; the text is
// handed to it with LF only and every part is 7bit, quoted-printable or
// base64, so turning each LF into CRLF at the end is exact.
#include "mailstore/eml/eml_writer.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file_time.h"
#include "base/library_log.h"
#include "mailstore/mail_store_error.h"
#include "mailstore/msg/msg_tags.h"
#include "mailstore/prop_tags.h"
#include "rtf/rtf_convert.h"

namespace qm::mailstore {

namespace {

// Embedded messages deeper than this are left out; real mail nests a few.
constexpr int kMaxEmbeddingDepth = 64;
// RFC 5322's limit on the characters of a line, not counting the CRLF; a header line longer than
// this is handed to GMime to fold.
constexpr std::size_t kMaxLine = 998;

// Deleter for GPtr: drops the held GObject reference and does nothing for a null pointer, so a
// GPtr can hold any GObject-derived type.
struct GObjectUnref {
  void operator()(void* p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// Lowercases ASCII letters byte by byte; the cast to unsigned char keeps bytes above 0x7F valid
// input to tolower.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Trims whitespace at both ends: "  a b " gives "a b", and an all-blank string gives "".
std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// A string property, or null when it is missing, not a string, or empty: callers treat an empty
// string as absent.
const std::string* stringProp(const PropertyBag& bag, std::uint16_t id) {
  const PropValue* v = bag.find(id);
  const std::string* s = v ? v->asString() : nullptr;
  return s && !s->empty() ? s : nullptr;
}

std::optional<FileTime> timeProp(const PropertyBag& bag, std::uint16_t id) {
  const PropValue* v = bag.find(id);
  if (!v) return std::nullopt;
  // Zero and values past the year 9999 are no date a header can carry.
  if (auto t = std::get_if<FileTime>(&v->data()); t && t->ticks != 0 && isUsableFileTime(*t)) return *t;
  return std::nullopt;
}

// CR LF and lone CR become LF: GMime works with LF line ends.
std::string toLf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // A CR followed by LF yields one LF, so "a\r\nb\rc" becomes "a\nb\nc".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// One header of the original transport headers, its value as written
// (folded lines kept, LF line ends, leading blank after the colon included).
struct RawHeader {
  std::string name;
  std::string raw;  // " value\n\tcontinued\n"
  // The value on one line: each continuation is trimmed and joined with a single space. This is
  // what GMime gets as the header's value.
  std::string unfolded;
  bool rewrite = false;  // a line too long, or 8-bit text: GMime writes it anew
};

bool needsRewrite(std::string_view line) {
  return line.size() > kMaxLine ||
         std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Splits header text into headers up to the first empty line. Continuation lines before any header
// are dropped, as are lines with no colon, a colon first, or a name holding spaces or control
// bytes. For example, "Subject: a\n\tb\n" gives name "Subject", raw " a\n\tb\n" and unfolded "a
// b".
std::vector<RawHeader> parseTransportHeaders(std::string_view text) {
  std::vector<RawHeader> out;
  const std::string lf = toLf(text);
  std::size_t pos = 0;
  while (pos < lf.size()) {
    std::size_t end = lf.find('\n', pos);
    if (end == std::string::npos) end = lf.size();
    std::string_view line(lf.data() + pos, end - pos);
    pos = end + 1;
    if (line.empty()) break;  // end of the header block
    if (line[0] == ' ' || line[0] == '\t') {
      if (out.empty()) continue;
      out.back().raw.append(line).append("\n");
      out.back().unfolded.append(" ").append(trim(line));
      // One over-long or 8-bit continuation line makes GMime rewrite the whole header.
      out.back().rewrite |= needsRewrite(line);
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    std::string name = trim(line.substr(0, colon));
    bool valid = !name.empty();
    for (char c : name) valid &= c > 32 && c < 127;
    if (!valid) continue;
    RawHeader h{std::move(name), std::string(line.substr(colon + 1)) + "\n", trim(line.substr(colon + 1)),
                needsRewrite(line)};
    // A value written right after the colon gets a leading blank, so "Subject:x" keeps raw " x\n".
    if (h.raw.empty() || (h.raw[0] != ' ' && h.raw[0] != '\t')) h.raw.insert(0, " ");
    out.push_back(std::move(h));
  }
  return out;
}

// Sixteen lowercase hex digits, zero-padded: 255 gives "00000000000000ff".
std::string hex64(std::uint64_t v) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// " <a@b> " gives "a@b"; text without both angles is only trimmed.
std::string stripAngles(std::string s) {
  s = trim(s);
  if (s.size() >= 2 && s.front() == '<' && s.back() == '>') s = s.substr(1, s.size() - 2);
  return s;
}

// The charset an HTML body names in its meta element, if any.
std::string sniffHtmlCharset(std::string_view html) {
  // Only the first 4096 bytes are searched, lowercased, so the result is lowercase: a meta tag
  // with charset="ISO-8859-1" gives "iso-8859-1". Quotes and blanks after the '=' are skipped, and
  // the name ends at the first character that is not a letter, a digit or one of - _ . :.
  const std::string head = lower(html.substr(0, std::min<std::size_t>(html.size(), 4096)));
  const std::size_t at = head.find("charset=");
  if (at == std::string::npos) return {};
  std::size_t b = at + 8;
  while (b < head.size() && (head[b] == '"' || head[b] == '\'' || head[b] == ' ')) ++b;
  std::size_t e = b;
  while (e < head.size() && (std::isalnum(static_cast<unsigned char>(head[e])) || head[e] == '-' || head[e] == '_' ||
                             head[e] == '.' || head[e] == ':'))
    ++e;
  return head.substr(b, e - b);
}

// The base64 text of a part's content, 76 characters a line ([RFC 2045]
// 6.8), each line ended by CRLF: what the written message carries for the
// content once its line ends are made CRLF.
class Base64Lines {
 public:
  // The sink receives the text in pieces of at least kFlush bytes, except the last piece from
  // finish().
  explicit Base64Lines(std::function<void(ByteView)> sink) : m_sink(std::move(sink)) {}
  // Every 57 bytes make one line of 76 characters plus CRLF. Fewer than 57 bytes are held in
  // m_group across calls, so the line breaks do not depend on how the input is split.
  void add(ByteView bytes) {
    for (std::uint8_t b : bytes) {
      m_group[m_held++] = b;
      if (m_held == sizeof m_group) {
        encode(ByteView(m_group, m_held));
        m_held = 0;
      }
    }
    // Flushing is checked only once per call, so one large call can buffer more than kFlush before
    // handing it on.
    if (m_out.size() >= kFlush) flush();
  }
  // Must be called last: it encodes the held remainder as a shorter final line, padded with '=',
  // and hands on what is buffered. For example, 58 bytes in all give one full line and a line of 4
  // characters.
  void finish() {
    if (m_held) encode(ByteView(m_group, m_held));
    m_held = 0;
    flush();
  }

 private:
  static constexpr std::size_t kFlush = 64 * 1024;
  // Encodes one line's bytes three at a time into four characters; a last group of one or two
  // bytes gets two or one '=' pads.
  void encode(ByteView line) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < line.size(); i += 3) {
      const std::size_t n = std::min<std::size_t>(3, line.size() - i);
      const std::uint32_t v = (std::uint32_t{line[i]} << 16) | (n > 1 ? std::uint32_t{line[i + 1]} << 8 : 0) |
                              (n > 2 ? std::uint32_t{line[i + 2]} : 0);
      m_out.push_back(static_cast<std::uint8_t>(alphabet[(v >> 18) & 63]));
      m_out.push_back(static_cast<std::uint8_t>(alphabet[(v >> 12) & 63]));
      m_out.push_back(static_cast<std::uint8_t>(n > 1 ? alphabet[(v >> 6) & 63] : '='));
      m_out.push_back(static_cast<std::uint8_t>(n > 2 ? alphabet[v & 63] : '='));
    }
    m_out.push_back('\r');
    m_out.push_back('\n');
  }
  void flush() {
    if (!m_out.empty()) m_sink(m_out);
    m_out.clear();
  }

  std::function<void(ByteView)> m_sink;
  std::uint8_t m_group[57];  // one line's bytes
  std::size_t m_held = 0;
  Bytes m_out;
};

// Turns MessageData into a GMime message tree. build() sets the headers and calls bodyOf(), which
// recurses into build() for embedded messages. A sourced attachment is either read whole or given
// a marker recorded in m_streamed, which the caller later swaps for the source's bytes. m_streamed
// grows with every sourced part built, so one builder serves one render.
class EmlBuilder {
 public:
  // A part whose content comes from a source: the message is rendered with
  // `marker` as its content, and the marker's base64 line is replaced by the
  // source's, read as the message is written.
  struct StreamedPart {
    Bytes marker;
    const ByteSource* source;
  };

  // `holdSources`: sources are read whole into their parts instead.
  EmlBuilder(const EmlOptions& options, bool holdSources) : m_options(options), m_holdSources(holdSources) {}
  const std::vector<StreamedPart>& streamed() const { return m_streamed; }

  // Sets the headers in three steps. First `ours` collects the names the properties will write.
  // Then each original transport header is copied, unless its name is in `ours` or it is a MIME
  // header. Last, the property-derived headers are set. `depth` is the embedding level, 0 for the
  // top message.
  GPtr<GMimeMessage> build(const MessageData& m, int depth) {
    GPtr<GMimeMessage> msg(g_mime_message_new(FALSE));
    GMimeObject* obj = GMIME_OBJECT(msg.get());
    const PropertyBag& p = m.properties;

    // What the properties give replaces the original lines of these names.
    std::vector<std::string> ours;
    const std::string* transportHeaders = stringProp(p, tags::PidTagTransportMessageHeaders.id);
    const std::vector<RawHeader> original =
        transportHeaders ? parseTransportHeaders(*transportHeaders) : std::vector<RawHeader>{};
    auto sender = senderOf(p);
    // A sender without an Internet address: the original From line, when
    // there is one, says more.
    if (sender && sender->second.empty() &&
        std::any_of(original.begin(), original.end(), [](const RawHeader& h) { return lower(h.name) == "from"; }))
      sender.reset();
    if (sender) ours.push_back("from");
    for (auto [type, name] : {std::pair{tags::kRecipientTo, "to"}, std::pair{tags::kRecipientCc, "cc"},
                              std::pair{tags::kRecipientBcc, "bcc"}})
      if (hasRecipients(m, type)) ours.push_back(name);
    const std::string* subject = stringProp(p, tags::PidTagSubject.id);
    // An empty Subject property still claims the name, so the original Subject line is replaced by
    // an empty one rather than kept.
    if (subject || p.find(tags::PidTagSubject.id)) ours.push_back("subject");
    auto date = timeProp(p, tags::PidTagClientSubmitTime.id);
    // The submit time wins; the delivery time is used only when that one is missing or unusable.
    if (!date) date = timeProp(p, tags::PidTagMessageDeliveryTime.id);
    if (date) ours.push_back("date");
    const std::string* messageId = stringProp(p, tags::PidTagInternetMessageId.id);
    if (messageId) ours.push_back("message-id");
    const std::string* inReplyTo = stringProp(p, tags::PidTagInReplyToId.id);
    if (inReplyTo) ours.push_back("in-reply-to");
    const std::string* references = stringProp(p, tags::PidTagInternetReferences.id);
    if (references) ours.push_back("references");
    const PropValue* importance = p.find(tags::PidTagImportance.id);
    if (importance) {
      ours.push_back("importance");
      ours.push_back("x-priority");
    }

    bool originalMessageId = false;
    {
      for (const RawHeader& h : original) {
        const std::string name = lower(h.name);
        // Content-* and MIME-Version lines are dropped because the body GMime writes carries its
        // own.
        if (name.rfind("content-", 0) == 0 || name == "mime-version") continue;
        if (std::find(ours.begin(), ours.end(), name) != ours.end()) continue;
        g_mime_object_append_header(obj, h.name.c_str(), h.unfolded.c_str(), "utf-8");
        // Keep the line as it was written unless RFC 5322 does not allow it
        // (over 998 octets, 8-bit text); GMime folds and encodes it then.
        GMimeHeaderList* list = g_mime_object_get_header_list(obj);
        // The raw value is set on the header just appended, the last in the list, so that its
        // original folding and encoding survive.
        if (!h.rewrite)
          g_mime_header_set_raw_value(g_mime_header_list_get_header_at(list, g_mime_header_list_get_count(list) - 1),
                                      h.raw.c_str());
        // Remembers a copied Message-ID, so that no generated one replaces it below.
        originalMessageId |= name == "message-id";
      }
    }

    if (sender && sender->second.empty() && !sender->first.empty())
      // A name with no Internet address: the name alone, as an empty group
      // (RFC 6854 allows one in From), as recipients without one are written;
      // a mailbox would need an addr-spec and "<>" reads as a null address.
      addMailbox(g_mime_message_get_from(msg.get()), sender->first, sender->second);
    else if (sender)
      internet_address_list_add(
          g_mime_message_get_from(msg.get()),
          GPtr<InternetAddress>(internet_address_mailbox_new(sender->first.c_str(), sender->second.c_str())).get());
    addRecipients(msg.get(), m, tags::kRecipientTo, tags::PidTagDisplayTo.id, GMIME_ADDRESS_TYPE_TO);
    addRecipients(msg.get(), m, tags::kRecipientCc, tags::PidTagDisplayCc.id, GMIME_ADDRESS_TYPE_CC);
    addRecipients(msg.get(), m, tags::kRecipientBcc, tags::PidTagDisplayBcc.id, GMIME_ADDRESS_TYPE_BCC);
    if (std::find(ours.begin(), ours.end(), "subject") != ours.end())
      g_mime_message_set_subject(msg.get(), subject ? subject->c_str() : "", "utf-8");
    // A date that cannot become Unix seconds, or that GLib rejects, leaves no date set.
    if (const auto seconds = date ? qm::usableUnixSeconds(*date) : std::nullopt) {
      if (GDateTime* dt = g_date_time_new_from_unix_utc(*seconds)) {
        g_mime_message_set_date(msg.get(), dt);
        g_date_time_unref(dt);
      }
    }
    // The property's Message-ID comes first, then a copied original one; an id is generated only
    // when neither exists.
    if (messageId) {
      g_mime_message_set_message_id(msg.get(), stripAngles(*messageId).c_str());
    } else if (!originalMessageId) {
      g_mime_message_set_message_id(msg.get(), generatedMessageId(m, sender).c_str());
    }
    if (inReplyTo) g_mime_object_set_header(obj, "In-Reply-To", inReplyTo->c_str(), nullptr);
    if (references) g_mime_object_set_header(obj, "References", references->c_str(), nullptr);
    if (importance) {
      // A missing or non-integer importance reads as 1. Zero or less gives Low with X-Priority 5,
      // 2 or more gives High with 1, and anything else gives Normal with 3.
      const auto level = importance->asInteger().value_or(1);
      g_mime_object_set_header(obj, "Importance", level <= 0 ? "Low" : level >= 2 ? "High" : "Normal", nullptr);
      g_mime_object_set_header(obj, "X-Priority",
                               level <= 0   ? "5 (Lowest)"
                               : level >= 2 ? "1 (Highest)"
                                            : "3 (Normal)",
                               nullptr);
    }
    g_mime_object_set_header(obj, "MIME-Version", "1.0", nullptr);

    // bodyOf() recurses into build() for embedded messages, one level deeper each time.
    GPtr<GMimeObject> body = bodyOf(m, depth);
    g_mime_message_set_mime_part(msg.get(), body.get());
    return msg;
  }

 private:
  using Mailbox = std::pair<std::string, std::string>;  // name, address

  static std::optional<Mailbox> senderOf(const PropertyBag& p) {
    const std::string* name = stringProp(p, tags::PidTagSentRepresentingName.id);
    if (!name) name = stringProp(p, tags::PidTagSenderName.id);
    // Only an Internet address goes into the header; an Exchange DN or
    // other native address does not parse as one.
    std::string address;
    for (auto id : {tags::PidTagSentRepresentingSmtpAddress.id, tags::PidTagSentRepresentingEmailAddress.id,
                    tags::PidTagSenderSmtpAddress.id, tags::PidTagSenderEmailAddress.id}) {
      const std::string* a = stringProp(p, id);
      if (a && a->find('@') != std::string::npos) {
        address = trim(*a);
        break;
      }
    }
    if (!name && address.empty()) return std::nullopt;
    std::string n = name ? *name : std::string();
    if (n == address) n.clear();
    return Mailbox{n, address};
  }

  static bool hasRecipients(const MessageData& m, std::int32_t type) {
    for (const PropertyBag& r : m.recipients)
      if (auto t = r.find(tags::PidTagRecipientType.id); t && (t->asInteger().value_or(0) & 0xF) == type) return true;
    // Without a recipient row of that type, a non-empty display property also counts, matching the
    // fallback in gatherRecipients.
    return stringProp(m.properties, type == tags::kRecipientTo   ? tags::PidTagDisplayTo.id
                                    : type == tags::kRecipientCc ? tags::PidTagDisplayCc.id
                                                                 : tags::PidTagDisplayBcc.id) != nullptr;
  }

  // Recipient rows of one type; without any, the message's display text,
  // each "; "-separated entry an address, or a name (an empty group) when it
  // has none.  The addresses are gathered in a list of their own and handed
  // to the message at once: the message re-encodes its header on every change
  // of its list, which made one add per recipient quadratic.
  static void addRecipients(GMimeMessage* msg, const MessageData& m, std::int32_t type, std::uint16_t displayId,
                            GMimeAddressType list) {
    GPtr<InternetAddressList> gathered(internet_address_list_new());
    gatherRecipients(gathered.get(), m, type, displayId);
    if (internet_address_list_length(gathered.get()) > 0)
      internet_address_list_append(g_mime_message_get_addresses(msg, list), gathered.get());
  }

  static void gatherRecipients(InternetAddressList* out, const MessageData& m, std::int32_t type,
                               std::uint16_t displayId) {
    bool any = false;
    for (const PropertyBag& r : m.recipients) {
      const PropValue* t = r.find(tags::PidTagRecipientType.id);
      if (!t || (t->asInteger().value_or(0) & 0xF) != type) continue;
      const std::string* name = stringProp(r, tags::PidTagDisplayName.id);
      if (!name) name = stringProp(r, tags::PidTagRecipientDisplayName.id);
      std::string address;
      for (auto id : {tags::PidTagSmtpAddress.id, tags::PidTagEmailAddress.id})
        if (const std::string* a = stringProp(r, id); a && address.empty() && a->find('@') != std::string::npos)
          address = trim(*a);
      std::string n = name ? *name : std::string();
      if (n == address) n.clear();
      if (n.empty() && address.empty()) continue;
      addMailbox(out, n, address);
      any = true;
    }
    if (any) return;
    const std::string* display = stringProp(m.properties, displayId);
    if (!display) return;
    std::string_view rest(*display);
    while (!rest.empty()) {
      const std::size_t semi = rest.find(';');
      const std::string entry = trim(rest.substr(0, semi));
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      if (entry.empty()) continue;
      if (entry.find('@') != std::string::npos) {
        // An entry with an '@' that GMime cannot parse still goes in, as a group named by the
        // whole entry.
        GPtr<InternetAddressList> parsed(internet_address_list_parse(nullptr, entry.c_str()));
        if (parsed && internet_address_list_length(parsed.get()) > 0) {
          internet_address_list_append(out, parsed.get());
          continue;
        }
      }
      GPtr<InternetAddress> group(internet_address_group_new(entry.c_str()));
      internet_address_list_add(out, group.get());
    }
  }

  // A name without an Internet address becomes an empty group ("Name:;").
  static void addMailbox(InternetAddressList* out, const std::string& name, const std::string& address) {
    if (address.empty()) {
      GPtr<InternetAddress> group(internet_address_group_new(name.c_str()));
      internet_address_list_add(out, group.get());
      return;
    }
    GPtr<InternetAddress> box(internet_address_mailbox_new(name.empty() ? nullptr : name.c_str(), address.c_str()));
    internet_address_list_add(out, box.get());
  }

  // A stable id for a message that has none: a hash of what identifies it.
  static std::string generatedMessageId(const MessageData& m, const std::optional<Mailbox>& sender) {
    // A 64-bit multiply-xor hash over, in order, the subject, body and display-to, the three
    // times' tick counts and the sender address. mix() adds a 0xFF step after each string, so the
    // boundaries between strings take part in the hash. The same message always gives the same id.
    std::uint64_t h = 1469598103934665603ULL;
    auto mix = [&h](std::string_view s) {
      for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
      h = (h ^ 0xFF) * 1099511628211ULL;
    };
    for (auto id : {tags::PidTagSubject.id, tags::PidTagBody.id, tags::PidTagDisplayTo.id})
      if (const std::string* s = stringProp(m.properties, id)) mix(*s);
    for (auto id : {tags::PidTagClientSubmitTime.id, tags::PidTagMessageDeliveryTime.id, tags::PidTagCreationTime.id})
      if (auto t = timeProp(m.properties, id)) mix(std::to_string(t->ticks));
    std::string domain = "quillmark.invalid";
    if (sender) {
      mix(sender->second);
      const std::size_t at = sender->second.rfind('@');
      if (at != std::string::npos && at + 1 < sender->second.size()) domain = sender->second.substr(at + 1);
    }
    return hex64(h) + "@" + domain;
  }

  // Content is set with the default encoding; callers choose the transfer encoding afterwards.
  static GPtr<GMimeDataWrapper> wrap(std::string_view bytes) {
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    return GPtr<GMimeDataWrapper>(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  }

  static GPtr<GMimeObject> textPart(const char* subtype, std::string_view content, const std::string& charset) {
    GPtr<GMimeTextPart> part(g_mime_text_part_new_with_subtype(subtype));
    // UTF-16 and UTF-32 text keeps its bytes as given and is always base64, because turning CR
    // into LF byte by byte would corrupt wide characters. Other text gets LF line ends and GMime's
    // best encoding within 7-bit, so no part carries raw 8-bit bytes.
    const bool wide = charset.rfind("utf-16", 0) == 0 || charset.rfind("utf-32", 0) == 0;
    g_mime_part_set_content(GMIME_PART(part.get()), wrap(wide ? std::string(content) : toLf(content)).get());
    g_mime_text_part_set_charset(part.get(), charset.c_str());
    g_mime_part_set_content_encoding(
        GMIME_PART(part.get()),
        wide ? GMIME_CONTENT_ENCODING_BASE64
             : g_mime_part_get_best_content_encoding(GMIME_PART(part.get()), GMIME_ENCODING_CONSTRAINT_7BIT));
    return GPtr<GMimeObject>(GMIME_OBJECT(part.release()));
  }

  static GPtr<GMimeObject> multipart(const char* subtype, std::vector<GPtr<GMimeObject>> parts) {
    GPtr<GMimeMultipart> mp(g_mime_multipart_new_with_subtype(subtype));
    for (auto& p : parts) g_mime_multipart_add(mp.get(), p.get());
    return GPtr<GMimeObject>(GMIME_OBJECT(mp.release()));
  }

  // Tries the long file name, the short one, then the display name, keeping only what follows the
  // last '/' or '\': C:\docs\a.pdf gives "a.pdf". A name ending in a separator is empty and falls
  // to the next property. An embedded message then falls back to its subject, and anything else to
  // "attachment" plus its 1-based position, so index 0 gives "attachment1".
  static std::string attachmentName(const AttachmentData& a, std::size_t index) {
    for (auto id : {tags::PidTagAttachLongFilename.id, tags::PidTagAttachFilename.id, tags::PidTagDisplayName.id})
      if (const std::string* s = stringProp(a.properties, id)) {
        // A path's last component only.
        const std::size_t slash = s->find_last_of("/\\");
        std::string name = slash == std::string::npos ? *s : s->substr(slash + 1);
        if (!name.empty()) return name;
      }
    if (a.embedded)
      if (const std::string* s = stringProp(a.embedded->properties, tags::PidTagSubject.id)) return *s;
    return "attachment" + std::to_string(index + 1);
  }

  // An RFC 2045 token: US-ASCII without SPACE, controls and tspecials.
  static bool isMimeToken(std::string_view s) {
    static constexpr std::string_view kSpecials = "()<>@,;:\\\"/[]?=";
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return u > 0x20 && u < 0x7F && kSpecials.find(c) == std::string_view::npos;
    });
  }

  // The stored type when it is a valid type/subtype; a stored value that is
  // not (damaged bytes) is no type at all: application/octet-stream.
  // Without a stored type, the file name's extension tells.
  static std::string mimeTypeOf(const AttachmentData& a, const std::string& name) {
    // " Text/HTML " is kept as "text/html". A stored value with parameters, such as "image/png;
    // name=a", fails the token check and becomes application/octet-stream. A stored value that is
    // blank after trimming falls through to the extension.
    if (const std::string* mime = stringProp(a.properties, tags::PidTagAttachMimeTag.id)) {
      const std::string t = lower(trim(*mime));
      const std::size_t slash = t.find('/');
      if (slash != std::string::npos && isMimeToken(std::string_view(t).substr(0, slash)) &&
          isMimeToken(std::string_view(t).substr(slash + 1)))
        return t;
      if (!t.empty()) return "application/octet-stream";
    }
    static const std::pair<const char*, const char*> kByExtension[] = {
        {".txt", "text/plain"},
        {".htm", "text/html"},
        {".html", "text/html"},
        {".pdf", "application/pdf"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".bmp", "image/bmp"},
        {".zip", "application/zip"},
        {".xml", "application/xml"},
        {".csv", "text/csv"},
        {".ics", "text/calendar"},
        {".vcf", "text/vcard"},
        {".eml", "message/rfc822"},
        {".doc", "application/msword"},
        {".xls", "application/vnd.ms-excel"},
        {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    };
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
      const std::string ext = lower(name.substr(dot));
      for (const auto& [e, t] : kByExtension)
        if (ext == e && std::string_view(t) != "message/rfc822") return t;
    }
    return "application/octet-stream";
  }

  // Content comes from one of three places: the attachment's in-memory data; the source read
  // whole, with m_holdSources; otherwise a marker that the stream replaces later. Every file part
  // is base64, whichever it is.
  GPtr<GMimeObject> filePart(const AttachmentData& a, const std::string& name, const char* disposition,
                             const std::string* contentId) {
    const std::string type = mimeTypeOf(a, name);
    const std::size_t slash = type.find('/');
    GPtr<GMimePart> part(g_mime_part_new_with_type(type.substr(0, slash).c_str(), type.substr(slash + 1).c_str()));
    const Bytes* content = &a.data;
    std::optional<Bytes> whole;
    if (a.source && m_holdSources) {
      whole = wholeData(a);
      // A source that cannot be read whole fails the whole message rather than leaving an empty
      // part.
      if (!whole) throw MailStoreError("the data of an attachment cannot be read");
      content = &*whole;
    } else if (a.source) {
      // 48 bytes (one base64 line of 64 characters) that name the part.
      Bytes marker(40, 0);
      // The fixed pattern plus the part's index in m_streamed makes each marker distinct.
      // `content` points at the stored marker and is read by wrap() below, before any later push
      // could move it.
      for (std::size_t i = 0; i < marker.size(); ++i) marker[i] = static_cast<std::uint8_t>(0xA7 ^ (i * 37));
      appendLe64(marker, m_streamed.size());
      m_streamed.push_back({std::move(marker), a.source.get()});
      content = &m_streamed.back().marker;
    }
    g_mime_part_set_content(
        part.get(), wrap(std::string_view(reinterpret_cast<const char*>(content->data()), content->size())).get());
    g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
    g_mime_object_set_disposition(GMIME_OBJECT(part.get()), disposition);
    g_mime_part_set_filename(part.get(), name.c_str());
    if (contentId) g_mime_part_set_content_id(part.get(), stripAngles(*contentId).c_str());
    return GPtr<GMimeObject>(GMIME_OBJECT(part.release()));
  }

  // Picks the body texts, then sorts attachments into inline and attached parts. It nests them as
  // mixed(alternative(plain, related(html, inline parts...)), attachments...) and drops each layer
  // that would have only one member. With no attachments, the result is the alternative part or a
  // single text part alone.
  GPtr<GMimeObject> bodyOf(const MessageData& m, int depth) {
    const PropertyBag& p = m.properties;
    std::optional<std::string> text;
    if (const std::string* s = stringProp(p, tags::PidTagBody.id)) text = *s;
    std::optional<std::string> html;
    std::string htmlCharset;
    if (const PropValue* h = p.find(tags::PidTagHtml.id)) {
      if (const Bytes* b = h->asBinary(); b && !b->empty()) {
        html.emplace(b->begin(), b->end());
        // HTML stored as bytes takes its charset from the Internet code page, else from its own
        // meta tag, else utf-8; HTML stored as a string is utf-8.
        if (auto cp = p.find(tags::PidTagInternetCodepage.id))
          htmlCharset = charsetOfCodePage(static_cast<std::uint32_t>(cp->asInteger().value_or(0)));
        if (htmlCharset.empty()) htmlCharset = sniffHtmlCharset(*html);
      } else if (const std::string* s = h->asString(); s && !s->empty()) {
        html = *s;
        htmlCharset = "utf-8";
      }
    }
    // The compressed RTF is used only when neither plain text nor HTML is stored and a
    // decompressor was given.
    if (!text && !html && m_options.rtfDecompressor) {
      if (const PropValue* r = p.find(tags::PidTagRtfCompressed.id); r && r->asBinary()) {
        if (auto rtf = m_options.rtfDecompressor(*r->asBinary())) {
          RtfDerivedBody derived = bodyFromRtf(*rtf);
          if (!derived.html.empty()) {
            html = std::move(derived.html);
            htmlCharset = "utf-8";
          }
          if (!derived.text.empty()) text = std::move(derived.text);
        }
      }
    }
    if (htmlCharset.empty()) htmlCharset = "utf-8";

    // Inline parts go with the HTML; everything else is an attachment.
    std::vector<GPtr<GMimeObject>> inlineParts, attachmentParts;
    for (std::size_t i = 0; i < m.attachments.size(); ++i) {
      const AttachmentData& a = m.attachments[i];
      const std::string name = attachmentName(a, i);
      if (a.embedded) {
        // Embedded messages at kMaxEmbeddingDepth are dropped, with everything below them.
        if (depth >= kMaxEmbeddingDepth) continue;
        GPtr<GMimeMessage> inner = build(*a.embedded, depth + 1);
        GPtr<GMimeMessagePart> part(g_mime_message_part_new_with_message("rfc822", inner.get()));
        g_mime_object_set_disposition(GMIME_OBJECT(part.get()), "attachment");
        // The file name ends in .eml, checked case-insensitively, with no second suffix:
        // "Note.EML" stays and "Note" becomes "Note.eml".
        const std::string fileName = lower(name).ends_with(".eml") ? name : name + ".eml";
        g_mime_object_set_content_disposition_parameter(GMIME_OBJECT(part.get()), "filename", fileName.c_str());
        attachmentParts.push_back(GPtr<GMimeObject>(GMIME_OBJECT(part.release())));
        continue;
      }
      std::optional<std::int64_t> method;
      if (auto v = a.properties.find(tags::PidTagAttachMethod.id)) method = v->asInteger();
      // A by-reference attachment without bytes has nothing to carry here.
      if (!hasData(a) && method && *method != tags::kAttachByValue) continue;
      const std::string* cid = stringProp(a.properties, tags::PidTagAttachContentId.id);
      // A content id makes a part inline only when there is HTML to refer to it; otherwise the
      // part is an attachment that keeps its content id.
      if (cid && html)
        inlineParts.push_back(filePart(a, name, "inline", cid));
      else
        attachmentParts.push_back(filePart(a, name, "attachment", cid));
    }

    GPtr<GMimeObject> htmlPart;
    if (html) {
      htmlPart = textPart("html", *html, htmlCharset);
      if (!inlineParts.empty()) {
        std::vector<GPtr<GMimeObject>> related;
        related.push_back(std::move(htmlPart));
        for (auto& part : inlineParts) related.push_back(std::move(part));
        htmlPart = multipart("related", std::move(related));
        g_mime_object_set_content_type_parameter(htmlPart.get(), "type", "text/html");
      }
    }
    GPtr<GMimeObject> body;
    if (text && htmlPart) {
      std::vector<GPtr<GMimeObject>> alt;
      alt.push_back(textPart("plain", *text, "utf-8"));
      alt.push_back(std::move(htmlPart));
      body = multipart("alternative", std::move(alt));
    } else if (htmlPart) {
      body = std::move(htmlPart);
    } else {
      // With neither text nor HTML, the body is an empty text/plain part.
      body = textPart("plain", text ? *text : std::string(), "utf-8");
    }
    if (attachmentParts.empty()) return body;
    std::vector<GPtr<GMimeObject>> mixed;
    mixed.push_back(std::move(body));
    for (auto& part : attachmentParts) mixed.push_back(std::move(part));
    return multipart("mixed", std::move(mixed));
  }

  const EmlOptions& m_options;
  bool m_holdSources;
  // filePart() appends to this in render order, and markerLines and EmlStream read it in that
  // order.
  std::vector<StreamedPart> m_streamed;
};

// Inserts a CR before each LF that is not already preceded by one. The first pass counts these LFs
// to size the output exactly: "a\nb\r\n" has one bare LF and becomes "a\r\nb\r\n".
Bytes crlf(const GByteArray* lf) {
  const std::uint8_t* data = lf->data;
  std::size_t bare = 0;
  for (guint i = 0; i < lf->len; ++i) bare += data[i] == '\n' && (i == 0 || data[i - 1] != '\r');
  Bytes out(lf->len + bare);
  std::size_t o = 0;
  for (guint i = 0; i < lf->len; ++i) {
    if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r')) out[o++] = '\r';
    out[o++] = data[i];
  }
  return out;
}

}  // namespace

// Encapsulated HTML gives only HTML, and encapsulated text only text. When de-encapsulation fails,
// or there is no encapsulation, the RTF is converted to both HTML and text.
RtfDerivedBody bodyFromRtf(std::string_view rtf) {
  switch (rtf::encapsulationOf(rtf)) {
    case rtf::Encapsulation::Html:
      if (auto html = rtf::deencapsulateHtml(rtf)) return {std::move(*html), {}};
      break;
    case rtf::Encapsulation::Text:
      if (auto text = rtf::deencapsulateText(rtf)) return {{}, std::move(*text)};
      break;
    case rtf::Encapsulation::None:
      break;
  }
  return {rtf::rtfToHtml(rtf), rtf::rtfToText(rtf)};
}

// Maps a Windows code page to a MIME charset name. An unknown page gives "", which makes bodyOf()
// look at the HTML's meta tag instead. Pages 1250 to 1258 map by formula, as does the ISO 8859
// range: 28591 gives "iso-8859-1" and 28605 gives "iso-8859-15".
std::string charsetOfCodePage(std::uint32_t cp) {
  switch (cp) {
    case 65001:
      return "utf-8";
    case 1200:
      return "utf-16le";
    case 1201:
      return "utf-16be";
    case 20127:
      return "us-ascii";
    case 932:
      return "shift_jis";
    case 936:
      return "gb2312";
    case 949:
      return "ks_c_5601-1987";
    case 950:
      return "big5";
    case 50220:
    case 50221:
    case 50222:
      return "iso-2022-jp";
    case 50225:
      return "iso-2022-kr";
    case 51932:
      return "euc-jp";
    case 51949:
      return "euc-kr";
    case 52936:
      return "hz-gb-2312";
    case 54936:
      return "gb18030";
    case 20866:
      return "koi8-r";
    case 21866:
      return "koi8-u";
    case 874:
      return "windows-874";
    default:
      break;
  }
  if (cp >= 1250 && cp <= 1258) return "windows-" + std::to_string(cp);
  if (cp >= 28591 && cp <= 28606 && cp != 28600 && cp != 28601 && cp != 28602)
    return "iso-8859-" + std::to_string(cp - 28590);
  return {};
}

namespace {

// GLib's and GMime's warnings and criticals go to the caller's log
// (LibraryLogScope), never to stderr.
void toLibraryLog(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  // Info and debug messages are dropped; the rest are noted as "domain: message", with GLib named
  // when no domain is given.
  if (level & (G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG)) return;
  const std::string_view from = domain ? domain : "GLib", what = message ? message : "";
  std::string text;
  text.reserve(from.size() + 2 + what.size());
  text.append(from).append(": ").append(what);
  LibraryLogScope::note(std::move(text));
}

}  // namespace

namespace {

// The message rendered by GMime with LF line ends, made CRLF.
Bytes render(EmlBuilder& builder, const MessageData& message) {
  GPtr<GMimeMessage> msg = builder.build(message, 0);
  GPtr<GMimeStream> stream(g_mime_stream_mem_new());
  GMimeFormatOptions* format = g_mime_format_options_new();
  // crlf() later turns GMime's Unix newlines into CRLF. Parameters such as long or non-ASCII file
  // names use RFC 2231 encoding.
  g_mime_format_options_set_newline_format(format, GMIME_NEWLINE_FORMAT_UNIX);
  g_mime_format_options_set_param_encoding_method(format, GMIME_PARAM_ENCODING_METHOD_RFC2231);
  const ssize_t written = g_mime_object_write_to_stream(GMIME_OBJECT(msg.get()), format, stream.get());
  g_mime_format_options_free(format);
  // GMime returns a negative count when the write fails.
  if (written < 0) throw MailStoreError("cannot write the MIME form of a message");
  return crlf(g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get())));
}

// Where each streamed part's marker line lies in `text`, in order; empty
// when a marker is not found exactly once.
std::vector<std::size_t> markerLines(const Bytes& text, const std::vector<EmlBuilder::StreamedPart>& parts) {
  std::vector<std::size_t> at;
  for (const auto& part : parts) {
    Bytes line;
    // Encodes the marker as Base64Lines would; the 48-byte marker fits one line, so each search
    // pattern is 64 characters and a CRLF.
    Base64Lines lines([&](ByteView b) { line.insert(line.end(), b.begin(), b.end()); });
    lines.add(part.marker);
    lines.finish();
    const auto found = std::search(text.begin(), text.end(), line.begin(), line.end());
    if (found == text.end() || std::search(found + 1, text.end(), line.begin(), line.end()) != text.end()) return {};
    at.push_back(static_cast<std::size_t>(found - text.begin()));
  }
  // Markers must lie in the order the parts were built, because write() emits the text and the
  // sources front to back.
  if (!std::is_sorted(at.begin(), at.end())) return {};
  return at;
}

}  // namespace

struct EmlStream::Impl {
  Bytes text;                            // the message with each streamed part's marker line
  std::vector<const ByteSource*> parts;  // the streamed parts' sources, in order
  std::vector<std::size_t> at;           // where each marker line lies in `text`
};

namespace {

// The length of the base64 lines Base64Lines makes of `n` bytes.
std::uint64_t base64LinesSize(std::uint64_t n) {
  // Each full 57-byte group gives 78 bytes (76 characters and CRLF); a remainder gives 4
  // characters per started triple plus CRLF. For example, n = 100 gives 78 + (15 × 4 + 2) = 140,
  // and n = 0 gives 0, matching finish(), which writes nothing for no bytes.
  const std::uint64_t rest = n % 57;
  return n / 57 * 78 + (rest ? (rest + 2) / 3 * 4 + 2 : 0);
}

}  // namespace

EmlStream::EmlStream(const MessageData& message, const EmlOptions& options) : m_impl(std::make_unique<Impl>()) {
  static std::once_flag once;
  // GLib's log handler and GMime are set up once per process, before the first message is built.
  std::call_once(once, [] {
    g_log_set_default_handler(toLibraryLog, nullptr);
    g_mime_init();
  });
  // The first render streams every sourced attachment through a marker; the sources' bytes are
  // read only in size() and write().
  EmlBuilder builder(options, false);
  m_impl->text = render(builder, message);
  m_impl->at = markerLines(m_impl->text, builder.streamed());
  if (m_impl->at.empty() && !builder.streamed().empty()) {
    // A marker that the message itself happens to hold: the parts are
    // rendered with their bytes instead.
    EmlBuilder holding(options, true);
    m_impl->text = render(holding, message);
    return;
  }
  // Sources are kept only when every marker was found, so parts and at have the same length. With
  // no sourced parts both stay empty, and write() emits the text alone.
  for (const auto& part : builder.streamed()) m_impl->parts.push_back(part.source);
}

EmlStream::~EmlStream() = default;

std::uint64_t EmlStream::size() const {
  // Each marker line is 66 bytes of `text` that the source's own base64 lines replace.
  std::uint64_t total = m_impl->text.size() - m_impl->parts.size() * 66;
  for (const ByteSource* source : m_impl->parts) {
    std::uint64_t n = 0;
    // A source that cannot give its exact size is read through once just to count its bytes, and
    // read again by write().
    if (source->sizeExact()) {
      n = source->size();
    } else if (!source->readChunks([&](ByteView piece) {
                 n += piece.size();
                 return true;
               })) {
      throw MailStoreError("the data of an attachment cannot be read");
    }
    total += base64LinesSize(n);
  }
  return total;
}

void EmlStream::write(const std::function<void(ByteView)>& sink) const {
  const Bytes& text = m_impl->text;
  std::size_t done = 0;
  for (std::size_t i = 0; i < m_impl->parts.size(); ++i) {
    const std::size_t at = m_impl->at[i];
    // Emits the text up to this part's marker, then the source's base64 in place of the marker
    // line.
    sink(ByteView(text.data() + done, at - done));
    Base64Lines lines(sink);
    // A failed read throws after part of the message may already have gone to the sink.
    if (!m_impl->parts[i]->readChunks([&](ByteView piece) {
          lines.add(piece);
          return true;
        }))
      throw MailStoreError("the data of an attachment cannot be read");
    lines.finish();
    done = at + 66;  // the marker's 64 characters and CRLF
  }
  sink(ByteView(text.data() + done, text.size() - done));
}

void writeEml(const MessageData& message, const EmlOptions& options, const std::function<void(ByteView)>& sink) {
  EmlStream(message, options).write(sink);
}

// Collects the whole message, attachments included, in memory.
Bytes writeEml(const MessageData& message, const EmlOptions& options) {
  Bytes out;
  writeEml(message, options, [&](ByteView piece) { out.insert(out.end(), piece.begin(), piece.end()); });
  return out;
}

}  // namespace qm::mailstore
