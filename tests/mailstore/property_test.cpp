// The write-side property model: values match their types, bags keep one
// value per key, property set GUIDs have their file byte order.
#include <gtest/gtest.h>

#include "mailstore/mail_store_error.h"
#include "mailstore/prop_tags.h"
#include "mailstore/property.h"

namespace qm::mailstore {
namespace {

TEST(PropValue, RefusesDataOfAnotherType) {
  EXPECT_NO_THROW(PropValue(PropType::Currency, std::int64_t{5}));
  EXPECT_NO_THROW(PropValue(PropType::String8, std::string("x")));
  EXPECT_NO_THROW(PropValue(PropType::MvString, std::vector<std::string>{"a"}));
  EXPECT_THROW(PropValue(PropType::Int32, std::int64_t{5}), PropertyError);
  EXPECT_THROW(PropValue(PropType::SysTime, std::int64_t{5}), PropertyError);
  EXPECT_THROW(PropValue(PropType::MvBinary, Bytes{}), PropertyError);
  EXPECT_EQ(PropValue::boolean(true).asInteger(), 1);
  EXPECT_EQ(PropValue::string("s").asInteger(), std::nullopt);
}

TEST(PropertyBag, KeepsOneValuePerIdOrName) {
  PropertyBag bag;
  bag.setString(tags::PidTagSubject, "first");
  bag.setString(tags::PidTagSubject, "second");
  const NamedProperty keywords{psets::publicStrings(), std::nullopt, "Keywords"};
  const NamedProperty reminder{psets::common(), 0x8503, {}};
  bag.set(keywords, PropValue::strings({"a"}));
  bag.set(reminder, PropValue::boolean(true));
  bag.set(reminder, PropValue::boolean(false));
  EXPECT_EQ(bag.size(), 3u);
  EXPECT_EQ(*bag.find(tags::PidTagSubject.id)->asString(), "second");
  EXPECT_EQ(bag.find(reminder)->asInteger(), 0);
  EXPECT_TRUE(bag.remove(PropKey::named(keywords)));
  EXPECT_FALSE(bag.remove(PropKey::named(keywords)));
  EXPECT_EQ(bag.find(keywords), nullptr);
  // A text tag takes UTF-8 text whichever string type it names.
  EXPECT_NO_THROW(bag.set(PropTag{0x0037, PropType::String8}, PropValue::string("x")));
}

TEST(PropertySets, GuidsAreInFileByteOrder) {
  // PSETID_Appointment as it appears in a store's GUID stream.
  const Bytes expected{0x02, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  EXPECT_EQ(Bytes(psets::appointment().bytes.begin(), psets::appointment().bytes.end()), expected);
  EXPECT_EQ(psets::fromString("00062002-0000-0000-c000-000000000046"), psets::appointment());
}

}  // namespace
}  // namespace qm::mailstore
