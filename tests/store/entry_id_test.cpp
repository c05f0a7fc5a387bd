// Entry ids: what the writer makes reads back, and what is too short or
// names no node is no entry id.
#include <gtest/gtest.h>

#include "store/messaging/entry_id.h"

namespace qm::store {
namespace {

Guid key() {
  Guid g;
  for (std::size_t i = 0; i < g.bytes.size(); ++i) g.bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  return g;
}

TEST(EntryId, RoundTripsAndRefusesWhatNamesNoNode) {
  const Bytes made = encodeEntryId(key(), disk::NodeId{0x8022});
  ASSERT_EQ(made.size(), kEntryIdSize);
  EXPECT_EQ(Bytes(made.begin(), made.begin() + 4), Bytes(4, 0));  // no flags
  EXPECT_EQ(made[20], 0x22);                                      // the node id, little-endian, last
  EXPECT_EQ(made[21], 0x80);
  const auto back = decodeEntryId(made);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->recordKey, key());
  EXPECT_EQ(back->nid, disk::NodeId{0x8022});

  Bytes longer = made;
  longer.push_back(0xFF);  // bytes past the node id are not read
  ASSERT_TRUE(decodeEntryId(longer));
  EXPECT_EQ(decodeEntryId(longer)->nid, disk::NodeId{0x8022});

  EXPECT_FALSE(decodeEntryId(ByteView(made).first(kEntryIdSize - 1)));
  EXPECT_FALSE(decodeEntryId({}));
  EXPECT_FALSE(decodeEntryId(encodeEntryId(key(), disk::NodeId{})));
  // The highest node id keeps all 32 bits.
  EXPECT_EQ(decodeEntryId(encodeEntryId(key(), disk::NodeId{0xFFFFFFFF}))->nid, disk::NodeId{0xFFFFFFFF});
}

}  // namespace
}  // namespace qm::store
