// ZIP archives (PKWARE APPNOTE): local file headers, the central directory and
// the end of central directory record, with the Info-ZIP extended-timestamp
// extra field ("UT", 0x5455).  Entries are deflated (RFC 1951, zlib level 8,
// raw 32 KiB window) unless their name has the suffix of an already compressed
// format, then stored.  No ZIP64: an archive that would need it is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"
#include "outputs/output_file.h"

namespace qm::outputs {

// Every kind fails the one archive, not the run.
class ZipError : public qm::Error {
 public:
  enum class Kind {
    BadEntryName,    // empty, not UTF-8, absolute, a ".." step, control characters, > 65,535 bytes
    TooLarge,        // a size or offset would not fit the 32-bit fields
    TooManyEntries,  // the 16-bit entry count of the end record is full
    Compression,     // zlib refused
    Finished,        // entry added after finish()
    Unusable,        // a failed entry could not be cut off again; the archive is lost
  };
  ZipError(Kind kind, const std::string& what) : qm::Error(what), m_kind(kind) {}
  Kind kind() const { return m_kind; }

 private:
  Kind m_kind;
};

// Where the archive bytes go.  The writer appends, rewrites a local header in
// place once the entry's sizes and CRC are known (so no data descriptor is
// needed), and cuts a failed entry off again.
class ZipSink {
 public:
  virtual ~ZipSink() = default;
  virtual void append(ByteView data) = 0;
  virtual void writeAt(std::uint64_t offset, ByteView data) = 0;
  virtual void truncate(std::uint64_t size) = 0;
};

class MemoryZipSink final : public ZipSink {
 public:
  void append(ByteView data) override { m_bytes.insert(m_bytes.end(), data.begin(), data.end()); }
  void writeAt(std::uint64_t offset, ByteView data) override;
  void truncate(std::uint64_t size) override { m_bytes.resize(static_cast<std::size_t>(size)); }
  const Bytes& bytes() const { return m_bytes; }
  Bytes take() { return std::move(m_bytes); }

 private:
  Bytes m_bytes;
};

class FileZipSink final : public ZipSink {
 public:
  explicit FileZipSink(OutputFile& file) : m_file(file) {}
  void append(ByteView data) override { m_file.append(data); }
  void writeAt(std::uint64_t offset, ByteView data) override { m_file.writeAt(offset, data); }
  void truncate(std::uint64_t size) override { m_file.truncate(size); }

 private:
  OutputFile& m_file;
};

// Source of one entry's bytes, read in pieces so that memory stays bounded.
class ZipSource {
 public:
  virtual ~ZipSource() = default;
  // Fills the front of `out`; returns the count, 0 at the end.
  virtual std::size_t read(std::span<std::uint8_t> out) = 0;
};

// Times are FILETIME values (100 ns since 1601-01-01 UTC), as the store keeps them.
struct ZipEntryInfo {
  std::string name;                       // UTF-8; "\" is taken as "/"
  std::optional<std::uint64_t> modified;  // missing: the time of writing
  std::optional<std::uint64_t> accessed;  // missing: `modified`
  std::optional<std::uint64_t> created;   // missing: `modified`
  bool readOnly = false;
};

// Refusal limits; the defaults are the format's.  0xFFFFFFFF and 0xFFFF are
// the markers that send a reader to look for ZIP64 records, so the largest
// values written stay one below them.
struct ZipLimits {
  std::uint64_t maxArchiveBytes = 0xFFFFFFFEu;
  std::uint64_t maxEntryBytes = 0xFFFFFFFEu;
  std::size_t maxEntries = 0xFFFEu;
};

// What one entry became, as listed in the central directory.
struct ZipEntryRecord {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dosTime = 0;
  std::uint16_t dosDate = 0;
  std::uint32_t crc = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
  std::uint32_t externalAttributes = 0;
  std::uint32_t localHeaderOffset = 0;
  std::uint32_t modifiedUnix = 0;
  std::uint32_t accessedUnix = 0;
  std::uint32_t createdUnix = 0;
};

class ZipWriter {
 public:
  explicit ZipWriter(ZipSink& sink, ZipLimits limits = {});
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Adds one entry.  Throws ZipError, or OutputFileError from a file sink;
  // after a throw the entry is cut off again and the archive holds exactly the
  // entries added before, so it can still be finished.
  void addEntry(const ZipEntryInfo& info, ByteView data);
  void addEntry(const ZipEntryInfo& info, ZipSource& source);
  // The same with the bytes handed over by `produce`, which calls `piece` for
  // each piece in order (a throw from it cuts the entry off as above).
  using EntryProducer = std::function<void(const std::function<void(ByteView)>& piece)>;
  void addEntry(const ZipEntryInfo& info, const EntryProducer& produce);
  // Adds a file read in pieces; times and the read-only attribute come from
  // the file unless `info` sets them.
  void addFile(ZipEntryInfo info, const std::filesystem::path& source);

  // Writes the central directory and the end record.  Once only; the sink then
  // holds a complete archive.
  void finish();

  const std::vector<ZipEntryRecord>& entries() const { return m_entries; }
  std::uint64_t bytesWritten() const { return m_written; }

 private:
  void checkOpen() const;
  void writeEntry(const ZipEntryInfo& info, const EntryProducer& produce);
  void appendChecked(ByteView data, std::uint64_t pendingDirectoryBytes);

  ZipSink& m_sink;
  ZipLimits m_limits;
  std::uint64_t m_written = 0;
  std::uint64_t m_directoryBytes = 0;  // central directory size of the entries so far
  std::vector<ZipEntryRecord> m_entries;
  bool m_finished = false;
  bool m_unusable = false;
  struct Deflater;
  std::unique_ptr<Deflater> m_deflater;  // made for the first deflated entry, reused after
};

// True when an entry of this name is stored rather than deflated: its suffix
// (from the last ".") is one of .Z .zip .zoo .arc .lzh .arj .gz .tgz, ASCII
// case ignored.
bool isStoredSuffix(std::string_view entryName);

// The MS-DOS date and time of a FILETIME, read in UTC; clamped to the range the
// fields can hold (1980-01-01 00:00:00 to 2107-12-31 23:59:58).
struct DosDateTime {
  std::uint16_t date;
  std::uint16_t time;
  bool operator==(const DosDateTime&) const = default;
};
DosDateTime dosDateTimeOf(std::uint64_t fileTime);

// Seconds since 1970 of a FILETIME, clamped to the signed 32-bit range of the
// "UT" field.
std::int32_t unixTimeOf(std::uint64_t fileTime);

}  // namespace qm::outputs
