// Attachment files made when the user opens one: inside the folder whatever
// the stored name says, unique, read-only, and programs recognised.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <vector>

#include "preview/attachment_files.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace qm::preview {
namespace {

namespace fs = std::filesystem;

PreviewAttachment named(std::string name) { return {std::move(name), "", "", Bytes{'d', 'a', 't', 'a'}}; }

TEST(AttachmentFilesTest, NamesStayInsideTheFolderUniqueAndReadOnly) {
  // The files go into a folder of their own inside the test's temp folder, so
  // that a name escaping it would land where nothing else can be.
  test::TempDir dir;
  const fs::path outer = fs::canonical(dir.path);
  const fs::path root = outer / "files";
  fs::create_directory(root);
  struct Case {
    const char* stored;
    const char* file;
  } cases[] = {
      {"../x", "0x"},
      {"a\\b:c?.txt", "0bc.txt"},
      {"C:\\Users\\me\\..\\..\\evil.exe", "0evil.exe"},
      {"tab\there\x01.txt", "0tabhere.txt"},
      {"a.txt", "0a.txt"},
      {"a.txt", "1a.txt"},
      {"..", "0attachment"},
      {"", "1attachment"},
  };
  std::set<fs::path> written;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    const fs::path path = writeAttachmentFile(root, named(c.stored));
    EXPECT_EQ(path.parent_path(), root);
    EXPECT_EQ(path.filename(), c.file);
    EXPECT_TRUE(written.insert(path).second);
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0400u);
    EXPECT_EQ(test::readWholeFile(path), (Bytes{'d', 'a', 't', 'a'}));
  }
  // Only the base name counts; characters no file name may hold are removed.
  EXPECT_TRUE(fs::exists(root / "0x"));
  EXPECT_TRUE(fs::exists(root / "0tabhere.txt"));
  EXPECT_TRUE(fs::exists(root / "1a.txt"));
  std::vector<fs::path> outside;
  for (const auto& entry : fs::directory_iterator(outer)) outside.push_back(entry.path().filename());
  EXPECT_EQ(outside, std::vector<fs::path>{"files"});
}

TEST(AttachmentFilesTest, ExecutableTypesAreRecognised) {
  struct Case {
    const char* name;
    const char* mime;
    bool executable;
  } cases[] = {
      {"setup.exe", "", true},
      {"RUN.BAT", "", true},
      {"script.ps1", "", true},
      {"report.pdf", "application/x-msdownload", true},
      {"install.sh", "", true},
      {"trick.exe.", "", true},
      {"x.js", "text/javascript", true},
      {"report.pdf", "application/pdf", false},
      {"photo.jpg", "image/jpeg", false},
      {"exe", "", false},
      {"notes.txt", "text/plain", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isExecutableAttachment(c.name, c.mime), c.executable);
  }
}

}  // namespace
}  // namespace qm::preview
