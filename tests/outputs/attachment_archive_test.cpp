/*
 * Tests the helpers that name and package attachments for output. attachmentFileName turns a
 * display name into a file name, and zipAttachmentForStore builds a one-entry ZIP in memory.
 * zipAttachmentToFolder writes such a ZIP into a folder under a name not yet taken, and
 * extractAttachmentToFolder writes the raw bytes under a numbered name. Each archive is written
 * out and checked with expectArchiveAccepted, listWithPython and extractWithUnzip, so its bytes
 * must be readable by tools outside this code.
 */
#include "outputs/attachment_archive.h"

#include <gtest/gtest.h>

#include "outputs/output_naming.h"
#include "outputs/output_test_support.h"
#include "outputs/zip_writer.h"

namespace qm::outputs {
namespace {

using test::TempDir;

// Repeatable, non-constant bytes: byte i is (i * 7919) ^ (i >> 5) cut to eight bits, so i = 1
// gives 7919 mod 256 = 239.
Bytes sampleBytes(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((i * 7919) ^ (i >> 5));
  return out;
}

TEST(AttachmentFileName, Table) {
  struct Case {
    std::string display;
    std::string file;
  };
  // Path parts up to the last backslash or slash are dropped, and colons and question marks are
  // removed. A name left empty or naming a directory becomes "Unknown", and the Windows device
  // name CON gets a leading underscore. Ordinary dots, commas and names without an extension pass
  // unchanged.
  const Case cases[] = {
      {"report.pdf", "report.pdf"}, {"x:\\tmp\\x/y.doc", "y.doc"}, {"re: q?.txt", "re q.txt"}, {"a, b.txt", "a, b.txt"},
      {"a.b.c", "a.b.c"},           {"README", "README"},          {".profile", ".profile"},   {"", "Unknown"},
      {"???", "Unknown"},           {"dir/", "Unknown"},           {"..", "Unknown"},          {"CON.txt", "_CON.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(attachmentFileName(c.display), c.file) << c.display;
}

// Under "Compress all attachments" the archive is attached by value: it holds
// one entry under the attachment's own file name, extension kept.
TEST(ZipAttachmentForStore, OneEntryWithTheOriginalNameAndBytes) {
  struct Case {
    std::string display;
    std::size_t size;
    std::string entry;
    int method;
  };
  // Method 8 is deflate and 0 is stored. The archive inside an archive is kept uncompressed, while
  // even the empty file is deflated.
  const Case cases[] = {
      {"report.pdf", 100000, "report.pdf", 8},
      {"empty.txt", 0, "empty.txt", 8},
      {"nested.zip", 3000, "nested.zip", 0},
      {"x:\\tmp\\re: q?.txt", 20, "re q.txt", 8},
      {"", 5, "Unknown", 8},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    const Bytes data = sampleBytes(c.size);
    // The time is in 100-nanosecond ticks since 1601. 133,000,000,000,000,000 / 10,000,000 =
    // 13,300,000,000 s; less the 11,644,473,600 s from 1601 to 1970, that gives the 1,655,526,400
    // s of the expected date.
    const auto archive = zipAttachmentForStore({c.display, data, 133'000'000'000'000'000ULL, {}});
    EXPECT_EQ(archive.entryName, c.entry);
    EXPECT_EQ(archive.displayName, c.entry + ".zip");
    const auto path = dir / (c.entry + ".zip");
    test::writeFile(path, archive.bytes);
    test::expectArchiveAccepted(path);
    const auto listed = test::listWithPython(path);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, c.entry);
    EXPECT_EQ(listed[0].method, c.method);
    EXPECT_TRUE(listed[0].hasExtendedTimestamp);
    EXPECT_EQ(listed[0].dateTime, "2022-06-18 04:26:40");  // the attachment's own time (1,655,526,400 s), UTC
    EXPECT_EQ(test::extractWithUnzip(path, c.entry, dir / "out"), data);
  }
}

// Under "Extract, compress and save attachments to a folder" the archive stays
// in the folder under a name that was free.
TEST(ZipAttachmentToFolder, FreeNameBesideExistingArchives) {
  TempDir dir;
  test::writeFile(dir / "report.pdf.zip", std::string("older archive"));
  test::writeFile(dir / "report.pdf0.zip", std::string("older archive 0"));
  const Bytes data = sampleBytes(70000);
  const auto archive = zipAttachmentToFolder(dir.path(), {"report.pdf", data, {}, {}});
  // report.pdf.zip and report.pdf0.zip are taken, so the number goes between the name and ".zip"
  // and the next free one is 1. The older archives keep their bytes.
  EXPECT_EQ(archive.path, dir / "report.pdf1.zip");
  EXPECT_EQ(archive.entryName, "report.pdf");
  // Here the display name stays the attachment's own, without ".zip".
  EXPECT_EQ(archive.displayName, "report.pdf");
  EXPECT_EQ(test::readText(dir / "report.pdf.zip"), "older archive");
  EXPECT_EQ(test::readText(dir / "report.pdf0.zip"), "older archive 0");
  test::expectArchiveAccepted(archive.path);
  EXPECT_EQ(test::extractWithUnzip(archive.path, "report.pdf", dir / "out"), data);
}

TEST(ZipAttachmentToFolder, HostileNameStaysInTheFolderAndKeepsItsDisplayName) {
  TempDir dir;
  const auto archive = zipAttachmentToFolder(dir.path(), {"../../etc/passwd", sampleBytes(10), {}, {}});
  // Only the last path part is used for the file and the entry, so the archive lands directly in
  // dir.
  EXPECT_EQ(archive.path, dir / "passwd.zip");
  EXPECT_EQ(archive.entryName, "passwd");
  EXPECT_EQ(archive.displayName, "../../etc/passwd");
  test::expectArchiveAccepted(archive.path);
}

TEST(ZipAttachmentToFolder, FailureLeavesNothingBehind) {
  TempDir dir;
  // The target folder does not exist; the call throws OutputFileError and does not create it.
  EXPECT_THROW(zipAttachmentToFolder(dir / "missing", {"a.txt", sampleBytes(10), {}, {}}), OutputFileError);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// Under "Extract and save attachments to a folder" the file itself is linked.
TEST(ExtractAttachmentToFolder, NumberedNamesNeverOverwrite) {
  TempDir dir;
  const Bytes first = sampleBytes(100);
  const Bytes second = sampleBytes(200);
  const auto a = extractAttachmentToFolder(dir.path(), {"a.txt", first, {}, {}});
  const auto b = extractAttachmentToFolder(dir.path(), {"a.txt", second, {}, {}});
  // The number comes before the name and counts up per name. The later case starts again at 0 for
  // "re q.txt", and empty data still gives a file of zero bytes.
  EXPECT_EQ(a, dir / "0a.txt");
  EXPECT_EQ(b, dir / "1a.txt");
  EXPECT_EQ(qm::test::readWholeFile(a), first);
  EXPECT_EQ(qm::test::readWholeFile(b), second);
  const auto c = extractAttachmentToFolder(dir.path(), {"x:\\tmp\\re: q?.txt", {}, {}, {}});
  EXPECT_EQ(c, dir / "0re q.txt");
  EXPECT_EQ(std::filesystem::file_size(c), 0u);
  EXPECT_EQ(extractAttachmentToFolder(dir.path(), {"..", first, {}, {}}), dir / "0Unknown");
}

}  // namespace
}  // namespace qm::outputs
