// The INI file, the profile registry and temporary profiles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "mailstore/mail_store_error.h"
#include "mailstore/profile/ini_file.h"
#include "mailstore/profile/profile_registry.h"
#include "outputs/output_test_support.h"

namespace qm::mailstore {
namespace {

namespace fs = std::filesystem;
using outputs::test::TempDir;

// Feeds one text holding each case the parser must skip or merge; the assertions below show what
// each line turns into.
TEST(IniFile, ParsesWhatItWritesAndSkipsWhatItCannotRead) {
  const IniFile ini = IniFile::parse(
      "stray = dropped\n"
      "; comment\n"
      "[First Section]\r\n"
      "  key = value with blanks  \n"
      "empty=\n"
      "no equals sign\n"
      "[broken\n"
      "lost = too\n"
      "[Second]\n"
      "a=1\n"
      "a=2\n"
      "[First Section]\n"
      "more=x\n");
  // Two sections, not three: the second "[First Section]" header adds its keys to the earlier
  // section of that name.
  ASSERT_EQ(ini.sections().size(), 2u);
  const auto* first = ini.find("First Section");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first->find("key"), "value with blanks");
  EXPECT_EQ(*first->find("empty"), "");
  EXPECT_EQ(*first->find("more"), "x");
  // "lost" follows the unclosed "[broken" header, so it is dropped with it instead of joining the
  // section before.
  EXPECT_FALSE(first->find("lost"));
  EXPECT_EQ(*ini.find("Second")->find("a"), "2");
  EXPECT_EQ(IniFile::parse(ini.text()).text(), ini.text());
}

TEST(IniFile, RefusesWhatWouldNotReadBackAndReplacesTheFileWhole) {
  TempDir dir;
  IniFile ini;
  auto& s = ini.section("S");
  // Each of these values would come back changed, since parsing splits at line ends and trims
  // blanks, so set refuses it.
  for (const char* bad : {"a\nb", " padded", "x\r"}) EXPECT_THROW(s.set("k", bad), StoreError) << bad;
  // A key starting with '=' and a section name holding ']' would be cut at that sign when read
  // back.
  EXPECT_THROW(s.set("=k", "v"), StoreError);
  EXPECT_THROW(ini.section("a]b"), StoreError);
  s.set("k", "v");
  const fs::path file = dir / "sub" / "x.ini";
  // The first save creates the missing "sub" folder; the second replaces the file it wrote.
  ini.saveAtomically(file);
  ini.saveAtomically(file);
  EXPECT_EQ(IniFile::load(file).text(), ini.text());
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir / "sub")) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1u);  // no temporary file left beside it
  // Loading a file that does not exist gives an empty IniFile rather than an error.
  EXPECT_TRUE(IniFile::load(dir / "none.ini").sections().empty());
}

TEST(ProfileRegistry, CreateListFindAndRemove) {
  TempDir dir;
  ProfileRegistry registry(dir / "profiles.ini");
  EXPECT_TRUE(registry.profiles().empty());
  const ProfileStore unicode{dir / "a.pst", PstProvider::Unicode, "Quillmark", std::nullopt};
  const ProfileStore ansi{dir / "b.pst", PstProvider::Ansi, "Other", passwordCrcOf("pw")};
  registry.createProfile("Work", unicode);
  registry.createProfile("Home", ansi);
  const auto all = registry.profiles();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "Work");
  EXPECT_EQ(all[0].stores, std::vector<ProfileStore>{unicode});
  EXPECT_EQ(all[1].stores, std::vector<ProfileStore>{ansi});
  EXPECT_EQ(registry.find("HOME")->name, "Home");
  // Creating "work" while "Work" exists must throw InvalidArgument; reaching ADD_FAILURE means it
  // did not.
  try {
    registry.createProfile("work", unicode);
    ADD_FAILURE() << "a second profile of one name";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.code(), StoreErrorCode::InvalidArgument);
  }
  // The file names the provider's service, and never a password.
  std::ifstream in(registry.file());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("MSUPST MS"), std::string::npos);
  EXPECT_NE(text.find("MSPST MS"), std::string::npos);
  // The ANSI store carries only passwordCrcOf("pw"); the plain password must not appear as a
  // value.
  EXPECT_EQ(text.find("pw\n"), std::string::npos);

  // Removal ignores case too and reports whether a profile went: the second call finds none.
  EXPECT_TRUE(registry.removeProfile("work"));
  EXPECT_FALSE(registry.removeProfile("Work"));
  ASSERT_EQ(registry.profiles().size(), 1u);
  EXPECT_EQ(registry.profiles()[0].name, "Home");
}

// freeName takes the lowest unused number after the prefix, comparing names without case; e.g.
// with 0 and "quorvel profile 1" taken it gives 2, and a free 1 is used before 2.
TEST(ProfileRegistry, FreeNameIgnoresTheCaseOfExistingNames) {
  const struct {
    std::vector<std::string> existing;
    const char* expected;
  } cases[] = {
      {{}, "Quorvel Profile 0"},
      {{"Quorvel Profile 0", "quorvel profile 1"}, "Quorvel Profile 2"},
      {{"Quorvel Profile 1", "Other"}, "Quorvel Profile 0"},
      {{"Quorvel Profile 0", "Quorvel Profile 2"}, "Quorvel Profile 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProfileRegistry::freeName("Quorvel Profile", c.existing), c.expected);
}

TEST(ProfileRegistry, TheUsersRegistryFollowsXdgConfigHome) {
  TempDir dir;
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // The environment is shared by the whole process, so both variables are copied now and restored
  // at the end, as later setenv calls may overwrite what getenv returned.
  const std::string saved = old ? old : "";
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  // With an absolute XDG_CONFIG_HOME the default registry is quillmark/profiles.ini beneath it.
  EXPECT_EQ(ProfileRegistry().file(), dir / "quillmark" / "profiles.ini");
  // A relative XDG_CONFIG_HOME is ignored: the registry is then under HOME.
  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  ::setenv("HOME", (dir / "home").c_str(), 1);
  EXPECT_EQ(ProfileRegistry().file(), dir / "home" / ".config" / "quillmark" / "profiles.ini");
  if (old)
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
  if (oldHome)
    ::setenv("HOME", savedHome.c_str(), 1);
  else
    ::unsetenv("HOME");
}

// Eight threads each ask for a free name at once; every one writes only its own slot of names, so
// the vector needs no lock.
TEST(ProfileRegistry, ConcurrentCreatorsNeverShareANameAndRemoveOnlyTheirOwn) {
  TempDir dir;
  ProfileRegistry registry(dir / "profiles.ini");
  std::vector<std::string> names(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < names.size(); ++i)
    threads.emplace_back(
        [&, i] { names[i] = registry.createProfileWithFreeName("Outlook", ProfileStore{dir / "x.pst"}); });
  for (auto& t : threads) t.join();
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  // After sorting, unique leaves the end unchanged only if no two names are equal.
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_EQ(registry.profiles().size(), names.size());
  threads.clear();
  for (std::size_t i = 0; i < names.size(); ++i)
    threads.emplace_back([&, i] { EXPECT_TRUE(registry.removeProfile(names[i])); });
  for (auto& t : threads) t.join();
  EXPECT_TRUE(registry.profiles().empty());
}

}  // namespace
}  // namespace qm::mailstore
