/*
 * These tests check FolderList, which keeps folders in the order they are appended and builds a
 * folder's name path by following parent ids up to the top, with the top first. A walk stops at a
 * parent the list lacks or at a folder it has already visited. Names longer than the limit are cut
 * at a UTF-8 character boundary.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "store/messaging/folder_list.h"

namespace qm::store {
namespace {

TEST(FolderList, KeepsOrderAndBuildsNamePaths) {
  FolderList list;
  list.append(0x122, 0, "Top of Personal Folders", ItemClassCode::None);
  list.append(0x8022, 0x122, "Inbox", ItemClassCode::Mail);
  list.append(0x8042, 0x8022, "Sub", ItemClassCode::Mail);
  // Parent 0x9999 is never appended, so this folder's path is its own name alone.
  list.append(0x8062, 0x9999, "Orphan", ItemClassCode::Mail);
  ASSERT_EQ(list.entries().size(), 4u);
  EXPECT_EQ(list.entries()[1].name, "Inbox");
  EXPECT_EQ(list.namePath(0x8042), (std::vector<std::string>{"Top of Personal Folders", "Inbox", "Sub"}));
  EXPECT_EQ(list.namePath(0x8062), std::vector<std::string>{"Orphan"});
  // An id that was never appended has no path at all.
  EXPECT_TRUE(list.namePath(0x1).empty());

  // A parent chain that loops ends instead of repeating.
  list.append(0xA, 0xB, "A", ItemClassCode::Mail);
  list.append(0xB, 0xA, "B", ItemClassCode::Mail);
  // From A the walk reaches B, whose parent A is already on the path, so it stops there and gives
  // B then A.
  EXPECT_EQ(list.namePath(0xA), (std::vector<std::string>{"B", "A"}));
}

TEST(FolderList, LongNamesAreCutWithoutSplittingACharacter) {
  FolderList list;
  list.append(1, 0, std::string(300, 'x'), ItemClassCode::Mail);
  // A name of 300 single-byte characters is cut to its first 245 bytes.
  EXPECT_EQ(list.find(1)->name, std::string(245, 'x'));
  std::string japanese;
  for (int i = 0; i < 100; ++i) japanese += "\xE6\x97\xA5";  // three bytes each
  list.append(2, 0, japanese, ItemClassCode::Mail);
  // The 245-byte limit falls inside the 82nd three-byte character, so only 81 whole characters
  // (243 bytes) are kept.
  EXPECT_EQ(list.find(2)->name.size(), 243u);
  // A 3-byte limit would split the two-byte é, so the whole character is dropped.
  EXPECT_EQ(truncateUtf8("ab\xC3\xA9", 3), "ab");
  EXPECT_EQ(truncateUtf8("ab\xC3\xA9", 4), "ab\xC3\xA9");
}

}  // namespace
}  // namespace qm::store
