// Whole-run benchmark of the single-message files: writes N typical mails as
// Unicode MSG, ANSI MSG and EML (in memory) and reports mails per second and
// output megabytes per second, and the peak memory.
//
//   save_as_bench [--mails N] [--attachment-kb K]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "mailstore/eml/eml_writer.h"
#include "mailstore/msg/msg_writer.h"
#include "mailstore/prop_tags.h"

namespace {

using namespace qm::mailstore;
using Clock = std::chrono::steady_clock;

// Builds mail number index. The subject and submit time vary with index, and the 60-line body is
// also stored wrapped in HTML. It has five recipients (the first three To, the last two Cc) and
// two by-value attachments of attachmentKb KiB each.
MessageData typicalMail(std::size_t index, std::size_t attachmentKb) {
  MessageData m;
  auto& p = m.properties;
  p.setString(tags::PidTagMessageClass, "IPM.Note");
  p.setString(tags::PidTagSubject, "Weekly status – Grüße #" + std::to_string(index));
  p.setString(tags::PidTagSenderName, "Jane Roe");
  p.setString(tags::PidTagSenderEmailAddress, "jane@example.org");
  p.setString(tags::PidTagSentRepresentingName, "Jane Roe");
  p.setString(tags::PidTagSentRepresentingEmailAddress, "jane@example.org");
  // The submit time grows by 10,000,000 per mail, so each mail has its own time.
  p.setTime(tags::PidTagClientSubmitTime, FileTime{130051615990000000ULL + index * 10000000ULL});
  std::string body;
  for (int line = 0; line < 60; ++line) body += "Line " + std::to_string(line) + " of the weekly status text.\r\n";
  p.setString(tags::PidTagBody, body);
  const std::string html = "<html><body><pre>" + body + "</pre></body></html>";
  p.setBinary(tags::PidTagHtml, qm::Bytes(html.begin(), html.end()));
  p.setInt32(tags::PidTagInternetCodepage, 65001);
  for (int r = 0; r < 5; ++r) {
    PropertyBag row;
    row.setInt32(tags::PidTagRecipientType, r < 3 ? tags::kRecipientTo : tags::kRecipientCc);
    row.setString(tags::PidTagDisplayName, "Person " + std::to_string(r));
    row.setString(tags::PidTagEmailAddress, "person" + std::to_string(r) + "@example.com");
    m.recipients.push_back(std::move(row));
  }
  for (int a = 0; a < 2; ++a) {
    AttachmentData att;
    att.properties.setInt32(tags::PidTagAttachMethod, tags::kAttachByValue);
    att.properties.setString(tags::PidTagAttachLongFilename, "file" + std::to_string(a) + ".bin");
    att.data.resize(attachmentKb * 1024);
    // Each byte depends only on its offset, so both attachments of every mail hold identical
    // content.
    for (std::size_t i = 0; i < att.data.size(); ++i) att.data[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    m.attachments.push_back(std::move(att));
  }
  return m;
}

// Building each MessageData is inside the timed loop, so the figures include generation as well as
// writing. bytes sums the size of each returned buffer, which is released before the next mail.
template <typename Write>
void run(const char* name, std::size_t mails, std::size_t attachmentKb, Write write) {
  std::uint64_t bytes = 0;
  const auto start = Clock::now();
  for (std::size_t i = 0; i < mails; ++i) bytes += write(typicalMail(i, attachmentKb)).size();
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%-12s %6zu mails  %8.3f s  %9.1f mails/s  %8.1f MB/s  (%.1f KB per file)\n", name, mails, s,
              static_cast<double>(mails) / s, static_cast<double>(bytes) / s / 1e6,
              static_cast<double>(bytes) / static_cast<double>(mails) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mails = 2000, attachmentKb = 50;
  // Options are read as pairs starting at argv[1]. An unknown option skips the argument after it,
  // and a trailing option without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--mails")
      mails = std::stoul(argv[i + 1]);
    else if (a == "--attachment-kb")
      attachmentKb = std::stoul(argv[i + 1]);
  }
  run("MSG Unicode", mails, attachmentKb, [](const MessageData& m) { return writeMsg(m); });
  // Writes the same generated mails as the Unicode run, with the options pair given explicitly.
  run("MSG ANSI", mails, attachmentKb, [](const MessageData& m) { return writeMsg(m, {MsgFormat::Ansi, 1252}); });
  run("EML", mails, attachmentKb, [](const MessageData& m) { return writeEml(m); });
  // One mail with 500 and 5,000 recipients of 1,000-character names.
  for (const int recipients : {500, 5000}) {
    // typicalMail(0, 0) supplies the base mail. Its recipients and attachments are cleared, so
    // only the long recipient list differs between the two cases.
    MessageData m = typicalMail(0, 0);
    m.recipients.clear();
    m.attachments.clear();
    for (int r = 0; r < recipients; ++r) {
      PropertyBag row;
      row.setInt32(tags::PidTagRecipientType, tags::kRecipientTo);
      // The name is padded with repeats of "long name " and then cut to exactly 1000 characters.
      // So "Recipient 7 long name long name ..." ends at its thousandth character.
      std::string name = "Recipient " + std::to_string(r) + " ";
      while (name.size() < 1000) name += "long name ";
      name.resize(1000);
      row.setString(tags::PidTagDisplayName, name);
      row.setString(tags::PidTagEmailAddress, "r" + std::to_string(r) + "@example.com");
      m.recipients.push_back(std::move(row));
    }
    const auto start = Clock::now();
    // Only the EML writer is timed for these lists, on one mail each.
    const auto size = writeEml(m).size();
    std::printf("EML, %d recipients of 1,000 characters: %.3f s (%zu KB)\n", recipients,
                std::chrono::duration<double>(Clock::now() - start).count(), size / 1024);
  }
  // The peak resident size covers every run in this process, so it is the largest of them, not
  // each run's own.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("peak RSS %ld KB\n", u.ru_maxrss);
}
