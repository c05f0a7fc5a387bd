// Rows parked in the temporary row file come back per folder, in the order
// they were added, also when the chains interleave and the file has grown
// past its write buffer (links then go into records already on disk).
#include <gtest/gtest.h>

#include <filesystem>

#include "mailstore/pst/row_spill.h"

namespace qm::mailstore::pst {
namespace {

TEST(RowSpill, InterleavedChainsReadBackInOrder) {
  RowSpill spill(std::filesystem::temp_directory_path());
  RowChain a, b, empty;
  auto cells = [](std::uint32_t id) { return Bytes(id % 700, static_cast<std::uint8_t>(id)); };
  // Folder a gets every row, b every third: about 1 MB in all.
  for (std::uint32_t id = 1; id <= 3000; ++id) {
    spill.append(a, {id, id * 2, cells(id)});
    if (id % 3 == 0) spill.append(b, {id + 100000, 7, cells(id)});
  }
  EXPECT_EQ(a.size(), 3000u);
  EXPECT_EQ(b.size(), 1000u);
  std::uint32_t next = 1;
  spill.forEach(a, [&](const SpilledRow& row) {
    ASSERT_EQ(row.rowId, next);
    EXPECT_EQ(row.rowVersion, next * 2);
    EXPECT_EQ(row.cells, cells(next));
    ++next;
  });
  EXPECT_EQ(next, 3001u);
  RowSpill::Cursor cursor(spill, b);
  SpilledRow row;
  for (std::uint32_t id = 3; id <= 3000; id += 3) {
    ASSERT_TRUE(cursor.next(row));
    EXPECT_EQ(row.rowId, id + 100000);
    EXPECT_EQ(row.cells, cells(id));
  }
  EXPECT_FALSE(cursor.next(row));
  EXPECT_FALSE(RowSpill::Cursor(spill, empty).next(row));
  // More rows after reading: the chain goes on where it ended.
  spill.append(b, {1, 1, cells(5)});
  std::uint32_t last = 0;
  spill.forEach(b, [&](const SpilledRow& r) { last = r.rowId; });
  EXPECT_EQ(last, 1u);
}

}  // namespace
}  // namespace qm::mailstore::pst
