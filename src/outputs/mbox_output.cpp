/*
 * Writes mboxrd mail files: mboxFromLine builds the envelope line, and mboxRecord turns CRLF into
 * LF and adds a '>' before every line that reads ">*From ". MboxOutput keeps one Level per prefix
 * of a folder's key path, holding the directory, the reserved file name and, once needed, its
 * ".sbd" directory. openFolder closes the previous file, creates any missing levels from the top
 * down and opens the last level's file for appending. appendMessage then streams records into that
 * one open file, so openFolder must come first.
 */
#include "outputs/mbox_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>

#include "base/file_time.h"
#include "outputs/output_file.h"
#include "outputs/output_naming.h"

namespace qm::outputs {

namespace {

// Must run right after the failing call, before anything else can change errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

// Skips any run of '>' and then checks for "From ": ">>From a" gives i=2 and matches, while "From"
// with no trailing space does not.
bool isFromLine(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == '>') ++i;
  return line.substr(i).starts_with("From ");
}

}  // namespace

std::string mboxFromLine(std::string_view senderAddress, std::optional<std::uint64_t> filetime,
                         std::int64_t fallbackTime) {
  std::string sender(senderAddress);
  // An empty sender, or one holding a space, a control character or DEL, becomes MAILER-DAEMON: "a
  // b@c" has a space and is replaced.
  bool plain = !sender.empty();
  for (char c : sender)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) plain = false;
  if (!plain) sender = "MAILER-DAEMON";

  std::time_t seconds = static_cast<std::time_t>(fallbackTime);
  // The FILETIME is used only when it is not before the Unix epoch tick count and isUsableFileTime
  // accepts it; otherwise the fallback seconds stand.
  if (filetime && *filetime >= kUnixEpochTicks && isUsableFileTime(FileTime{*filetime}))
    seconds = static_cast<std::time_t>(fileTimeToUnixSeconds(FileTime{*filetime}));
  std::tm tm{};
  // Keeps this text when gmtime_r fails.
  char date[64] = "Thu Jan  1 00:00:00 1970";
  // asctime's layout with a 4-digit year ("Tue Feb 12 16:53:19 2013").
  if (::gmtime_r(&seconds, &tm)) std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y", &tm);
  return "From " + sender + " " + date + "\n";
}

std::string mboxRecord(ByteView rfc822, std::string_view senderAddress, std::optional<std::uint64_t> filetime,
                       std::int64_t fallbackTime) {
  std::string out = mboxFromLine(senderAddress, filetime, fallbackTime);
  // One extra byte per 64 leaves room for added '>' characters and line ends.
  out.reserve(out.size() + rfc822.size() + rfc822.size() / 64 + 2);
  const std::string_view text(reinterpret_cast<const char*>(rfc822.data()), rfc822.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    const bool hasEnd = end != std::string_view::npos;
    if (!hasEnd) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // Only a CR directly before the LF, or at the end of the text, is dropped; a lone CR inside a
    // line stays.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (isFromLine(line)) out += '>';
    out.append(line);
    out += '\n';
    // Trace of "a\n": the line is "a", pos becomes 2, which equals the size, so no empty line is
    // added after it.
    pos = hasEnd ? end + 1 : end;
  }
  out += '\n';
  return out;
}

// Taken once here, so every undated message of the run shows the same time.
MboxOutput::MboxOutput(OutputDir root) : m_root(std::move(root)), m_fallbackTime(std::time(nullptr)) {}

const std::filesystem::path& MboxOutput::openFolder(const std::vector<std::string>& folderPath) {
  return openFolder(folderPath, folderPath);
}

const std::filesystem::path& MboxOutput::openFolder(const std::vector<std::string>& folderPath,
                                                    const std::vector<std::string>& keys) {
  // The previous file is closed even when the arguments are then rejected, and a close error
  // throws before any level is made.
  close();
  if (folderPath.empty() || keys.size() != folderPath.size())
    throw OutputFileError("no folder to open", m_root.path(), std::make_error_code(std::errc::invalid_argument));
  OutputDir dir = m_root;
  std::vector<std::string> key;
  const Level* level = nullptr;
  for (std::size_t i = 0; i < folderPath.size(); ++i) {
    // The key grows by one element per level, so each ancestor is found under its own prefix and
    // reused.
    key.push_back(keys[i]);
    // A fresh entry is empty until filled; on any failure it is erased again, so a later call
    // retries instead of finding a half-made level.
    auto [it, fresh] = m_levels.try_emplace(key);
    if (fresh) {
      try {
        // A ".sbd" name must stay free for the file's own subfolders, so a
        // candidate is taken only when neither exists.
        std::string name = sanitizeFileName(folderPath[i]);
        // Starting from `attempt`, skips counter values whose name plus ".sbd" already exists in
        // any form (a link is not followed) and hands the first free one to reserveUniqueFile.
        const auto candidates = [&](std::uint32_t attempt) {
          std::string candidate;
          for (; attempt < kMaxUniqueAttempts; ++attempt) {
            candidate = counterAfterName(name, "")(attempt);
            struct stat st {};
            if (::fstatat(dir.fd(), (candidate + ".sbd").c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) break;
          }
          return candidate;
        };
        it->second.dir = dir;
        try {
          it->second.name = reserveUniqueFile(dir, candidates);
        } catch (const OutputFileError& error) {
          // A name the file system refuses as too long gets a short one.
          if (error.code() != std::errc::filename_too_long) throw;
          // Retries once with a short name, keeping the same candidate scheme.
          name = "Unknown";
          it->second.name = reserveUniqueFile(dir, candidates);
        }
        it->second.file = dir.path() / it->second.name;
      } catch (...) {
        m_levels.erase(it);
        throw;
      }
    }
    level = &it->second;
    // Only a level with a child below it gets its ".sbd" directory, made once and kept in
    // `subfolders`.
    if (i + 1 < folderPath.size()) {
      Level& parent = it->second;
      // An existing ".sbd" folder is used; a link planted in its place is
      // refused, never followed outside the root.
      if (!parent.subfolders) parent.subfolders = parent.dir.subfolder(parent.name + ".sbd");
      dir = *parent.subfolders;
    }
  }
  // The file was created empty by this object; appends never truncate it.
  m_fd = level->dir.openFile(level->name, O_WRONLY | O_APPEND);
  // Returned by reference; it stays valid until the next openFolder.
  m_currentPath = level->file;
  return m_currentPath;
}

void MboxOutput::appendMessage(ByteView rfc822, std::string_view senderAddress, std::optional<std::uint64_t> filetime) {
  // The sink is called once with the whole text.
  appendMessage([&](const std::function<void(ByteView)>& sink) { sink(rfc822); }, senderAddress, filetime);
}

void MboxOutput::appendMessage(const MessageWriter& write, std::string_view senderAddress,
                               std::optional<std::uint64_t> filetime) {
  if (!m_fd)
    throw OutputFileError("no mbox folder open", m_currentPath, std::make_error_code(std::errc::bad_file_descriptor));
  struct stat st {};
  if (::fstat(m_fd.get(), &st) != 0) throw OutputFileError("cannot write", m_currentPath, lastError());
  // The size before this record is where a failed record is cut back to.
  const off_t start = st.st_size;
  // The record as mboxRecord makes it, line by line as the pieces come: a
  // line is complete at its LF, its CR dropped, ">*From " quoted.
  std::string out = mboxFromLine(senderAddress, filetime, m_fallbackTime);
  std::string line;
  // Loops over partial writes and retries EINTR; a write of zero bytes is reported as no space
  // left.
  auto flush = [&] {
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::write(m_fd.get(), out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        throw OutputFileError("cannot write", m_currentPath,
                              n < 0 ? lastError() : std::make_error_code(std::errc::no_space_on_device));
      done += static_cast<std::size_t>(n);
    }
    out.clear();
  };
  auto endLine = [&] {
    std::string_view text(line);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (isFromLine(text)) out += '>';
    out.append(text);
    out += '\n';
    line.clear();
  };
  try {
    // A piece may end anywhere in a line; `line` collects text until its LF, so "Fr" followed by
    // "om x\n" is still quoted as "From x".
    write([&](ByteView piece) {
      const std::string_view text(reinterpret_cast<const char*>(piece.data()), piece.size());
      for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t end = text.find('\n', pos);
        line.append(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        if (end == std::string_view::npos) break;
        endLine();
        pos = end + 1;
      }
      // Output is handed to the file in batches of at least 64 KiB, so memory stays bounded
      // however large the message is.
      if (out.size() >= 64 * 1024) flush();
    });
    // A last line without an LF still gets one, as in mboxRecord.
    if (!line.empty()) endLine();
    out += '\n';
    flush();
  } catch (...) {
    // Cut the partial record off so that the file stays a valid mbox.
    (void)::ftruncate(m_fd.get(), start);
    (void)::lseek(m_fd.get(), start, SEEK_SET);
    throw;
  }
}

void MboxOutput::close() {
  if (!m_fd) return;
  if (const int error = m_fd.close())
    throw OutputFileError("cannot complete", m_currentPath, {error, std::generic_category()});
}

}  // namespace qm::outputs
