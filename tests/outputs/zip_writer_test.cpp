/*
 * Tests the ZIP writer end to end and at the byte level. Archives built through an exclusively
 * created file or an in-memory sink are checked by external readers
 * (`test::expectArchiveAccepted`, Python's listing and `unzip` extraction) and by reading header
 * fields at fixed offsets. Further cases drive the date, Unix-time and stored-suffix helpers
 * directly. Others use limits and a failing sink to check that a refused or failed entry leaves
 * the sink at the size it had after the previous entry, and that an archive which cannot be cut
 * back refuses every later call.
 */
#include "outputs/zip_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <random>

#include "outputs/output_file.h"
#include "outputs/output_test_support.h"

namespace qm::outputs {
namespace {

using test::TempDir;

// FILETIME of a UTC calendar time.
std::uint64_t fileTimeOf(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  using namespace std::chrono;
  const sys_seconds t = sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
  // Adds the 11,644,473,600 seconds from 1601-01-01 to 1970-01-01 and scales to 100 ns ticks, so
  // fileTimeOf(1601,1,1,0,0,0) is 0.
  return static_cast<std::uint64_t>(t.time_since_epoch().count() + 11'644'473'600LL) * 10'000'000ULL;
}

// The fixed seed makes the noise the same on every run, so size-dependent cases such as the limit
// checks stay repeatable.
Bytes randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// Repeats one short line, which deflates to far less than its length.
Bytes textBytes(std::size_t n) {
  static const std::string kLine = "The quick brown fox jumps over the lazy dog. 0123456789\r\n";
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(kLine[i % kLine.size()]);
  return out;
}

std::uint32_t crcOf(const Bytes& b) {
  // crc32(0, nullptr, 0) gives zlib's initial CRC value. The cast to uInt limits one call to
  // buffers below 4 GiB, which covers every size used here.
  return static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), b.data(), static_cast<uInt>(b.size())));
}

// Writes one archive of `entries` to `path` through an exclusively created file.
struct Entry {
  ZipEntryInfo info;
  Bytes data;
};
// Asserts inside a void helper only return from the helper, so a failed create leaves the calling
// test running without an archive.
void writeArchive(const std::filesystem::path& path, const std::vector<Entry>& entries) {
  std::error_code error;
  auto file = OutputFile::createExclusive(path, error);
  ASSERT_TRUE(file) << error.message();
  FileZipSink sink(*file);
  ZipWriter zip(sink);
  for (const auto& e : entries) zip.addEntry(e.info, e.data);
  zip.finish();
  // The writer's byte count must match the file's size before commit, so any write the writer
  // fails to count shows up here.
  EXPECT_EQ(zip.bytesWritten(), file->size());
  file->commit();
}

struct ArchiveCase {
  std::string label;
  std::string name;        // given to the writer
  std::string storedName;  // as it appears in the archive
  Bytes data;
  bool stored;  // method 0 rather than 8
  std::uint64_t modified;
  std::string dosDateTime;  // as Python's zipfile reads it
};

// The DOS format keeps seconds in 2-second steps: 10:15:07 is stored as 7/2 = 3 and read back as
// 10:15:06, which is why every dosDateTime ends in :06.
std::vector<ArchiveCase> archiveCases() {
  const std::uint64_t t2023 = fileTimeOf(2023, 5, 6, 10, 15, 7);
  return {
      {"empty deflated", "empty.txt", "empty.txt", {}, false, t2023, "2023-05-06 10:15:06"},
      {"small text", "note.txt", "note.txt", textBytes(13), false, t2023, "2023-05-06 10:15:06"},
      {"over 64 KiB compressible", "big.log", "big.log", textBytes(300 * 1024), false, t2023, "2023-05-06 10:15:06"},
      {"over 64 KiB random", "noise.bin", "noise.bin", randomBytes(200 * 1024, 7), false, t2023, "2023-05-06 10:15:06"},
      {"zip suffix in capitals stored", "inner.ZIP", "inner.ZIP", randomBytes(70 * 1024, 9), true, t2023,
       "2023-05-06 10:15:06"},
      {"tgz stored", "backup.tgz", "backup.tgz", randomBytes(100, 3), true, t2023, "2023-05-06 10:15:06"},
      {"no dot deflated", "README", "README", textBytes(500), false, t2023, "2023-05-06 10:15:06"},
      {"gz not last suffix deflated", "a.gz.txt", "a.gz.txt", textBytes(40), false, t2023, "2023-05-06 10:15:06"},
      {"backslash becomes slash", "dir\\sub.txt", "dir/sub.txt", textBytes(20), false, t2023, "2023-05-06 10:15:06"},
      {"UTF-8 name", "R\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt",
       "R\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt", textBytes(64), false, t2023, "2023-05-06 10:15:06"},
      {"before 1980 clamped", "old.txt", "old.txt", textBytes(10), false, fileTimeOf(1975, 3, 1, 12, 0, 0),
       "1980-01-01 00:00:00"},
      {"at 1601 clamped", "zero.txt", "zero.txt", textBytes(10), false, 0, "1980-01-01 00:00:00"},
  };
}

TEST(ZipWriter, EachCaseAloneIsReadByUnzipAndPython) {
  TempDir dir;
  for (const auto& c : archiveCases()) {
    SCOPED_TRACE(c.label);
    const auto archive = dir / (c.label + ".zip");
    // The ZipEntryInfo fields are name, modification, access and creation FILETIMEs, and
    // read-only. Access and creation are left empty here.
    writeArchive(archive, {{ZipEntryInfo{c.name, c.modified, {}, {}, false}, c.data}});
    test::expectArchiveAccepted(archive);
    const auto listed = test::listWithPython(archive);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, c.storedName);
    EXPECT_EQ(listed[0].method, c.stored ? 0 : 8);
    EXPECT_EQ(listed[0].flags, c.stored ? 0x0800 : 0x0802);  // UTF-8 names; level 8 marked on deflate
    EXPECT_EQ(listed[0].size, c.data.size());
    EXPECT_EQ(listed[0].crc, crcOf(c.data));
    EXPECT_EQ(listed[0].dateTime, c.dosDateTime);
    EXPECT_TRUE(listed[0].hasExtendedTimestamp);
    const auto out = dir / (c.label + ".out");
    EXPECT_EQ(test::extractWithUnzip(archive, c.storedName, out), c.data);
  }
}

TEST(ZipWriter, AllCasesInOneArchiveKeepOrderAndBytes) {
  TempDir dir;
  std::vector<Entry> entries;
  // The backslash case is skipped because its stored name differs from the given name, and the
  // loop below looks entries up by the given name.
  for (const auto& c : archiveCases())
    if (c.name.find('\\') == std::string::npos)
      entries.push_back({ZipEntryInfo{c.name, c.modified, {}, {}, false}, c.data});
  const auto archive = dir / "all.zip";
  writeArchive(archive, entries);
  test::expectArchiveAccepted(archive);
  const auto listed = test::listWithPython(archive);
  ASSERT_EQ(listed.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Python lists entries in archive order, so index i must match the i-th addEntry call.
    EXPECT_EQ(listed[i].name, entries[i].info.name);
    EXPECT_EQ(test::extractWithUnzip(archive, entries[i].info.name, dir / "out"), entries[i].data)
        << entries[i].info.name;
  }
}

// The fixed layout parts a reader does not show: header sizes, the "UT" fields,
// the attributes and the empty deflate stream.
TEST(ZipWriter, LayoutOfOneEmptyDeflatedEntry) {
  MemoryZipSink sink;
  ZipWriter zip(sink);
  const std::uint64_t modified = fileTimeOf(2023, 5, 6, 10, 15, 7);
  zip.addEntry(ZipEntryInfo{"a.txt", modified, fileTimeOf(2023, 5, 7, 0, 0, 0), fileTimeOf(2020, 1, 1, 0, 0, 0), false},
               ByteView{});
  zip.finish();
  const Bytes& b = sink.bytes();
  const ByteView v(b);
  // local header 30 + name 5 + extra 17, data 2, central 46 + 5 + 9, end 22
  ASSERT_EQ(b.size(), 30u + 5 + 17 + 2 + 46 + 5 + 9 + 22);
  EXPECT_EQ(*readLe32(v, 0), 0x04034B50u);
  EXPECT_EQ(*readLe16(v, 6), 0x0802);
  EXPECT_EQ(*readLe16(v, 8), 8);
  EXPECT_EQ(*readLe16(v, 10), (10 << 11) | (15 << 5) | 3);  // 10:15:07 in UTC
  EXPECT_EQ(*readLe16(v, 12), ((2023 - 1980) << 9) | (5 << 5) | 6);
  EXPECT_EQ(*readLe32(v, 14), 0u);  // CRC of nothing
  EXPECT_EQ(*readLe32(v, 18), 2u);
  EXPECT_EQ(*readLe32(v, 22), 0u);
  EXPECT_EQ(*readLe16(v, 28), 17);
  // local "UT": id, size 13, flags 7, mtime, atime, ctime
  EXPECT_EQ(*readLe16(v, 35), 0x5455);
  EXPECT_EQ(*readLe16(v, 37), 13);
  EXPECT_EQ(b[39], 7);
  // These are the Unix seconds of the three FILETIMEs passed above: modified 2023-05-06 10:15:07,
  // accessed 2023-05-07, created 2020-01-01.
  EXPECT_EQ(*readLe32(v, 40), 1683368107u);
  EXPECT_EQ(*readLe32(v, 44), 1683417600u);
  EXPECT_EQ(*readLe32(v, 48), 1577836800u);
  // the whole data of an empty deflate stream: one final fixed-code block
  EXPECT_EQ(b[52], 0x03);
  EXPECT_EQ(b[53], 0x00);
  const std::size_t cd = 54;
  EXPECT_EQ(*readLe32(v, cd), 0x02014B50u);
  // The central header flags repeat the local ones at offset 6.
  EXPECT_EQ(*readLe16(v, cd + 4), 0x0B17);
  EXPECT_EQ(*readLe16(v, cd + 8), 0x0802);
  EXPECT_EQ(*readLe16(v, cd + 30), 9);
  EXPECT_EQ(*readLe32(v, cd + 38), 0x81800020u);  // regular file, owner read/write, DOS archive
  EXPECT_EQ(*readLe32(v, cd + 42), 0u);
  EXPECT_EQ(*readLe16(v, cd + 51), 0x5455);
  EXPECT_EQ(*readLe16(v, cd + 53), 5);
  EXPECT_EQ(b[cd + 55], 7);
  EXPECT_EQ(*readLe32(v, cd + 56), 1683368107u);
  const std::size_t end = cd + 60;
  EXPECT_EQ(*readLe32(v, end), 0x06054B50u);
  // Entries on this disk and in total are both 1.
  EXPECT_EQ(*readLe16(v, end + 8), 1);
  EXPECT_EQ(*readLe16(v, end + 10), 1);
  // The directory size (60) and offset (54) must agree with the layout worked out above.
  EXPECT_EQ(*readLe32(v, end + 12), 60u);
  EXPECT_EQ(*readLe32(v, end + 16), cd);
}

TEST(ZipWriter, ReadOnlyEntryAttributes) {
  MemoryZipSink sink;
  ZipWriter zip(sink);
  zip.addEntry(ZipEntryInfo{"r.txt", 0, {}, {}, true}, textBytes(3));
  // Shares its attribute value with the read-only file case in
  // AddFileTakesTimesAndReadOnlyFromTheFile.
  EXPECT_EQ(zip.entries().at(0).externalAttributes, 0x81000021u);  // owner read only, DOS read-only + archive
}

TEST(ZipWriter, DosDateTimeIsUtcAndClamped) {
  struct Case {
    std::uint64_t fileTime;
    std::uint16_t date;
    std::uint16_t time;
  };
  // The range ends at 2107-12-31 23:59:58: the year field 127 is 2107-1980, and 58 seconds is
  // stored as 29. Anything before 1980, including FILETIME 0, becomes 1980-01-01 00:00 (year 0,
  // month 1, day 1). Anything past the end becomes the end.
  const Case cases[] = {
      {fileTimeOf(2023, 5, 6, 10, 15, 7), ((2023 - 1980) << 9) | (5 << 5) | 6, (10 << 11) | (15 << 5) | 3},
      {fileTimeOf(1980, 1, 1, 0, 0, 0), (1 << 5) | 1, 0},
      {fileTimeOf(1979, 12, 31, 23, 59, 59), (1 << 5) | 1, 0},
      {0, (1 << 5) | 1, 0},
      {fileTimeOf(2107, 12, 31, 23, 59, 58), (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
      {fileTimeOf(2200, 6, 1, 0, 0, 0), (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
  };
  for (const auto& c : cases) {
    const auto got = dosDateTimeOf(c.fileTime);
    EXPECT_EQ(got.date, c.date) << c.fileTime;
    EXPECT_EQ(got.time, c.time) << c.fileTime;
  }
}

TEST(ZipWriter, UnixTimesClampToSigned32Bits) {
  EXPECT_EQ(unixTimeOf(fileTimeOf(1970, 1, 1, 0, 0, 0)), 0);
  // Times before 1970 stay negative while they fit in 32 bits. FILETIME 0 and 2100 lie outside
  // that range and clamp to the extremes.
  EXPECT_EQ(unixTimeOf(fileTimeOf(1960, 1, 1, 0, 0, 0)), -315619200);
  EXPECT_EQ(unixTimeOf(0), INT32_MIN);
  EXPECT_EQ(unixTimeOf(fileTimeOf(2100, 1, 1, 0, 0, 0)), INT32_MAX);
}

TEST(ZipWriter, StoredSuffixes) {
  struct Case {
    const char* name;
    bool stored;
  };
  // Matching ignores case and looks only at the last suffix of the last path part: "dir.zip/x",
  // "a.gz.txt" and "a.zipx" are deflated. A bare ".gz" counts, but "zip" without a dot does not.
  const Case cases[] = {{"a.zip", true}, {"a.ZIP", true},   {"a.Z", true},       {"a.z", true},
                        {"a.zoo", true}, {"a.arc", true},   {"a.lzh", true},     {"a.arj", true},
                        {"a.gz", true},  {"a.TGZ", true},   {".gz", true},       {"dir.zip/x", false},
                        {"zip", false},  {"a.zipx", false}, {"a.gz.txt", false}, {"a.7z", false}};
  for (const auto& c : cases) EXPECT_EQ(isStoredSuffix(c.name), c.stored) << c.name;
}

TEST(ZipWriter, RefusesUnsafeEntryNamesWithoutWriting) {
  // These names are empty, absolute, with ".." steps, empty or "." parts, a trailing slash,
  // control or NUL bytes, invalid UTF-8, or longer than the 16-bit name field allows.
  const std::string names[] = {"",
                               "/etc/passwd",
                               "../x",
                               "a/../../x",
                               "a//b",
                               "./a",
                               "dir/",
                               "a\x01z",
                               std::string("a\0b", 3),
                               "bad\xFFutf8",
                               std::string(70000, 'n')};
  for (const auto& name : names) {
    MemoryZipSink sink;
    ZipWriter zip(sink);
    try {
      zip.addEntry(ZipEntryInfo{name, 0, {}, {}, false}, textBytes(5));
      ADD_FAILURE() << "accepted " << name.substr(0, 20);
    } catch (const ZipError& e) {
      EXPECT_EQ(e.kind(), ZipError::Kind::BadEntryName);
    }
    // The name is checked before any byte reaches the sink, so a refusal leaves both counts at
    // zero.
    EXPECT_EQ(zip.bytesWritten(), 0u);
    EXPECT_TRUE(sink.bytes().empty());
  }
}

// The 32-bit limits are refused cleanly: small limits stand in for 4 GiB and
// 65,535 entries, and the archive stays valid with the entries before.
TEST(ZipWriter, LimitsRefuseAndLeaveAValidArchive) {
  struct Case {
    const char* label;
    ZipLimits limits;
    Bytes second;
    ZipError::Kind kind;
  };
  // Each case label names the one limit made small; the other limits stay near the 32-bit maximum.
  // The second case's 200,000 text bytes deflate well below 100,000, so it is the uncompressed
  // size that trips the limit.
  const Case cases[] = {
      {"archive bytes", {4096, 0xFFFFFFFEu, 100}, randomBytes(5000, 1), ZipError::Kind::TooLarge},
      {"entry bytes, compressing well", {0xFFFFFFFEu, 100000, 100}, textBytes(200000), ZipError::Kind::TooLarge},
      {"entry count", {0xFFFFFFFEu, 0xFFFFFFFEu, 1}, textBytes(10), ZipError::Kind::TooManyEntries},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryZipSink sink;
    ZipWriter zip(sink, c.limits);
    const Bytes first = textBytes(100);
    zip.addEntry(ZipEntryInfo{"first.txt", 0, {}, {}, false}, first);
    const auto sizeAfterFirst = zip.bytesWritten();
    try {
      zip.addEntry(ZipEntryInfo{"second.bin", 0, {}, {}, false}, c.second);
      ADD_FAILURE() << "not refused";
    } catch (const ZipError& e) {
      EXPECT_EQ(e.kind(), c.kind);
    }
    // After a refusal the writer's count and the sink are both back at the size they had after the
    // first entry.
    EXPECT_EQ(zip.bytesWritten(), sizeAfterFirst);
    EXPECT_EQ(sink.bytes().size(), sizeAfterFirst);
    zip.finish();
    // finish still has to fit the central directory and end record under the archive limit.
    EXPECT_LE(zip.bytesWritten(), c.limits.maxArchiveBytes);
    const auto archive = dir / (std::string(c.label) + ".zip");
    test::writeFile(archive, sink.bytes());
    test::expectArchiveAccepted(archive);
    const auto listed = test::listWithPython(archive);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "first.txt");
  }
}

// A sink that fails once `budget` bytes are written, like a full disk.
class FailingSink final : public ZipSink {
 public:
  explicit FailingSink(std::size_t budget) : m_budget(budget) {}
  // Refuses the whole append once the total would pass the budget, so nothing partial is kept by
  // the failing call.
  void append(ByteView data) override {
    if (m_inner.bytes().size() + data.size() > m_budget)
      throw OutputFileError("cannot write", "disk.zip", std::make_error_code(std::errc::no_space_on_device));
    m_inner.append(data);
  }
  void writeAt(std::uint64_t offset, ByteView data) override { m_inner.writeAt(offset, data); }
  void truncate(std::uint64_t size) override {
    if (failTruncate) throw OutputFileError("cannot truncate", "disk.zip", std::make_error_code(std::errc::io_error));
    m_inner.truncate(size);
  }
  const Bytes& bytes() const { return m_inner.bytes(); }
  // Public, so a test can raise the budget after a failure and let finish succeed.
  std::size_t m_budget;
  bool failTruncate = false;

 private:
  MemoryZipSink m_inner;
};

TEST(ZipWriter, WriteFailureCutsTheEntryOffAndIsReported) {
  FailingSink sink(1000);
  ZipWriter zip(sink);
  zip.addEntry(ZipEntryInfo{"ok.txt", 0, {}, {}, false}, textBytes(50));
  const auto sizeAfterFirst = sink.bytes().size();
  // The 5,000 random bytes barely compress and overrun the 1,000-byte budget partway through the
  // entry. The writer must truncate back to the end of the first entry before rethrowing.
  EXPECT_THROW(zip.addEntry(ZipEntryInfo{"full.bin", 0, {}, {}, false}, randomBytes(5000, 2)), OutputFileError);
  EXPECT_EQ(sink.bytes().size(), sizeAfterFirst);
  // The budget is raised so the central directory can be appended.
  sink.m_budget = 1u << 20;
  zip.finish();
  TempDir dir;
  test::writeFile(dir / "a.zip", sink.bytes());
  test::expectArchiveAccepted(dir / "a.zip");
  EXPECT_EQ(test::listWithPython(dir / "a.zip").size(), 1u);
}

TEST(ZipWriter, ArchiveThatCannotBeRepairedIsNeverFinished) {
  FailingSink sink(200);
  // With truncate failing, the partial entry cannot be removed, so the writer must refuse further
  // use rather than finish over broken bytes.
  sink.failTruncate = true;
  ZipWriter zip(sink);
  EXPECT_THROW(zip.addEntry(ZipEntryInfo{"full.bin", 0, {}, {}, false}, randomBytes(5000, 2)), OutputFileError);
  try {
    zip.finish();
    ADD_FAILURE() << "finished a damaged archive";
  } catch (const ZipError& e) {
    EXPECT_EQ(e.kind(), ZipError::Kind::Unusable);
  }
  try {
    zip.addEntry(ZipEntryInfo{"x", 0, {}, {}, false}, ByteView{});
    ADD_FAILURE() << "added to a damaged archive";
  } catch (const ZipError& e) {
    EXPECT_EQ(e.kind(), ZipError::Kind::Unusable);
  }
}

TEST(ZipWriter, AddFileTakesTimesAndReadOnlyFromTheFile) {
  TempDir dir;
  const Bytes data = textBytes(100000);
  const auto source = dir / "source.txt";
  test::writeFile(source, data);
  // utimensat takes the access time first and the modification time second.
  const struct timespec times[2] = {{1600000000, 0}, {1683368107, 0}};  // access, modification
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  ::chmod(source.c_str(), 0444);

  MemoryZipSink sink;
  ZipWriter zip(sink);
  ZipEntryInfo info;
  info.name = "copy.txt";
  // Only the name is set; times and read-only come from the file's own metadata.
  zip.addFile(info, source);
  zip.finish();
  const auto& r = zip.entries().at(0);
  EXPECT_EQ(r.modifiedUnix, 1683368107u);
  EXPECT_EQ(r.accessedUnix, 1600000000u);
  // Mode 0444 gives the same read-only attributes as readOnly = true in ReadOnlyEntryAttributes.
  EXPECT_EQ(r.externalAttributes, 0x81000021u);
  EXPECT_EQ(r.uncompressedSize, data.size());
  test::writeFile(dir / "f.zip", sink.bytes());
  test::expectArchiveAccepted(dir / "f.zip");
  EXPECT_EQ(test::extractWithUnzip(dir / "f.zip", "copy.txt", dir / "out"), data);

  // A finished writer throws ZipError before looking at the path, which is why the missing file
  // yields ZipError here but OutputFileError on the fresh writer below.
  EXPECT_THROW(zip.addFile(info, dir / "missing.txt"), ZipError);  // after finish
  MemoryZipSink other;
  ZipWriter second(other);
  EXPECT_THROW(second.addFile(info, dir / "missing.txt"), OutputFileError);
  EXPECT_THROW(second.addFile(info, dir.path()), OutputFileError);  // a folder
}

}  // namespace
}  // namespace qm::outputs
