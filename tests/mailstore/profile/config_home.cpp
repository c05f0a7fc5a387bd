// Every test of this binary (and every program it starts) sees its own empty
// configuration folder, so that profiles made by the code under test never
// reach the user's real profile registry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct PrivateConfigHome {
  std::filesystem::path dir;
  PrivateConfigHome() {
    std::string templ = (std::filesystem::temp_directory_path() / "qm-config-XXXXXX").string();
    if (::mkdtemp(templ.data())) {
      dir = templ;
      ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
  }
  ~PrivateConfigHome() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

const PrivateConfigHome privateConfigHome;

}  // namespace
