// The formats module (EML, MSG, PDF, IMAP) is loaded by the commands that
// write such files and by no other: the dynamic loader's own account
// (LD_DEBUG=files) says which libraries a run opened.  Without the module a
// command that needs it is refused before it writes anything, with a line
// that names the module; every other command still works.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kModule = "libquillmark_formats.so";
constexpr const char* kItem = "0x200024";  // the first mail of the made store

// Where the build loads the formats code as a module (not in the
// sanitizer builds, which link it).
bool moduleBuilt() { return fs::exists(qmtoolPath().parent_path() / kModule); }

fs::path makeStore(const TempDir& dir) {
  const fs::path store = dir / "small.pst";
  const auto made = shell(quoted(qmtoolPath()) + " make-store " + quoted(store) +
                          " --layout unicode --folders 2 --items 20 --seed 3");
  EXPECT_EQ(made.status, 0) << made.out;
  return store;
}

std::size_t filesUnder(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) ++n;
  return n;
}

TEST(QmtoolFormatsModule, OnlyTheCommandsThatWriteSuchFilesLoadIt) {
  if (!moduleBuilt()) GTEST_SKIP() << "this build links the formats code into the programs";
  const TempDir dir("qm-formats");
  const fs::path store = makeStore(dir);
  fs::create_directories(dir / "out");
  struct Case {
    std::string args;
    bool loadsModule;
  };
  const std::vector<Case> cases = {
      {"probe " + quoted(store), false},
      {"index " + quoted(store), false},
      {"list " + quoted(store), false},
      {"list " + quoted(store) + " --json", false},
      {"show " + quoted(store) + " " + kItem, false},
      {"scan " + quoted(store), false},
      {"convert " + quoted(store) + " " + quoted(dir / "out" / "copy.pst"), false},
      {"save-item " + quoted(store) + " " + kItem + " " + quoted(dir / "out") + " --to rtf", false},
      {"save-item " + quoted(store) + " " + kItem + " " + quoted(dir / "out") + " --to eml", true},
      {"save-item " + quoted(store) + " " + kItem + " " + quoted(dir / "out") + " --to pdf", true},
  };
  // Libraries of the formats code and of the window; none may come with a
  // command that does not use them.
  const char* heavy[] = {"libgmime", "libgsf",        "libvmime", "libgnutls", "libgssglue", "libpango",
                         "libcairo", "libfontconfig", "libjpeg",  "libglib",   "libxml2",    "libQt6"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto run = shell("LD_DEBUG=files LC_ALL=C.UTF-8 " + quoted(qmtoolPath()) + " " + c.args);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find(std::string("/") + kModule) != std::string::npos, c.loadsModule) << run.out;
    if (!c.loadsModule)
      for (const char* lib : heavy) EXPECT_EQ(run.out.find(std::string("file=") + lib), std::string::npos) << lib;
  }
}

TEST(QmtoolFormatsModule, WithoutItTheCommandsThatNeedItAreRefusedWhole) {
  if (!moduleBuilt()) GTEST_SKIP() << "this build links the formats code into the programs";
  const TempDir dir("qm-formats");
  const fs::path store = makeStore(dir);
  // The program alone, in a folder with no module beside it nor under ../lib.
  fs::create_directories(dir / "bin");
  const fs::path lone = dir / "bin" / "qmtool";
  fs::copy_file(qmtoolPath(), lone);
  fs::create_directories(dir / "out");
  const std::string missing = std::string("cannot load the formats module (") + kModule + ")";

  for (const char* type : {"eml", "msg", "pdf"}) {
    SCOPED_TRACE(type);
    const auto run =
        shell(quoted(lone) + " save-item " + quoted(store) + " " + kItem + " " + quoted(dir / "out") + " --to " + type);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("qmtool: " + missing), std::string::npos) << run.out;
  }
  const auto convert = shell(quoted(lone) + " convert " + quoted(store) + " " + quoted(dir / "out") + " --to eml");
  EXPECT_EQ(convert.status, 1);
  EXPECT_EQ(convert.out.rfind("result: failed: " + missing, 0), 0u) << convert.out;
  EXPECT_EQ(filesUnder(dir / "out"), 0u);

  // What needs no module works as ever.
  EXPECT_EQ(shell(quoted(lone) + " probe " + quoted(store)).out, "layout: unicode\n");
  const auto copy = shell(quoted(lone) + " convert " + quoted(store) + " " + quoted(dir / "out" / "copy.pst"));
  EXPECT_EQ(copy.status, 0) << copy.out;
  EXPECT_NE(copy.out.find("result: saved\n"), std::string::npos) << copy.out;
}

}  // namespace
}  // namespace qm::test
