// A fresh directory for one test's files: made under the system's temporary
// directory, removed with everything in it when the test ends (kept when the
// environment sets QM_KEEP_TEMP, to look at what a failing test wrote).
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace qm::test {

struct TempDir {
  std::filesystem::path path;

  explicit TempDir(const std::string& prefix = "qm-test") {
    std::string templ = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(templ.data())) throw std::runtime_error("cannot make a temporary directory");
    path = templ;
  }
  ~TempDir() {
    std::error_code ec;
    if (!std::getenv("QM_KEEP_TEMP")) std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

}  // namespace qm::test
