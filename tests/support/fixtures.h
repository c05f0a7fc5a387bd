// Where the real sample stores live.  QM_FIXTURES (environment) overrides the
// folder chosen at configure time; tests that need it skip when it is absent.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace qm::test {

// The folder chosen at configure time, and the qmtool built beside the tests:
// defined in fixtures.cpp, the one file compiled with the build's own paths
// (the other objects then stay the same in any checkout, for the compiler cache).
std::filesystem::path configuredFixturesDir();
std::filesystem::path qmtoolPath();

inline std::filesystem::path fixturesDir() {
  if (const char* env = std::getenv("QM_FIXTURES"); env && *env) return env;
  return configuredFixturesDir();
}

// The path of one fixture, or an empty path when the folder or file is missing.
inline std::filesystem::path fixture(const std::string& relative) {
  auto p = fixturesDir() / relative;
  std::error_code ec;
  return std::filesystem::exists(p, ec) ? p : std::filesystem::path{};
}

// Every regular file under a fixture subfolder, sorted.
inline std::vector<std::filesystem::path> fixtureFiles(const std::string& subdir) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(fixturesDir() / subdir, ec))
    if (e.is_regular_file()) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

Bytes readWholeFile(const std::filesystem::path& path);

// Whether a program is on the PATH (the independent readers some tests run).
inline bool haveTool(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command with its output discarded; its exit status.
inline int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }
// A path as one shell word (the test paths hold no quotes).
inline std::string quoted(const std::filesystem::path& p) {
  std::string word = "'";
  word += p.string();
  word += '\'';
  return word;
}

// Bytes of a recognisable pattern, different for each seed.
inline Bytes pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed ^ (i * 131 + (i >> 8)));
  return b;
}

}  // namespace qm::test

// Skips the current test with a message when a fixture is missing.
#define QM_REQUIRE_FIXTURE(var, relative)         \
  const auto var = ::qm::test::fixture(relative); \
  if (var.empty()) GTEST_SKIP() << "fixture not found: " << (relative) << " (set QM_FIXTURES or -DQM_FIXTURES_DIR)"
