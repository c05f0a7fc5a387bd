// Sample messages for the save-as tests (MSG, EML) and a runner for the
// independent readers (python3 olefile and email, msgconvert).
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "mailstore/message_data.h"
#include "mailstore/msg/msg_tags.h"
#include "mailstore/prop_tags.h"
#include "outputs/output_test_support.h"

namespace qm::mailstore::test {

using outputs::test::runCommand;
using outputs::test::shellQuote;
using outputs::test::TempDir;
using outputs::test::writeFile;

// 2013-02-12 16:53:19 UTC and one minute later, as FILETIMEs.
inline constexpr FileTime kSubmitTime{130051615990000000ULL};
// The two constants differ by 600,000,000 ticks of 100 ns, which is 60 seconds.
inline constexpr FileTime kDeliveryTime{130051616590000000ULL};

// Copies the characters byte for byte with no encoding step, so UTF-8 text stays as its UTF-8
// bytes.
inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Bytes that are not text: every value 0..255, then a pattern.
inline Bytes binaryBlob(std::size_t n) {
  Bytes b(n);
  // Past index 255 the value is i*7+3 cut to its low eight bits; for i = 256 that is 1795, stored
  // as 3.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i < 256 ? i : (i * 7 + 3));
  return b;
}

// Only recipientRow reads type, so the type of a Person passed as sender has no effect.
struct Person {
  std::string name;
  std::string address;
  std::int32_t type = tags::kRecipientTo;
};

// Builds one recipient-table row; the address type is always SMTP, whatever the address text
// holds.
inline PropertyBag recipientRow(const Person& p) {
  PropertyBag r;
  r.setInt32(tags::PidTagRecipientType, p.type);
  r.setString(tags::PidTagDisplayName, p.name);
  r.setString(tags::PidTagAddressType, "SMTP");
  r.setString(tags::PidTagEmailAddress, p.address);
  return r;
}

// The sender is written twice, as sender and as sent-representing, both SMTP, and the submit and
// delivery times are the fixed constants, so outputs can be compared exactly.
inline MessageData mail(const std::string& subject, const Person& from, const std::vector<Person>& to,
                        const std::string& body) {
  MessageData m;
  m.properties.setString(tags::PidTagMessageClass, "IPM.Note");
  m.properties.setString(tags::PidTagSubject, subject);
  m.properties.setString(tags::PidTagSenderName, from.name);
  m.properties.setString(tags::PidTagSenderEmailAddress, from.address);
  m.properties.setString(tags::PidTagSenderAddressType, "SMTP");
  m.properties.setString(tags::PidTagSentRepresentingName, from.name);
  m.properties.setString(tags::PidTagSentRepresentingEmailAddress, from.address);
  m.properties.setString(tags::PidTagSentRepresentingAddressType, "SMTP");
  m.properties.setTime(tags::PidTagClientSubmitTime, kSubmitTime);
  m.properties.setTime(tags::PidTagMessageDeliveryTime, kDeliveryTime);
  // An empty body leaves PidTagBody unset rather than storing an empty string.
  if (!body.empty()) m.properties.setString(tags::PidTagBody, body);
  // Each Person becomes one recipient row in the order given; an empty list gives a message with
  // no recipients.
  for (const auto& p : to) m.recipients.push_back(recipientRow(p));
  return m;
}

// The one name is stored as long file name, short file name and display name alike; the MIME type
// and content id are set only when non-empty.
inline AttachmentData fileAttachment(const std::string& name, Bytes data, const std::string& mime = {},
                                     const std::string& contentId = {}) {
  AttachmentData a;
  a.properties.setInt32(tags::PidTagAttachMethod, tags::kAttachByValue);
  a.properties.setString(tags::PidTagAttachLongFilename, name);
  a.properties.setString(tags::PidTagAttachFilename, name);
  a.properties.setString(tags::PidTagDisplayName, name);
  if (!mime.empty()) a.properties.setString(tags::PidTagAttachMimeTag, mime);
  if (!contentId.empty()) a.properties.setString(tags::PidTagAttachContentId, contentId);
  a.data = std::move(data);
  return a;
}

inline AttachmentData embeddedAttachment(MessageData inner) {
  AttachmentData a;
  a.properties.setInt32(tags::PidTagAttachMethod, tags::kAttachEmbeddedMessage);
  // The display name is copied from the inner subject only when that property exists and reads as
  // a string; otherwise the attachment has none.
  if (auto s = inner.properties.find(tags::PidTagSubject.id); s && s->asString())
    a.properties.setString(tags::PidTagDisplayName, *s->asString());
  // Ownership of the inner message passes to the attachment through the unique_ptr.
  a.embedded = std::make_unique<MessageData>(std::move(inner));
  return a;
}

// Runs a Python script on a file; the lines it prints, split at the first '|'
// into a key (up to the last '|') and a value.
struct ScriptResult {
  int status = -1;
  std::string output;
  std::multimap<std::string, std::string> values;
  // For a key printed more than once, find returns one of its entries; an absent key yields a
  // '<missing key>' text, so a failed expectation names what was looked for.
  std::string get(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? "<missing " + key + ">" : it->second;
  }
};

inline ScriptResult runPython(const std::string& script, const std::string& args) {
  ScriptResult r;
  // The args are appended as they are, so callers must quote them, as the tests do with
  // shellQuote; C.UTF-8 makes Python print non-ASCII values as UTF-8.
  auto cmd = runCommand("LC_ALL=C.UTF-8 /usr/bin/python3 " + shellQuote(script) + " " + args);
  r.status = cmd.status;
  r.output = cmd.output;
  std::size_t start = 0;
  while (start < r.output.size()) {
    std::size_t end = r.output.find('\n', start);
    if (end == std::string::npos) end = r.output.size();
    const std::string line = r.output.substr(start, end - start);
    // The key is everything before the last '|' and the value everything after it, so a line
    // 'a|b|c' gives key 'a|b' and value 'c'; lines with no '|' are dropped.
    if (auto bar = line.rfind('|'); bar != std::string::npos)
      r.values.emplace(line.substr(0, bar), line.substr(bar + 1));
    // A last line without a newline ends at the output's size, and stepping one past it ends the
    // loop.
    start = end + 1;
  }
  return r;
}

inline std::string scriptPath(const char* sourceFile, const char* name) {
  // Resolves name against the directory of sourceFile, so passing __FILE__ finds scripts next to
  // the test source.
  return (std::filesystem::path(sourceFile).parent_path() / name).string();
}

}  // namespace qm::mailstore::test

namespace qm::mailstore::test {

// A message that embeds another `levels` deep, each with subject "level N".
inline MessageData nestedMail(int levels) {
  MessageData innermost = mail("level " + std::to_string(levels), {"A", "a@example.com"}, {}, "x");
  // Wraps from the inside out: with levels = 2, 'level 2' is built first, 'level 1' embeds it,
  // then 'level 0' embeds that and is returned, three messages in all; levels = 0 skips the loop.
  for (int level = levels - 1; level >= 0; --level) {
    MessageData outer = mail("level " + std::to_string(level), {"A", "a@example.com"}, {}, "x");
    outer.attachments.push_back(embeddedAttachment(std::move(innermost)));
    innermost = std::move(outer);
  }
  return innermost;
}

}  // namespace qm::mailstore::test
