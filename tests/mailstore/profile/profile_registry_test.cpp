// The INI file, the profile registry and temporary profiles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "mailstore/mail_store_error.h"
#include "mailstore/profile/ini_file.h"
#include "mailstore/profile/profile_registry.h"
#include "mailstore/session/session.h"
#include "outputs/output_test_support.h"

namespace qm::mailstore {
namespace {

namespace fs = std::filesystem;
using outputs::test::TempDir;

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
  ASSERT_EQ(ini.sections().size(), 2u);
  const auto* first = ini.find("First Section");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first->find("key"), "value with blanks");
  EXPECT_EQ(*first->find("empty"), "");
  EXPECT_EQ(*first->find("more"), "x");
  EXPECT_FALSE(first->find("lost"));
  EXPECT_EQ(*ini.find("Second")->find("a"), "2");
  EXPECT_EQ(IniFile::parse(ini.text()).text(), ini.text());
}

TEST(IniFile, RefusesWhatWouldNotReadBackAndReplacesTheFileWhole) {
  TempDir dir;
  IniFile ini;
  auto& s = ini.section("S");
  for (const char* bad : {"a\nb", " padded", "x\r"})
    EXPECT_THROW(s.set("k", bad), StoreError) << bad;
  EXPECT_THROW(s.set("=k", "v"), StoreError);
  EXPECT_THROW(ini.section("a]b"), StoreError);
  s.set("k", "v");
  const fs::path file = dir / "sub" / "x.ini";
  ini.saveAtomically(file);
  ini.saveAtomically(file);
  EXPECT_EQ(IniFile::load(file).text(), ini.text());
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir / "sub")) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1u);  // no temporary file left beside it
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
  EXPECT_EQ(text.find("pw\n"), std::string::npos);

  EXPECT_TRUE(registry.removeProfile("work"));
  EXPECT_FALSE(registry.removeProfile("Work"));
  ASSERT_EQ(registry.profiles().size(), 1u);
  EXPECT_EQ(registry.profiles()[0].name, "Home");
}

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
  const std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  EXPECT_EQ(ProfileRegistry().file(), dir / "quillmark" / "profiles.ini");
  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  EXPECT_NE(ProfileRegistry().file().string().find("/.config/quillmark/profiles.ini"), std::string::npos);
  if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}

TEST(TemporaryProfile, TakesAFreeNameAndIsGoneAfterItsScopeAlsoAfterAThrow) {
  TempDir dir;
  ProfileRegistry registry(dir / "profiles.ini");
  registry.createProfile("Quorvel Profile 0", {dir / "kept.pst"});
  const ProfileStore pst{dir / "t.pst", PstProvider::Ansi};
  {
    TemporaryProfile first(registry, pst);
    TemporaryProfile second(registry, pst);
    EXPECT_EQ(first.name(), "Quorvel Profile 1");
    EXPECT_EQ(second.name(), "Quorvel Profile 2");
    EXPECT_EQ(registry.find(first.name())->stores, std::vector<ProfileStore>{pst});
    first.remove();
    first.remove();
    EXPECT_FALSE(registry.find("Quorvel Profile 1"));
  }
  EXPECT_EQ(registry.profiles().size(), 1u);
  try {
    TemporaryProfile guard(registry, pst);
    throw std::runtime_error("the run failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_EQ(registry.profiles().size(), 1u);
  EXPECT_EQ(registry.profiles()[0].name, "Quorvel Profile 0");
}

TEST(TemporaryProfile, ConcurrentCreatorsNeverShareAName) {
  TempDir dir;
  ProfileRegistry registry(dir / "profiles.ini");
  std::vector<std::string> names(8);
  std::vector<std::thread> threads;
  std::vector<std::unique_ptr<TemporaryProfile>> profiles(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    threads.emplace_back([&, i] {
      profiles[i] = std::make_unique<TemporaryProfile>(registry, ProfileStore{dir / "x.pst"});
      names[i] = profiles[i]->name();
    });
  for (auto& t : threads) t.join();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
  EXPECT_EQ(registry.profiles().size(), names.size());
  profiles.clear();
  EXPECT_TRUE(registry.profiles().empty());
}

TEST(ProfileRegistry, ASessionLogsOnToARegisteredProfile) {
  TempDir dir;
  ProfileRegistry registry(dir / "profiles.ini");
  registry.createProfile("Mail", ProfileStore{dir / "mail.pst", PstProvider::Ansi, "Quillmark", std::nullopt});
  Session session(registry);
  session.logon("mail");
  EXPECT_EQ(session.profileName(), "Mail");
  EXPECT_EQ(session.defaultStore().filePath(), dir / "mail.pst");
  EXPECT_FALSE(session.defaultStore().unicode());
  EXPECT_EQ(session.defaultStore().ipmRoot().findSubfolder("Deleted Items")->nodeId(),
            session.defaultStore().deletedItems().nodeId());
  session.logoff();
  EXPECT_FALSE(session.loggedOn());
  EXPECT_TRUE(fs::file_size(dir / "mail.pst") > 0);
}

}  // namespace
}  // namespace qm::mailstore
