/*
 * Checks how item text becomes safe output names and files: sanitising names under character,
 * control, reserved-name, dot and byte-length rules, cutting UTF-8 prefixes, taking base names,
 * refusing unsafe child paths, creating sanitised folder chains, and generating numbered candidate
 * names. Candidate generators feed reserveUniqueFile, which tries attempts in order and creates
 * the first name that is free. OutputFile is checked to delete its file unless commit is called.
 * Most checks are tables, and each test that touches disk gets its own TempDir, which is removed
 * afterwards.
 */
#include "outputs/output_naming.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "outputs/output_test_support.h"

namespace qm::outputs {
namespace {

using test::TempDir;
using Treatment = NameRules::Treatment;

// Starts from default NameRules and changes only the treatment and the forbidden set. The
// forbidden set defaults to kWindowsNameChars, so a caller passes kAttachmentNameChars only to
// test the other set.
NameRules rulesWith(Treatment treatment, std::string_view forbidden = kWindowsNameChars) {
  NameRules rules;
  rules.treatment = treatment;
  rules.forbidden = forbidden;
  return rules;
}

TEST(SanitizeFileName, Table) {
  struct Case {
    std::string in;
    NameRules rules;
    std::string out;
  };
  // Default rules: the expectations below show that each bad byte becomes one '_'.
  const NameRules folder;
  const NameRules removing = rulesWith(Treatment::Remove);
  const NameRules attachment = rulesWith(Treatment::Remove, kAttachmentNameChars);
  // The rows pin these rules. Surrounding whitespace is trimmed. An empty or blank name, ".", or
  // ".." becomes "_", while "..." stays. Device names (CON, NUL, COM1, LPT9) get a leading '_', in
  // any case and with an extension, but CONSOLE and COM0 do not. Each invalid or control byte
  // becomes one '_' under the default rules and is dropped under Remove, so three bad bytes give
  // "___".
  const Case cases[] = {
      {"Sent: 2023/01", folder, "Sent_ 2023_01"},
      {"a\\b,c/d:e?f*g\"h<i>j|k", folder, "a_b_c_d_e_f_g_h_i_j_k"},
      {"Re: q?.txt", removing, "Re q.txt"},
      {"re: q?, a.txt", attachment, "re q, a.txt"},  // a comma is a valid name character
      {"Lost&Found_1f", folder, "Lost&Found_1f"},
      {" \tInbox \r\n", folder, "Inbox"},
      {"   ", folder, "_"},
      {"", folder, "_"},
      {".", folder, "_"},
      {"..", folder, "_"},
      {"../../etc/passwd", folder, ".._.._etc_passwd"},
      {"../../etc/passwd", removing, "....etcpasswd"},
      {"...", folder, "..."},
      {"a\x01"
       "b\x7F"
       "c",
       folder, "a_b_c"},
      {"a\x01"
       "b",
       removing, "ab"},
      {"a\xC2\x85"
       "b",
       folder, "a_b"},  // C1 control (NEL)
      {"a\xFF"
       "b\xC3",
       folder, "a_b_"},                 // bytes that are not UTF-8
      {"\xED\xA0\x80", folder, "___"},  // an encoded surrogate: each byte is bad
      {"R\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", folder, "R\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},
      {"CON", folder, "_CON"},
      {"nul.txt", folder, "_nul.txt"},
      {"Com1.log", folder, "_Com1.log"},
      {"lpt9", folder, "_lpt9"},
      {"CONSOLE", folder, "CONSOLE"},
      {"COM0", folder, "COM0"},
      {".profile", folder, ".profile"},
  };
  // Streaming c.in names the failing row in the test output.
  for (const auto& c : cases) EXPECT_EQ(sanitizeFileName(c.in, c.rules), c.out) << c.in;
}

TEST(SanitizeFileName, FallbackIsTheCallersWord) {
  NameRules rules = rulesWith(Treatment::Remove);
  rules.fallback = "Unknown";
  EXPECT_EQ(sanitizeFileName("???", rules), "Unknown");
  EXPECT_EQ(sanitizeFileName("", rules), "Unknown");
}

// Byte limits never split a UTF-8 character and keep a short extension.
TEST(SanitizeFileName, LengthLimitInBytes) {
  // 300 two-byte characters make 600 bytes, so any byte limit falls on or inside a character.
  std::string twoByte;
  for (int i = 0; i < 300; ++i) twoByte += "\xC3\xA9";
  // "a" plus 200 three-byte characters is 601 bytes, so the characters start at odd offsets.
  std::string threeByte = "a";
  for (int i = 0; i < 200; ++i) threeByte += "\xE6\x97\xA5";
  struct Case {
    std::string in;
    std::size_t maxBytes;
    std::string suffix;
  };
  // In row four the 41-byte ".eee…" is too long to keep as an extension, so the result ends in
  // x's. In the last row a 2-byte limit keeps only "a", because the next character needs 3 bytes.
  const Case cases[] = {
      {twoByte + ".pdf", kMaxNameBytes, ".pdf"},
      {threeByte, kMaxNameBytes, "\xE6\x97\xA5"},
      {threeByte + ".docx", 40, ".docx"},
      {std::string(300, 'x') + "." + std::string(40, 'e'), kMaxNameBytes, "x"},  // too long to be kept as an extension
      {threeByte, 2, "a"},
  };
  for (const auto& c : cases) {
    NameRules rules;
    rules.maxBytes = c.maxBytes;
    const auto out = sanitizeFileName(c.in, rules);
    EXPECT_LE(out.size(), c.maxBytes);
    // At most 3 bytes may be lost under min(limit, input size), from dropping a partial multibyte
    // character. Example: threeByte + ".docx" at a 40-byte limit keeps "a" plus 11 characters (34
    // bytes) and ".docx", which is 39 bytes.
    EXPECT_GE(out.size() + 3, c.maxBytes < c.in.size() ? c.maxBytes : c.in.size()) << "cut too much";
    EXPECT_TRUE(isValidUtf8(out)) << out;
    EXPECT_TRUE(out.ends_with(c.suffix)) << out;
  }
}

// The three-byte character occupies bytes 2 to 4.
TEST(Utf8Prefix, StopsBeforeASplitCharacter) {
  const std::string s =
      "a\xE6\x97\xA5"
      "b";
  // Limits of 1 to 3 stop before that character and so return "a". Limit 4 takes it whole, and a
  // limit past the end returns the whole string.
  EXPECT_EQ(utf8Prefix(s, 1), "a");
  EXPECT_EQ(utf8Prefix(s, 2), "a");
  EXPECT_EQ(utf8Prefix(s, 3), "a");
  EXPECT_EQ(utf8Prefix(s, 4), "a\xE6\x97\xA5");
  EXPECT_EQ(utf8Prefix(s, 10), s);
}

// Both '/' and '\\' separate components, and a trailing separator leaves an empty base name.
TEST(BaseNameOf, LastComponentOfEitherSeparator) {
  EXPECT_EQ(baseNameOf("x:\\tmp\\x/y.doc"), "y.doc");
  EXPECT_EQ(baseNameOf("a/b\\c"), "c");
  EXPECT_EQ(baseNameOf("plain.txt"), "plain.txt");
  EXPECT_EQ(baseNameOf("dir/"), "");
}

TEST(ChildPath, OnlyPlainComponents) {
  const std::filesystem::path root = "/out";
  EXPECT_EQ(childPath(root, "a.txt"), "/out/a.txt");
  // Each bad component must throw: empty, "." or "..", anything with a separator, an absolute
  // path, or an embedded NUL. The NUL string is built with an explicit length of 3, since a plain
  // literal would stop at the NUL.
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "/etc", std::string("a\0b", 3)})
    EXPECT_THROW(childPath(root, bad), std::invalid_argument) << bad;
}

TEST(CreateOutputDirectories, BuildsSanitisedLevelsUnderTheRoot) {
  TempDir root;
  // Each level is sanitised with the default rules, so " Inbox " is trimmed and ".." becomes "_".
  // No level can climb above the root.
  const auto dir = createOutputDirectories(root.path(), {" Inbox ", "Sent: 2023/01", "..", "Lost&Found"});
  EXPECT_EQ(dir, root.path() / "Inbox" / "Sent_ 2023_01" / "_" / "Lost&Found");
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  // Again: the existing chain is reused.
  EXPECT_EQ(createOutputDirectories(root.path(), {"Inbox", "Sent: 2023/01"}), root.path() / "Inbox" / "Sent_ 2023_01");
  // An empty list of levels returns the root itself.
  EXPECT_EQ(createOutputDirectories(root.path(), {}), root.path());
}

TEST(CreateOutputDirectories, RefusesALevelThatIsNotAFolder) {
  TempDir root;
  TempDir elsewhere;
  // "Inbox" is a symlink to another folder, and the call must refuse it rather than create "Sub"
  // through it. The next line confirms nothing appeared there.
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (root / "Inbox").c_str()), 0);
  EXPECT_THROW(createOutputDirectories(root.path(), {"Inbox", "Sub"}), OutputFileError);
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "Sub"));
  // A regular file where a level should be is refused too.
  test::writeFile(root / "Notes", std::string("x"));
  EXPECT_THROW(createOutputDirectories(root.path(), {"Notes"}), OutputFileError);
}

TEST(NameCandidates, Sequences) {
  struct Case {
    NameCandidates candidates;
    std::vector<std::string> expected;
  };
  // Attempt 0 is the name unchanged, and later attempts insert counter attempt−1. ".html" gets a
  // dot before the counter, while ".eml" and ".msg" get none. A name that is only an extension
  // gives "0.msg". counterAfterName puts the counter between the full name and the added
  // extension. counterBeforeName numbers from attempt 0, so the bare name is never a candidate.
  const Case cases[] = {
      {counterBeforeExtension("Report.eml", ".eml"), {"Report.eml", "Report0.eml", "Report1.eml"}},
      {counterBeforeExtension("Report.html", ".html"), {"Report.html", "Report.0.html", "Report.1.html"}},
      {counterBeforeExtension(".msg", ".msg"), {".msg", "0.msg", "1.msg"}},
      {counterBeforeExtension("\xE6\x97\xA5\xE6\x9C\xAC.pdf", ".pdf"),
       {"\xE6\x97\xA5\xE6\x9C\xAC.pdf",
        "\xE6\x97\xA5\xE6\x9C\xAC"
        "0.pdf"}},
      {counterAfterName("report.pdf", ".zip"), {"report.pdf.zip", "report.pdf0.zip", "report.pdf1.zip"}},
      {counterBeforeName("a.txt"), {"0a.txt", "1a.txt", "2a.txt"}},
  };
  for (const auto& c : cases)
    for (std::uint32_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(c.candidates(i), c.expected[i]);
}

// Candidates of a name at the length limit still fit, so a counter never turns
// a taken name into an error.
TEST(NameCandidates, CountersStayWithinTheNameLimit) {
  std::string longName;
  // 85 three-byte characters make 255 bytes, per the comment.
  for (int i = 0; i < 85; ++i) longName += "\xE6\x97\xA5";  // 255 bytes
  // Cutting at 249 bytes keeps 83 whole characters, and ".html" brings the name to 254 bytes.
  // Every counter then forces the stem to shrink, up to the five digits of attempt 12345.
  const NameCandidates all[] = {counterBeforeExtension(longName.substr(0, 249) + ".html", ".html"),
                                counterAfterName(longName, ".zip"), counterBeforeName(longName)};
  for (const auto& candidates : all)
    for (std::uint32_t attempt : {0u, 1u, 12345u}) {
      const auto name = candidates(attempt);
      EXPECT_LE(name.size(), kMaxNameBytes);
      EXPECT_TRUE(isValidUtf8(name));
    }
}

TEST(CreateUniqueFile, NeverOverwritesAndCountsOn) {
  struct Case {
    const char* label;
    NameCandidates candidates;
    std::vector<std::string> existing;
    std::string expected;
  };
  // "gap is reused" shows that attempts go in order and the first free name wins, not one past the
  // highest taken.
  const Case cases[] = {
      {"free name", counterBeforeExtension("Report.eml", ".eml"), {}, "Report.eml"},
      {"html taken", counterBeforeExtension("Report.html", ".html"), {"Report.html"}, "Report.0.html"},
      {"msg and msg0 taken",
       counterBeforeExtension("Report.msg", ".msg"),
       {"Report.msg", "Report0.msg"},
       "Report1.msg"},
      {"gap is reused", counterBeforeExtension("R.eml", ".eml"), {"R.eml", "R1.eml"}, "R0.eml"},
      {"archive", counterAfterName("a.pdf", ".zip"), {"a.pdf.zip", "a.pdf0.zip"}, "a.pdf1.zip"},
      {"extracted", counterBeforeName("a.txt"), {"0a.txt"}, "1a.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    for (const auto& name : c.existing) test::writeFile(dir / name, "keep " + name);
    const auto path = reserveUniqueFile(dir.path(), c.candidates);
    EXPECT_EQ(path, dir / c.expected);
    // The reserved file is created empty, and the loop below shows that taken files keep their
    // contents.
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    for (const auto& name : c.existing) EXPECT_EQ(test::readText(dir / name), "keep " + name);
  }
}

TEST(CreateUniqueFile, DoesNotFollowALinkOrReuseAFolder) {
  TempDir dir;
  TempDir elsewhere;
  // A dangling link still counts as taken. Creation must not go through it, so no target file
  // appears in the other folder.
  ASSERT_EQ(::symlink((elsewhere / "target.eml").c_str(), (dir / "Report.eml").c_str()), 0);  // dangling
  std::filesystem::create_directory(dir / "Report0.eml");
  // Both the link and the folder "Report0.eml" are taken, so attempt 2 gives Report1.eml.
  const auto path = reserveUniqueFile(dir.path(), counterBeforeExtension("Report.eml", ".eml"));
  EXPECT_EQ(path, dir / "Report1.eml");
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "target.eml"));
}

// A failure other than a taken name stops the search at once. It reports the OS error code and the
// folder's path.
TEST(CreateUniqueFile, OtherFailuresAreErrorsNotNames) {
  TempDir dir;
  try {
    reserveUniqueFile(dir / "missing", counterBeforeExtension("Report.eml", ".eml"));
    ADD_FAILURE() << "no error for a missing folder";
  } catch (const OutputFileError& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(e.path(), dir / "missing");  // the folder is what cannot be opened
  }
  // A generator that returns a name with separators is rejected with invalid_argument, as
  // childPath rejects such names.
  EXPECT_THROW(reserveUniqueFile(dir.path(), [](std::uint32_t) { return std::string("../escape"); }),
               std::invalid_argument);
}

TEST(OutputFile, RemovedUnlessCommitted) {
  TempDir dir;
  std::error_code error;
  {
    auto file = OutputFile::createExclusive(dir / "a.bin", error);
    ASSERT_TRUE(file);
    // The file is dropped at the end of the block without commit, so the following check expects
    // it gone.
    file->append(Bytes{1, 2, 3});
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "a.bin"));
  {
    auto file = OutputFile::createExclusive(dir / "b.bin", error);
    ASSERT_TRUE(file);
    file->append(Bytes{1, 2, 3});
    // writeAt overwrites byte 0 of the appended data, giving 9, 2, 3.
    file->writeAt(0, Bytes{9});
    file->commit();
  }
  EXPECT_EQ(qm::test::readWholeFile(dir / "b.bin"), (Bytes{9, 2, 3}));
  // An existing path makes createExclusive return nothing and set file_exists, and the committed
  // contents are left as they were.
  EXPECT_FALSE(OutputFile::createExclusive(dir / "b.bin", error));
  EXPECT_EQ(error, std::errc::file_exists);
  EXPECT_EQ(qm::test::readWholeFile(dir / "b.bin"), (Bytes{9, 2, 3}));
}

}  // namespace
}  // namespace qm::outputs
