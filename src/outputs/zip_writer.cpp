/*
 * Builds ZIP archives entry by entry into a ZipSink, then writes the central directory and end
 * record in finish(). Each entry gets a local header with its flags marking a data descriptor,
 * then its bytes (stored, or deflated through one reused zlib stream), then the header is
 * rewritten in place with the real CRC and sizes and the flag cleared. Every append is checked
 * against the archive limit with room kept for the whole pending central directory. A failed entry
 * is truncated away, and the writer only becomes unusable when that truncation itself fails or
 * finish() breaks off.
 */
#include "outputs/zip_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <limits>

#include "base/unique_fd.h"
#include "outputs/output_naming.h"

namespace qm::outputs {

namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr std::uint32_t kEndRecordSignature = 0x06054B50;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::uint16_t kVersionMadeBy = 0x0B17;  // host 11, version 2.3
constexpr std::uint16_t kVersionNeeded = 20;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint16_t kFlagMaximumCompression = 0x0002;  // bits 1-2 = 01: level 8 and above
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
constexpr std::uint16_t kFlagUtf8Name = 0x0800;

// Extended-timestamp field: the local form holds all three times, the central
// form only the modification time but the same flags byte.
constexpr std::uint16_t kExtendedTimestampId = 0x5455;
constexpr std::uint8_t kTimesPresent = 0x07;
// 4 bytes of field id and size, then the flags byte and three 4-byte Unix times (13); the central
// form keeps the flags byte and one time (5).
constexpr std::uint16_t kLocalExtraSize = 4 + 13;
constexpr std::uint16_t kCentralExtraSize = 4 + 5;

constexpr std::uint32_t kAttrDosReadOnly = 0x00000001;
constexpr std::uint32_t kAttrDosArchive = 0x00000020;
// The Unix mode sits in the upper 16 bits of the external attributes, so the owner bits are
// S_IRUSR and S_IWUSR shifted left by 16.
constexpr std::uint32_t kAttrUnixRegular = 0x80000000;  // S_IFREG << 16
constexpr std::uint32_t kAttrUnixOwnerRead = 0x01000000;
constexpr std::uint32_t kAttrUnixOwnerWrite = 0x00800000;

constexpr std::size_t kCopyPiece = 16384;   // stored data and compressor output
constexpr std::size_t kInputPiece = 65536;  // compressor input
constexpr int kDeflateLevel = 8;

constexpr std::int64_t kFileTimeTicksPerSecond = 10'000'000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;

// Nanoseconds since 1970 divided by 100 give ticks since 1970; adding the 1601-to-1970 span in
// ticks yields a FILETIME.
std::uint64_t fileTimeNow() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
  return static_cast<std::uint64_t>(ticks + kSecondsFrom1601To1970 * kFileTimeTicksPerSecond);
}

std::int64_t unixSecondsOf(std::uint64_t fileTime) {
  // fileTime is unsigned, so the division rounds down to whole seconds before the 1970 offset is
  // taken off.
  return static_cast<std::int64_t>(fileTime / kFileTimeTicksPerSecond) - kSecondsFrom1601To1970;
}

std::uint64_t fileTimeOf(const struct timespec& ts) {
  const std::int64_t seconds = static_cast<std::int64_t>(ts.tv_sec) + kSecondsFrom1601To1970;
  // A time before 1601 has no FILETIME and becomes 0, which later clamps to the earliest DOS date.
  if (seconds < 0) return 0;
  return static_cast<std::uint64_t>(seconds) * kFileTimeTicksPerSecond + static_cast<std::uint64_t>(ts.tv_nsec / 100);
}

// The entry name as stored: "/" separators, and nothing an extracting program
// could turn into a path outside its target folder.
std::string checkedEntryName(std::string_view name) {
  std::string out(name);
  // Backslashes are turned into "/" first, so the checks below see the separators an extracting
  // program would use.
  for (auto& c : out)
    if (c == '\\') c = '/';
  auto refuse = [&](const char* why) {
    return ZipError(ZipError::Kind::BadEntryName, std::string("ZIP entry name ") + why + ": '" + out + "'");
  };
  if (out.empty()) throw refuse("is empty");
  if (out.size() > 0xFFFF) throw refuse("is longer than 65,535 bytes");
  if (!isValidUtf8(out)) throw refuse("is not UTF-8");
  for (unsigned char c : out)
    if (c < 0x20 || c == 0x7F) throw refuse("holds a control character");
  // Splits on "/" and checks every step: "/a" fails on its empty first step (absolute), "a/" and
  // "a//b" on an empty step, "a/../b" on "..".
  std::string_view rest = out;
  while (true) {
    const auto slash = rest.find('/');
    const std::string_view step = rest.substr(0, slash);
    if (step.empty() || step == "." || step == "..") throw refuse("is not a plain relative path");
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return out;
}

void put16(Bytes& out, std::uint16_t v) { appendLe16(out, v); }
void put32(Bytes& out, std::uint32_t v) { appendLe32(out, v); }

// The fields the local and the central header share, in the same order:
// flags, method, DOS time and date, CRC, sizes and the name's length.
void putEntryFields(Bytes& out, const ZipEntryRecord& r) {
  put16(out, r.flags);
  put16(out, r.method);
  put16(out, r.dosTime);
  put16(out, r.dosDate);
  put32(out, r.crc);
  put32(out, r.compressedSize);
  put32(out, r.uncompressedSize);
  // The name length fits 16 bits because checkedEntryName refused anything longer than 65,535
  // bytes.
  put16(out, static_cast<std::uint16_t>(r.name.size()));
}

Bytes encodeLocalHeader(const ZipEntryRecord& r) {
  Bytes out;
  out.reserve(kLocalHeaderSize + r.name.size() + kLocalExtraSize);
  put32(out, kLocalHeaderSignature);
  put16(out, kVersionNeeded);
  putEntryFields(out, r);
  put16(out, kLocalExtraSize);
  // The extra field must come right after the name, in the order its length fields announce.
  out.insert(out.end(), r.name.begin(), r.name.end());
  put16(out, kExtendedTimestampId);
  put16(out, kLocalExtraSize - 4);
  out.push_back(kTimesPresent);
  put32(out, r.modifiedUnix);
  put32(out, r.accessedUnix);
  put32(out, r.createdUnix);
  return out;
}

Bytes encodeCentralHeader(const ZipEntryRecord& r) {
  Bytes out;
  out.reserve(kCentralHeaderSize + r.name.size() + kCentralExtraSize);
  put32(out, kCentralHeaderSignature);
  put16(out, kVersionMadeBy);
  put16(out, kVersionNeeded);
  putEntryFields(out, r);
  put16(out, kCentralExtraSize);
  put16(out, 0);  // comment length
  put16(out, 0);  // disk number start
  put16(out, 0);  // internal attributes: no text detection
  put32(out, r.externalAttributes);
  put32(out, r.localHeaderOffset);
  out.insert(out.end(), r.name.begin(), r.name.end());
  put16(out, kExtendedTimestampId);
  put16(out, kCentralExtraSize - 4);
  out.push_back(kTimesPresent);
  put32(out, r.modifiedUnix);
  return out;
}

// Reads from a byte view that it does not own, so the data must outlive the entry being written.
class ByteSource final : public ZipSource {
 public:
  explicit ByteSource(ByteView data) : m_data(data) {}
  std::size_t read(std::span<std::uint8_t> out) override {
    const std::size_t n = std::min(out.size(), m_data.size());
    std::copy_n(m_data.begin(), n, out.begin());
    m_data = m_data.subspan(n);
    return n;
  }

 private:
  ByteView m_data;
};

class FileSource final : public ZipSource {
 public:
  FileSource(UniqueFd fd, const std::filesystem::path& path) : m_fd(std::move(fd)), m_path(path) {}
  // A read error is not taken for the end of the file: the entry would claim
  // to be complete with bytes missing.
  std::size_t read(std::span<std::uint8_t> out) override {
    while (true) {
      const ssize_t n = ::read(m_fd.get(), out.data(), out.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw OutputFileError("cannot read", m_path, {errno, std::generic_category()});
    }
  }

 private:
  UniqueFd m_fd;
  // Held by reference, so the path passed in must outlive this source; addFile keeps its parameter
  // alive for the whole entry.
  const std::filesystem::path& m_path;
};

}  // namespace

void MemoryZipSink::writeAt(std::uint64_t offset, ByteView data) {
  // Checks the offset first so that `size - offset` cannot wrap, then that the data ends inside
  // what was already appended.
  if (offset > m_bytes.size() || data.size() > m_bytes.size() - offset)
    throw std::out_of_range("rewrite past the end of the archive");
  std::copy(data.begin(), data.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

struct ZipWriter::Deflater {
  z_stream stream{};
  Deflater() {
    // A negative window size makes zlib write raw deflate data without its own header and trailer,
    // as ZIP entries carry.
    if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw ZipError(ZipError::Kind::Compression, "cannot set up the deflate compressor");
  }
  ~Deflater() { deflateEnd(&stream); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
};

bool isStoredSuffix(std::string_view entryName) {
  const auto dot = entryName.rfind('.');
  if (dot == std::string_view::npos) return false;
  // The suffix includes the dot, so "data.tar.gz" yields ".gz" and a name without a dot is always
  // deflated.
  const std::string_view suffix = entryName.substr(dot);
  for (std::string_view known : {".Z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz"}) {
    // Lengths are compared first so that the character loop never indexes past either string.
    if (known.size() != suffix.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < known.size() && same; ++i) {
      auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
      same = lower(known[i]) == lower(suffix[i]);
    }
    if (same) return true;
  }
  return false;
}

DosDateTime dosDateTimeOf(std::uint64_t fileTime) {
  using namespace std::chrono;
  constexpr sys_seconds kFirst = sys_days{year{1980} / January / 1};
  constexpr sys_seconds kLast = sys_days{year{2107} / December / 31} + hours{23} + minutes{59} + seconds{58};
  sys_seconds t{seconds{unixSecondsOf(fileTime)}};
  // The upper bound ends at 58 seconds because DOS time keeps seconds halved, and 2107 is year
  // 1980 plus the 127 that 7 bits can hold.
  t = std::clamp(t, kFirst, kLast);
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> hms{t - day};
  DosDateTime out;
  // Year-1980 in bits 9-15, month in 5-8, day in 0-4: the lower bound gives date 33 and time 0,
  // the upper bound date 65439 (127<<9 | 12<<5 | 31) and time 49021 (23<<11 | 59<<5 | 29).
  out.date = static_cast<std::uint16_t>(((static_cast<int>(ymd.year()) - 1980) << 9) |
                                        (static_cast<unsigned>(ymd.month()) << 5) | static_cast<unsigned>(ymd.day()));
  out.time = static_cast<std::uint16_t>((hms.hours().count() << 11) | (hms.minutes().count() << 5) |
                                        (hms.seconds().count() / 2));
  return out;
}

std::int32_t unixTimeOf(std::uint64_t fileTime) {
  // The clamped value is later written as unsigned 32 bits, so times before 1970 appear in two's
  // complement.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      unixSecondsOf(fileTime), std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

ZipWriter::ZipWriter(ZipSink& sink, ZipLimits limits) : m_sink(sink), m_limits(limits) {}
ZipWriter::~ZipWriter() = default;

void ZipWriter::checkOpen() const {
  // Unusable is tested before finished, since a broken archive must not be reported as merely
  // closed.
  if (m_unusable) throw ZipError(ZipError::Kind::Unusable, "a failed entry could not be removed from the archive");
  if (m_finished) throw ZipError(ZipError::Kind::Finished, "the archive is already closed");
}

void ZipWriter::appendChecked(ByteView data, std::uint64_t pendingDirectoryBytes) {
  // Room is kept for the central directory of every entry so far and the end
  // record, so finish() can never run past the limit.
  if (m_written + data.size() + pendingDirectoryBytes + kEndRecordSize > m_limits.maxArchiveBytes)
    throw ZipError(ZipError::Kind::TooLarge,
                   "the archive would exceed " + std::to_string(m_limits.maxArchiveBytes) + " bytes (no ZIP64)");
  m_sink.append(data);
  m_written += data.size();
}

void ZipWriter::addEntry(const ZipEntryInfo& info, ByteView data) {
  ByteSource source(data);
  addEntry(info, source);
}

void ZipWriter::addEntry(const ZipEntryInfo& info, ZipSource& source) {
  addEntry(info, [&source](const std::function<void(ByteView)>& piece) {
    // One buffer per entry; the loop ends when the source reports 0 bytes.
    std::vector<std::uint8_t> buffer(kInputPiece);
    while (const std::size_t n = source.read(buffer)) piece(ByteView(buffer.data(), n));
  });
}

void ZipWriter::addEntry(const ZipEntryInfo& info, const EntryProducer& produce) {
  checkOpen();
  // Counted before anything is written, so an archive at the entry limit stays finishable.
  if (m_entries.size() >= m_limits.maxEntries)
    throw ZipError(ZipError::Kind::TooManyEntries,
                   "the archive already holds " + std::to_string(m_entries.size()) + " entries (no ZIP64)");
  const std::uint64_t start = m_written;
  try {
    writeEntry(info, produce);
  } catch (...) {
    // Truncating to the entry's start offset removes its partial header and data; m_entries and
    // m_directoryBytes are only updated once writeEntry has fully succeeded, so nothing else has
    // to be undone.
    try {
      m_sink.truncate(start);
      m_written = start;
    } catch (...) {
      // The truncation's own error is swallowed and the original one is rethrown by the bare throw
      // below.
      m_unusable = true;
    }
    throw;
  }
}

void ZipWriter::addFile(ZipEntryInfo info, const std::filesystem::path& sourcePath) {
  checkOpen();
  int fd;
  do {
    fd = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw OutputFileError("cannot open", sourcePath, {errno, std::generic_category()});
  // The descriptor is handed to the source at once, so each throw below still closes it.
  FileSource source(UniqueFd(fd), sourcePath);
  struct stat st {};
  // fstat on the open descriptor describes the very file that will be read, even if the path
  // changes meanwhile.
  if (::fstat(fd, &st) != 0)
    throw OutputFileError("cannot read the attributes of", sourcePath, {errno, std::generic_category()});
  if (!S_ISREG(st.st_mode))
    throw OutputFileError("not a regular file", sourcePath, std::make_error_code(std::errc::invalid_argument));
  if (!info.modified) info.modified = fileTimeOf(st.st_mtim);
  if (!info.accessed) info.accessed = fileTimeOf(st.st_atim);
  // A missing owner write bit only ever turns readOnly on; a caller's readOnly = true is kept
  // either way.
  if (!(st.st_mode & S_IWUSR)) info.readOnly = true;
  addEntry(info, source);
}

void ZipWriter::writeEntry(const ZipEntryInfo& info, const EntryProducer& produce) {
  ZipEntryRecord r;
  r.name = checkedEntryName(info.name);
  r.method = isStoredSuffix(r.name) ? kMethodStored : kMethodDeflated;
  // The current time is read once here, so the DOS fields and all three Unix times agree when no
  // times were given.
  const std::uint64_t modified = info.modified.value_or(fileTimeNow());
  const DosDateTime dos = dosDateTimeOf(modified);
  r.dosDate = dos.date;
  r.dosTime = dos.time;
  r.modifiedUnix = static_cast<std::uint32_t>(unixTimeOf(modified));
  r.accessedUnix = static_cast<std::uint32_t>(unixTimeOf(info.accessed.value_or(modified)));
  r.createdUnix = static_cast<std::uint32_t>(unixTimeOf(info.created.value_or(modified)));
  // Attachments are never marked executable, whatever their bytes look like.
  r.externalAttributes = kAttrUnixRegular | kAttrUnixOwnerRead | kAttrDosArchive |
                         (info.readOnly ? kAttrDosReadOnly : kAttrUnixOwnerWrite);
  // Cannot lose bits: appendChecked keeps m_written below maxArchiveBytes, which defaults to less
  // than 2^32.
  r.localHeaderOffset = static_cast<std::uint32_t>(m_written);

  // The central header of this entry is counted as pending now, so its data can never crowd out
  // its own directory record.
  const std::uint64_t directoryBytes = m_directoryBytes + kCentralHeaderSize + r.name.size() + kCentralExtraSize;
  // Provisional header: sizes and CRC follow once the data is written, and the
  // header is then rewritten in place.
  r.flags = kFlagUtf8Name | kFlagDataDescriptor;
  appendChecked(encodeLocalHeader(r), directoryBytes);
  const std::uint64_t dataStart = m_written;

  // crc32 with no data returns the starting CRC value.
  std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  std::uint64_t bytesRead = 0;
  auto account = [&](const std::uint8_t* p, std::size_t n) {
    bytesRead += n;
    // The limit is checked before the piece is appended or compressed, so an entry that is too
    // large is refused before its excess bytes reach the sink.
    if (bytesRead > m_limits.maxEntryBytes)
      throw ZipError(ZipError::Kind::TooLarge, "the entry '" + r.name + "' exceeds " +
                                                   std::to_string(m_limits.maxEntryBytes) + " bytes (no ZIP64)");
    crc = static_cast<std::uint32_t>(crc32(crc, p, static_cast<uInt>(n)));
  };

  if (r.method == kMethodStored) {
    produce([&](ByteView piece) {
      account(piece.data(), piece.size());
      appendChecked(piece, directoryBytes);
    });
  } else {
    if (!m_deflater) m_deflater = std::make_unique<Deflater>();
    z_stream& z = m_deflater->stream;
    if (deflateReset(&z) != Z_OK) throw ZipError(ZipError::Kind::Compression, "cannot reset the compressor");
    std::vector<std::uint8_t> output(kCopyPiece);
    auto compress = [&](ByteView input, int flush) {
      z.next_in = const_cast<std::uint8_t*>(input.data());
      z.avail_in = static_cast<uInt>(input.size());
      int rc;
      do {
        z.next_out = output.data();
        z.avail_out = static_cast<uInt>(output.size());
        // Loops while deflate fills the whole output buffer (more output may wait) and, at
        // Z_FINISH, until the stream reports its end.
        rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR) throw ZipError(ZipError::Kind::Compression, "deflate failed");
        const std::size_t produced = output.size() - z.avail_out;
        if (produced) appendChecked(ByteView(output.data(), produced), directoryBytes);
      } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    };
    produce([&](ByteView piece) {
      // Pieces of at most kInputPiece, so that avail_in cannot overflow.
      for (std::size_t at = 0; at < piece.size(); at += kInputPiece) {
        const ByteView part = piece.subspan(at, std::min(kInputPiece, piece.size() - at));
        account(part.data(), part.size());
        compress(part, Z_NO_FLUSH);
      }
    });
    compress({}, Z_FINISH);
    // Set only for deflated entries, matching level 8.
    r.flags |= kFlagMaximumCompression;
  }

  r.crc = crc;
  r.compressedSize = static_cast<std::uint32_t>(m_written - dataStart);
  r.uncompressedSize = static_cast<std::uint32_t>(bytesRead);
  r.flags &= static_cast<std::uint16_t>(~kFlagDataDescriptor);
  // The rewritten header has the same length, since name and extra field are unchanged, so it
  // overwrites exactly the provisional one.
  m_sink.writeAt(r.localHeaderOffset, encodeLocalHeader(r));

  m_directoryBytes = directoryBytes;
  m_entries.push_back(std::move(r));
}

void ZipWriter::finish() {
  if (m_unusable) throw ZipError(ZipError::Kind::Unusable, "a failed entry could not be removed from the archive");
  // A second call after success does nothing.
  if (m_finished) return;
  // A directory that fails half-way cannot be taken back: the archive is lost.
  m_unusable = true;
  const std::uint64_t directoryStart = m_written;
  // No pending bytes are passed: every earlier append already reserved room for these headers.
  for (const auto& r : m_entries) appendChecked(encodeCentralHeader(r), 0);
  Bytes end;
  put32(end, kEndRecordSignature);
  put16(end, 0);  // this disk
  put16(end, 0);  // disk of the central directory
  // The count fits 16 bits because addEntry refuses entries beyond maxEntries, by default 0xFFFE.
  put16(end, static_cast<std::uint16_t>(m_entries.size()));
  put16(end, static_cast<std::uint16_t>(m_entries.size()));
  put32(end, static_cast<std::uint32_t>(m_written - directoryStart));
  put32(end, static_cast<std::uint32_t>(directoryStart));
  put16(end, 0);  // comment length
  // The end record's own room was reserved by every append before.
  m_sink.append(end);
  m_written += end.size();
  // Reached only when the whole directory was written; a throw above leaves the writer unusable
  // for good.
  m_unusable = false;
  m_finished = true;
}

}  // namespace qm::outputs
