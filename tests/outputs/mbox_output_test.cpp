// MBOX output: mboxrd records read back with Python's mailbox module, the
// ".sbd" layout of subfolders, names that stay under the root.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "outputs/mbox_output.h"
#include "outputs/output_file.h"
#include "outputs/output_test_support.h"

namespace qm::outputs {
namespace {

using test::runCommand;
using test::shellQuote;
using test::TempDir;

ByteView view(const std::string& s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// 2013-02-12 16:53:19 UTC as FILETIME.
constexpr std::uint64_t kFeb2013 = 130051615990000000ULL;

TEST(MboxRecord, FromLinesAndQuoting) {
  struct Case {
    std::string mail, sender, expected;
  };
  const Case cases[] = {
      {"Subject: a\r\n\r\nbody\r\n", "alice@example.com",
       "From alice@example.com Tue Feb 12 16:53:19 2013\nSubject: a\n\nbody\n\n"},
      // mboxrd: any run of ">" before "From " gets one more; "From" without a blank is left.
      {"S: a\n\nFrom here\n>From there\n>>From x\nFromage\n From y", "a@b",
       "From a@b Tue Feb 12 16:53:19 2013\nS: a\n\n>From here\n>>From there\n>>>From x\nFromage\n From y\n\n"},
      // No usable envelope sender.
      {"S: a\r\n\r\nb", "", "From MAILER-DAEMON Tue Feb 12 16:53:19 2013\nS: a\n\nb\n\n"},
      {"S: a\r\n\r\nb", "Alice Smith <a@b>", "From MAILER-DAEMON Tue Feb 12 16:53:19 2013\nS: a\n\nb\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(mboxRecord(view(c.mail), c.sender, kFeb2013, 0), c.expected) << c.mail;
  // Without a date the fallback instant is used (never 1970 unless asked).
  EXPECT_EQ(mboxFromLine("a@b", std::nullopt, 1700000000), "From a@b Tue Nov 14 22:13:20 2023\n");
  // Single-digit days are padded as asctime() does.
  EXPECT_EQ(mboxFromLine("a@b", 133489088000000000ULL, 0), "From a@b Fri Jan  5 06:13:20 2024\n");
}

// Python's mailbox module: message count, and each message's bytes after
// undoing the mboxrd quoting.
std::vector<std::string> readWithPython(const std::filesystem::path& file) {
  static const char* kScript = R"PY(
import sys, mailbox, re
box = mailbox.mbox(sys.argv[1], create=False)
out = sys.stdout.buffer
for key in box.keys():
    raw = box.get_bytes(key)
    raw = re.sub(rb'(?m)^>(>*From )', rb'\1', raw)
    out.write(b'%d\n' % len(raw)); out.write(raw)
)PY";
  const auto result = runCommand(test::python() + " -c " + shellQuote(kScript) + " " + shellQuote(file.string()));
  EXPECT_EQ(result.status, 0) << result.output;
  std::vector<std::string> messages;
  std::size_t pos = 0;
  while (pos < result.output.size()) {
    const auto nl = result.output.find('\n', pos);
    if (nl == std::string::npos) break;
    const std::size_t length = std::stoul(result.output.substr(pos, nl - pos));
    messages.push_back(result.output.substr(nl + 1, length));
    pos = nl + 1 + length;
  }
  return messages;
}

std::string lf(std::string s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

TEST(MboxOutput, PythonReadsEveryMessageOfNestedFolders) {
  TempDir dir;
  const std::vector<std::string> mails = {
      "From: a@b\r\nSubject: one\r\n\r\nFrom the start\r\n>From quoted\r\n",
      "From: a@b\r\nSubject: =?UTF-8?B?w7w=?=\r\n\r\n\xC3\xBC"
      "ber\r\n\r\n",
      "From: a@b\r\nSubject: three\r\n\r\nno final line end",
      std::string("From: a@b\r\nSubject: big\r\n\r\n") + std::string(200000, 'z') + "\r\n",
  };
  MboxOutput out(dir.path());
  const auto inbox = out.openFolder({"Inbox"});
  out.appendMessage(view(mails[0]), "a@b", kFeb2013);
  out.appendMessage(view(mails[1]), "a@b", std::nullopt);
  const auto projects = out.openFolder({"Inbox", "Projects"});
  out.appendMessage(view(mails[2]), "a@b", kFeb2013);
  const auto alpha = out.openFolder({"Inbox", "Projects", "\xE6\x97\xA5\xE6\x9C\xAC"});
  out.appendMessage(view(mails[3]), "", kFeb2013);
  // Back to Inbox: appended, not replaced.
  EXPECT_EQ(out.openFolder({"Inbox"}), inbox);
  out.appendMessage(view(mails[2]), "a@b", kFeb2013);
  out.close();

  EXPECT_EQ(inbox, dir / "Inbox");
  EXPECT_EQ(projects, dir / "Inbox.sbd" / "Projects");
  EXPECT_EQ(alpha, dir / "Inbox.sbd" / "Projects.sbd" / "\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_FALSE(std::filesystem::exists(dir / "Inbox.sbd" / "Projects.sbd" / "\xE6\x97\xA5\xE6\x9C\xAC.sbd"));
  EXPECT_EQ(readWithPython(inbox), (std::vector<std::string>{lf(mails[0]), lf(mails[1]), lf(mails[2])}));
  EXPECT_EQ(readWithPython(projects), (std::vector<std::string>{lf(mails[2])}));
  EXPECT_EQ(readWithPython(alpha), (std::vector<std::string>{lf(mails[3])}));
}

TEST(MboxOutput, HostileNamesStayUnderTheRootAndNothingIsOverwritten) {
  TempDir dir;
  test::writeFile(dir / "Inbox", std::string("theirs"));
  std::filesystem::create_directory(dir / "Sent.sbd");
  MboxOutput out(dir.path());
  const auto inbox = out.openFolder({"Inbox"});
  const auto sent = out.openFolder({"Sent"});
  const auto dots = out.openFolder({"..", "../../etc"});
  const auto comma = out.openFolder({"a,b?"});
  const auto comma2 = out.openFolder({"a/b*"});
  out.close();
  EXPECT_EQ(test::readText(dir / "Inbox"), "theirs");
  EXPECT_EQ(inbox, dir / "Inbox0");
  // A name whose ".sbd" is taken is not used either.
  EXPECT_EQ(sent, dir / "Sent0");
  EXPECT_EQ(dots, dir / "_.sbd" / ".._.._etc");
  EXPECT_EQ(comma, dir / "a_b_");
  EXPECT_EQ(comma2, dir / "a_b_0");
  EXPECT_THROW(out.appendMessage(view(std::string("x")), "", kFeb2013), OutputFileError);

  // The output root is used as given, commas and all.
  const auto root = dir / "Save, here?";
  std::filesystem::create_directory(root);
  MboxOutput there(root);
  EXPECT_EQ(there.openFolder({"Inbox"}), root / "Inbox");
}

// Each level is made inside the folder held open for its parent, so a chain
// of folders deeper than any path the file system takes at once is still
// made whole, every level under its own name.
TEST(MboxOutput, FolderChainsDeeperThanAPathAreMadeWhole) {
  TempDir dir;
  MboxOutput out(dir.path());
  std::vector<std::string> path;
  std::filesystem::path expected = dir.path();
  for (int level = 0; level < 40; ++level) {
    const std::string name(200, static_cast<char>('a' + level % 26));
    path.push_back(name);
    const auto file = out.openFolder(path);
    EXPECT_EQ(file, expected / name);
    expected /= name + ".sbd";
  }
  EXPECT_GT(expected.string().size(), std::size_t{PATH_MAX});
}

}  // namespace
}  // namespace qm::outputs
