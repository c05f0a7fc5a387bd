/*
 * Reads the parts of a message that a save-as writer shows: the expanded compressed-RTF body, the
 * HTML body as UTF-8, the plain body, and the header texts above a body. Small lookups turn a
 * property tag into a string, an integer or a usable time, or into nothing when the property is
 * absent or unsuitable. The HTML path decodes its bytes by the message's Internet code page, with
 * a UTF-8 and legacy fallback. neutraliseCharsetDeclarations then strips the declarations that
 * would contradict the output's encoding. headerTextsOf gathers sender, time, recipients, subject
 * and attachment names, and each falls back to another property or to the recipient rows when the
 * first is empty.
 */
#include "mailstore/html_file/message_bodies.h"

#include <cstdio>
#include <ctime>

#include "base/file_time.h"
#include "base/text.h"
#include "mailstore/prop_tags.h"
#include "rtf/lzfu.h"
#include "rtf/rtf_convert.h"

namespace qm::mailstore {

namespace {

// Returns a pointer into the bag that stays valid while the bag is unchanged. It is nullptr when
// the tag is absent, otherwise whatever asString gives, which callers check for null.
const std::string* stringOf(const PropertyBag& bag, PropTag tag) {
  const PropValue* v = bag.find(tag.id);
  return v ? v->asString() : nullptr;
}

std::optional<std::int64_t> integerOf(const PropertyBag& bag, PropTag tag) {
  const PropValue* v = bag.find(tag.id);
  return v ? v->asInteger() : std::nullopt;
}

// Only a SysTime value counts. A zero tick count, or a time isUsableFileTime rejects, yields
// nullopt so the caller can fall back to another time property.
std::optional<FileTime> timeOf(const PropertyBag& bag, PropTag tag) {
  const PropValue* v = bag.find(tag.id);
  if (!v || v->type() != PropType::SysTime) return std::nullopt;
  const FileTime t = std::get<FileTime>(v->data());
  if (t.ticks == 0 || !isUsableFileTime(t)) return std::nullopt;
  return t;
}

// Folds ASCII only: the bytes of multibyte UTF-8 sequences pass unchanged, so findNoCase can only
// match ASCII needles.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Position of `needle` (lower-case ASCII) in `text` from `from` on, ignoring case.
std::size_t findNoCase(std::string_view text, std::string_view needle, std::size_t from = 0) {
  // Only the text is lowered, so the needle must already be lower case. For example "<META "
  // matches "<meta" at 0. An empty needle matches at `from` when `from` is within the text.
  if (needle.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && lowerAscii(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

bool validUtf8(std::string_view text) { return sanitizeUtf8(text) == text; }

std::string decodeHtmlBytes(ByteView bytes, std::optional<std::int64_t> codePage) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Only a code page in 1..0xFFFF is taken. An absent, zero, negative or larger value, such as
  // 70000, becomes 0 and is treated as unlabelled.
  std::uint32_t cp = codePage && *codePage > 0 && *codePage <= 0xFFFF ? static_cast<std::uint32_t>(*codePage) : 0;
  // A US-ASCII label says nothing about bytes above 0x7F: read them as unlabelled.
  if (cp == 20127) cp = 0;
  // UTF-16LE is converted directly, with no UTF-8 check and no fallback.
  if (cp == kCodePageUtf16le) return utf16leToUtf8(bytes);
  // A known legacy code page is used for decoding. If that decode fails, the bytes fall through to
  // the UTF-8 check below.
  if (cp != 0 && cp != kCodePageUtf8 && isKnownCodePage(cp)) {
    if (auto text = decodeCodePage(bytes, cp)) return std::move(*text);
  }
  // Labelled UTF-8, unlabelled or labelled with something unknown: bytes that
  // are not UTF-8 are most likely the Western code page.
  if (validUtf8(raw)) return std::string(raw);
  // When the default legacy decode also fails, sanitizeUtf8 repairs the raw bytes. value_or takes
  // its argument by value, so sanitizeUtf8 runs even when the decode succeeds.
  return decodeCodePage(bytes, kDefaultLegacyCodePage).value_or(sanitizeUtf8(raw));
}

// Formats the time as "Weekday, Month D, YYYY HH:MM" in the process's local time zone, with the
// day of the month unpadded and the hour and minute zero-padded.
std::string formatLocalTime(FileTime t) {
  static constexpr const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
  const auto unixSeconds = qm::usableUnixSeconds(t);
  // A time that cannot be expressed as Unix seconds gives an empty string, and the Sent line is
  // then empty.
  if (!unixSeconds) return {};
  const auto seconds = static_cast<std::time_t>(*unixSeconds);
  std::tm tm{};
  // A failed conversion, or fields outside the tables' ranges, gives an empty string rather than
  // indexing kDays or kMonths out of bounds.
  if (!localtime_r(&seconds, &tm) || tm.tm_wday < 0 || tm.tm_wday > 6 || tm.tm_mon < 0 || tm.tm_mon > 11) return {};
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s, %s %d, %d %02d:%02d", kDays[tm.tm_wday], kMonths[tm.tm_mon], tm.tm_mday,
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min);
  return buf;
}

// Joins with "; " the names of the rows whose type has its low four bits equal to `type`, so flag
// bits above them are ignored: types 1 and 0x10000001 both match 1. Each row takes its display
// name, else its SMTP address, else its e-mail address. Rows with none of these are skipped.
std::string recipientNames(const MessageData& message, std::int32_t type) {
  std::string out;
  for (const PropertyBag& r : message.recipients) {
    const auto t = integerOf(r, tags::PidTagRecipientType);
    if (!t || (*t & 0xF) != type) continue;
    const std::string* name = stringOf(r, tags::PidTagDisplayName);
    if (!name || name->empty()) name = stringOf(r, tags::PidTagSmtpAddress);
    if (!name || name->empty()) name = stringOf(r, tags::PidTagEmailAddress);
    if (!name || name->empty()) continue;
    if (!out.empty()) out += "; ";
    out += *name;
  }
  return out;
}

// Takes the first non-empty of the long file name, short file name and display name. An embedded
// message without these is named by its subject. When nothing applies the result is empty, and
// headerTextsOf leaves the attachment out.
std::string attachmentName(const AttachmentData& a) {
  for (PropTag tag : {tags::PidTagAttachLongFilename, tags::PidTagAttachFilename, tags::PidTagDisplayName})
    if (const std::string* s = stringOf(a.properties, tag); s && !s->empty()) return *s;
  if (a.embedded)
    if (const std::string* s = stringOf(a.embedded->properties, tags::PidTagSubject); s && !s->empty()) return *s;
  return {};
}

}  // namespace

// Returns nullopt when the property is absent, not binary or empty, when decompression fails, or
// when the text does not begin as an RTF document.
std::optional<ExpandedRtf> expandedRtfBody(const MessageData& message) {
  const PropValue* v = message.properties.find(tags::PidTagRtfCompressed.id);
  const Bytes* stored = v ? v->asBinary() : nullptr;
  if (!stored || stored->empty()) return std::nullopt;
  auto expanded = rtf::decompressRtf(*stored);
  if (!expanded) return std::nullopt;
  std::string& text = expanded->text;
  while (!text.empty() && text.back() == '\0') text.pop_back();
  if (!text.starts_with("{\\rtf")) return std::nullopt;
  return ExpandedRtf{std::move(text), expanded->complete};
}

// A binary value is decoded by the Internet code page. A string value is already text and is only
// made valid UTF-8. Any other type leaves the result empty, and the function then returns nullopt.
std::optional<std::string> htmlBodyUtf8(const MessageData& message) {
  const PropValue* v = message.properties.find(tags::PidTagHtml.id);
  if (!v) return std::nullopt;
  std::string html;
  if (const Bytes* b = v->asBinary()) {
    html = decodeHtmlBytes(*b, integerOf(message.properties, tags::PidTagInternetCodepage));
  } else if (const std::string* s = v->asString()) {
    html = sanitizeUtf8(*s);
  }
  // A UTF-8 byte-order mark is stripped so that it does not show as text. A body holding only the
  // mark then counts as empty.
  if (html.starts_with("\xEF\xBB\xBF")) html.erase(0, 3);
  if (html.empty()) return std::nullopt;
  return html;
}

std::optional<std::string> plainBody(const MessageData& message) {
  const std::string* s = stringOf(message.properties, tags::PidTagBody);
  if (!s || s->empty()) return std::nullopt;
  // Sanitised so that invalid UTF-8 in a stored string cannot reach the output.
  return sanitizeUtf8(*s);
}

// Copies the HTML, dropping a leading XML declaration and every <meta ...> element whose text
// contains "charset" in any case. Other meta elements and all other text pass unchanged.
std::string neutraliseCharsetDeclarations(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  std::size_t pos = 0;
  // An XML declaration may name an encoding; only the one at the very start counts.
  {
    std::size_t lead = 0;
    while (lead < html.size() && (html[lead] == ' ' || html[lead] == '\t' || html[lead] == '\r' || html[lead] == '\n'))
      ++lead;
    // Only a declaration preceded by whitespace alone is skipped, and that whitespace is dropped
    // with it because pos jumps past "?>". An unterminated declaration is kept.
    if (html.substr(lead).starts_with("<?xml")) {
      const std::size_t end = html.find("?>", lead);
      if (end != std::string_view::npos) pos = end + 2;
    }
  }
  while (pos < html.size()) {
    const std::size_t tag = findNoCase(html, "<meta", pos);
    if (tag == std::string_view::npos) break;
    const std::size_t after = tag + 5;
    // The character after "<meta" must end the tag name, so "<metadata>" is not taken for a meta
    // tag.
    const bool isMeta = after < html.size() && (html[after] == ' ' || html[after] == '\t' || html[after] == '\r' ||
                                                html[after] == '\n' || html[after] == '/' || html[after] == '>');
    const std::size_t end = html.find('>', after);
    // The tag is not a meta tag, or it has no closing ">". The text up to and including the five
    // matched characters is copied, and the search resumes after them.
    if (!isMeta || end == std::string_view::npos) {
      out.append(html.substr(pos, after - pos));
      pos = after;
      continue;
    }
    out.append(html.substr(pos, tag - pos));
    const std::string_view element = html.substr(tag, end + 1 - tag);
    // The whole element is dropped when "charset" appears anywhere inside it, whether as a charset
    // attribute or inside an http-equiv content value.
    if (findNoCase(element, "charset") == std::string_view::npos) out.append(element);
    pos = end + 1;
  }
  if (pos < html.size()) out.append(html.substr(pos));
  return out;
}

std::string escapeHtml(std::string_view text) {
  std::string out;
  // An eighth is reserved on top of the input size for the longer character references.
  out.reserve(text.size() + text.size() / 8);
  rtf::appendHtmlEscaped(out, text);
  return out;
}

MessageHeaderTexts headerTextsOf(const MessageData& message) {
  const PropertyBag& p = message.properties;
  MessageHeaderTexts h;
  auto first = [&](std::initializer_list<PropTag> list) -> std::string {
    for (PropTag tag : list)
      if (const std::string* s = stringOf(p, tag); s && !s->empty()) return sanitizeUtf8(*s);
    return {};
  };
  const std::string name = first({tags::PidTagSentRepresentingName, tags::PidTagSenderName});
  std::string address = first({tags::PidTagSentRepresentingEmailAddress, tags::PidTagSenderEmailAddress});
  if (address.find('@') == std::string::npos) address.clear();  // an Exchange DN says nothing to a reader
  // "name <address>" is used only when both exist and differ. Name N with address A@B gives "N
  // <A@B>". When the name equals the address, or one of them is missing, the one that exists is
  // shown alone.
  if (!name.empty() && !address.empty() && name != address)
    h.from = name + " <" + address + ">";
  else
    h.from = !name.empty() ? name : address;
  // Submit time is preferred; delivery time is used only when the submit time is missing or
  // unusable.
  if (auto t = timeOf(p, tags::PidTagClientSubmitTime)) {
    h.sent = formatLocalTime(*t);
  } else if (auto d = timeOf(p, tags::PidTagMessageDeliveryTime)) {
    h.sent = formatLocalTime(*d);
  }
  h.to = first({tags::PidTagDisplayTo});
  // An absent or empty display text is rebuilt from the recipient rows of the same type.
  if (h.to.empty()) h.to = sanitizeUtf8(recipientNames(message, tags::kRecipientTo));
  h.cc = first({tags::PidTagDisplayCc});
  if (h.cc.empty()) h.cc = sanitizeUtf8(recipientNames(message, tags::kRecipientCc));
  // The conversation topic stands in for an absent or empty subject.
  h.subject = first({tags::PidTagSubject, tags::PidTagConversationTopic});
  for (const AttachmentData& a : message.attachments) {
    const std::string n = attachmentName(a);
    if (!n.empty()) h.attachments.push_back(sanitizeUtf8(n));
  }
  return h;
}

}  // namespace qm::mailstore
