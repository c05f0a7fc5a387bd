// Helpers of the output tests: a private folder per test and black-box checks
// of written archives with unzip and Python's zipfile.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "support/fixtures.h"
#include "support/shell.h"

namespace qm::outputs::test {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-outputs-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

struct CommandResult {
  int status = -1;
  std::string output;
};

inline std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The tools run in the UTF-8 C locale whatever the caller's environment sets:
// unzip, for one, cannot create a UTF-8 file name without it.
inline CommandResult runCommand(const std::string& command) {
  qm::test::CommandOutput r = qm::test::shell("LC_ALL=C.UTF-8; export LC_ALL; " + command);
  return {r.status, std::move(r.out)};
}

// The system interpreter when there is one: a version-manager shim in front of
// "python3" costs far more than the check itself.
inline std::string python() {
  std::error_code ec;
  return std::filesystem::exists("/usr/bin/python3", ec) ? "/usr/bin/python3" : "python3";
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::string readText(const std::filesystem::path& path) {
  const auto bytes = qm::test::readWholeFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// What Python's zipfile reads from an archive, one line per entry:
// name, method, flags, DOS date-time, CRC, size, whether a "UT" extra field
// is in the central directory, whether the data read back matches the CRC.
struct ListedEntry {
  std::string name;
  int method = -1;
  int flags = -1;
  std::string dateTime;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  bool hasExtendedTimestamp = false;
};

inline std::vector<ListedEntry> listWithPython(const std::filesystem::path& archive) {
  static const char* kScript = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        z.read(i)  # raises on a CRC mismatch
        ut = False
        e = i.extra
        while len(e) >= 4:
            hid = int.from_bytes(e[0:2], 'little'); n = int.from_bytes(e[2:4], 'little')
            if hid == 0x5455: ut = True
            e = e[4 + n:]
        dt = '%04d-%02d-%02d %02d:%02d:%02d' % i.date_time
        sys.stdout.buffer.write(('%s\t%d\t%d\t%s\t%d\t%d\t%d\n' % (i.filename, i.compress_type, i.flag_bits, dt, i.CRC, i.file_size, ut)).encode('utf-8'))
)PY";
  const auto result = runCommand(python() + " -c " + shellQuote(kScript) + " " + shellQuote(archive.string()));
  EXPECT_EQ(result.status, 0) << result.output;
  std::vector<ListedEntry> out;
  std::size_t pos = 0;
  while (pos < result.output.size()) {
    const auto end = result.output.find('\n', pos);
    const std::string line = result.output.substr(pos, end - pos);
    pos = end == std::string::npos ? result.output.size() : end + 1;
    std::vector<std::string> f;
    std::size_t p = 0;
    while (true) {
      const auto tab = line.find('\t', p);
      f.push_back(line.substr(p, tab - p));
      if (tab == std::string::npos) break;
      p = tab + 1;
    }
    if (f.size() != 7) continue;
    out.push_back({f[0], std::stoi(f[1]), std::stoi(f[2]), f[3], static_cast<std::uint32_t>(std::stoul(f[4])),
                   std::stoull(f[5]), f[6] == "1"});
  }
  return out;
}

// unzip -t and python3 -m zipfile -t both accept the archive.
inline void expectArchiveAccepted(const std::filesystem::path& archive) {
  const auto unzip = runCommand("unzip -t " + shellQuote(archive.string()));
  EXPECT_EQ(unzip.status, 0) << unzip.output;
  EXPECT_NE(unzip.output.find("No errors detected"), std::string::npos) << unzip.output;
  const auto zipfileCheck = runCommand(python() + " -m zipfile -t " + shellQuote(archive.string()));
  EXPECT_EQ(zipfileCheck.status, 0) << zipfileCheck.output;
}

// Extracts with unzip into `into` and returns the bytes of `entry`.
inline Bytes extractWithUnzip(const std::filesystem::path& archive, const std::string& entry,
                              const std::filesystem::path& into) {
  const auto result = runCommand("unzip -o -q " + shellQuote(archive.string()) + " -d " + shellQuote(into.string()));
  EXPECT_EQ(result.status, 0) << result.output;
  return qm::test::readWholeFile(into / entry);
}

}  // namespace qm::outputs::test
