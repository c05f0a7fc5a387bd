#include "store/ltp/property_context.h"

#include <gtest/gtest.h>

#include "store/heap_builder.h"
#include "store/ltp/property_tags.h"
#include "support/fixtures.h"

namespace qm::store {
namespace {

using test::cat;
using test::HeapBuilder;
using test::le16;
using test::le32;
using test::le64;
using test::pcRecord;
using test::utf16;

// A map that names 0x8001 (PSETID_Common, LID 0x8580) and 0x8002 ("Keywords"
// in PS_PUBLIC_STRINGS); 0x8003 is not in it.
NamedPropertyMap smallMap() {
  const Bytes guids(psets::Common.bytes.begin(), psets::Common.bytes.end());
  const Bytes strings = cat({le32(16), utf16(u"Keywords")});
  const Bytes entries = cat({le32(0x8580), le16(3 << 1), le16(1), le32(0), le16((2 << 1) | 1), le16(2)});
  return NamedPropertyMap::fromStreams(guids, entries, strings);
}

std::optional<PropertyRow> parse(HeapBuilder& b, std::vector<Bytes> records, const SubnodeSource* subnodes = nullptr,
                                 const NamedPropertyMap* names = nullptr) {
  b.setUserRoot(b.addBth(2, 6, records));
  auto heap = HeapOnNode::open(b.build());
  if (!heap) return std::nullopt;
  return parsePropertyContext(*heap, subnodes, names);
}

TEST(PropertyContext, ReadsEveryKindOfValueInRecordOrder) {
  HeapBuilder b(kClientPropertyContext);
  const Hnid subject = b.add(utf16(u"Hi"));
  const Hnid time = b.add(le64(0x01D0000000000000ull));
  const Hnid object = b.add(cat({le32(0x8025), le32(1234)}));
  b.newPage();  // values may live on any page of the heap
  const Hnid mv = b.add(cat({le32(2), le32(12), le32(14), utf16(u"a"), utf16(u"bc")}));
  SubnodeMap subnodes;
  subnodes.entries[store::disk::NodeId{0x63F}] = Bytes(5000, 0x5A);  // a body too large for the heap

  auto row = parse(b,
                   {pcRecord(0x0017, PropType::Int32, 2), pcRecord(0x0037, PropType::String, subject.value),
                    pcRecord(0x0039, PropType::SysTime, time.value), pcRecord(0x0057, PropType::Boolean, 1),
                    pcRecord(0x0070, PropType::Int16, 0xFFFF0007), pcRecord(0x1000, PropType::String, 0x63F),
                    pcRecord(0x3701, PropType::Object, object.value), pcRecord(0x3A54, PropType::MvString, mv.value),
                    pcRecord(0x3FFA, PropType::Binary, 0)},
                   &subnodes);
  ASSERT_TRUE(row);
  ASSERT_EQ(row->values.size(), 9u);
  EXPECT_EQ(row->values[0].asInt32(), 2);
  EXPECT_EQ(row->values[1].data, utf16(u"Hi"));
  EXPECT_EQ(row->values[2].asUInt64(), 0x01D0000000000000ull);
  EXPECT_EQ(row->values[3].data, Bytes{1});
  EXPECT_EQ(row->values[4].data, (Bytes{7, 0}));  // Int16 is two bytes wide
  EXPECT_EQ(row->values[5].data.size(), 5000u);
  EXPECT_EQ(row->values[6].objectNid(), disk::NodeId{0x8025});
  EXPECT_TRUE(row->values[8].data.empty());  // HNID 0: present and empty
  auto parts = multiValueElements(row->values[7]);
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ(Bytes((*parts)[1].begin(), (*parts)[1].end()), utf16(u"bc"));
  for (std::size_t i = 1; i < row->values.size(); ++i) EXPECT_LT(row->values[i - 1].id, row->values[i].id);
}

// Each case is one bad record between two good ones: the bad one is left out
// and the row keeps no hole.
TEST(PropertyContext, LeavesOutValuesThatCannotBeReadWithoutHoles) {
  struct Case {
    const char* name;
    PropType type;
    std::uint32_t value;  // with `badHid` = a heap id beyond the heap
  };
  const std::uint32_t badHid = 9u << 5;
  const Case cases[] = {
      {"heap id that names nothing", PropType::Binary, badHid},
      {"subnode the node does not have", PropType::Binary, 0x1234F},
      {"8-byte value of the wrong size", PropType::SysTime, 0 /* set below */},
      {"type the readers do not know", PropType{0x0099}, 7},
      {"null type", PropType{0x0001}, 0},
  };
  for (const auto& c : cases) {
    HeapBuilder b(kClientPropertyContext);
    std::uint32_t value = c.value;
    if (c.type == PropType::SysTime) value = b.add(Bytes{1, 2, 3, 4}).value;
    auto row = parse(b, {pcRecord(0x0E07, PropType::Int32, 1), pcRecord(0x1000, c.type, value),
                         pcRecord(0x3001, PropType::Int32, 3)});
    ASSERT_TRUE(row) << c.name;
    ASSERT_EQ(row->values.size(), 2u) << c.name;
    EXPECT_EQ(row->values[0].id, 0x0E07) << c.name;
    EXPECT_EQ(row->values[1].id, 0x3001) << c.name;
  }
}

TEST(PropertyContext, NamesNamedPropertiesAndDropsUnknownNamedIds) {
  const NamedPropertyMap names = smallMap();
  HeapBuilder b(kClientPropertyContext);
  const Hnid kw = b.add(cat({le32(1), le32(8), utf16(u"red")}));
  auto row = parse(b,
                   {pcRecord(0x3001, PropType::Int32, 5), pcRecord(0x8001, PropType::Boolean, 1),
                    pcRecord(0x8002, PropType::MvString, kw.value), pcRecord(0x8003, PropType::Int32, 9)},
                   nullptr, &names);
  ASSERT_TRUE(row);
  ASSERT_EQ(row->values.size(), 3u);  // 0x8003 is unknown to the map: dropped, never read as a plain tag
  EXPECT_EQ(row->find(0x3001)->asInt32(), 5);
  EXPECT_EQ(row->find(0x8001), nullptr);  // plain lookups never see named values
  const PropertyValue* common = row->findNamed(psets::Common, 0x8580u);
  ASSERT_NE(common, nullptr);
  EXPECT_EQ(common->asBool(), true);
  const PropertyValue* keywords = row->findNamed(psets::PublicStrings, "Keywords");
  ASSERT_NE(keywords, nullptr);
  EXPECT_EQ(keywords->id, 0x8002);
  EXPECT_EQ(row->findNamed(psets::Common, "Keywords"), nullptr);  // same name, other set

  // Without a map every named id is dropped.
  HeapBuilder b2(kClientPropertyContext);
  auto bare = parse(b2, {pcRecord(0x3001, PropType::Int32, 5), pcRecord(0x8001, PropType::Boolean, 1)});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->values.size(), 1u);
}

TEST(PropertyContext, RefusesOtherHeaps) {
  HeapBuilder tc(kClientTableContext);
  EXPECT_FALSE(parse(tc, {pcRecord(0x3001, PropType::Int32, 5)}));

  HeapBuilder wrongKey(kClientPropertyContext);
  wrongKey.setUserRoot(wrongKey.addBth(4, 4, {cat({le32(1), le32(2)})}));
  auto heap = HeapOnNode::open(wrongKey.build());
  ASSERT_TRUE(heap);
  EXPECT_FALSE(parsePropertyContext(*heap, nullptr, nullptr));

  HeapBuilder noRoot(kClientPropertyContext);
  auto heap2 = HeapOnNode::open(noRoot.build());
  ASSERT_TRUE(heap2);
  EXPECT_FALSE(parsePropertyContext(*heap2, nullptr, nullptr));
}

// A heap that refers to one large subnode value from many records gets no
// more than its inputs could hold.
TEST(PropertyContext, RepeatedReferencesCannotMultiplyMemory) {
  HeapBuilder b(kClientPropertyContext);
  std::vector<Bytes> records;
  for (std::uint16_t id = 0x1000; id < 0x1000 + 400; ++id) records.push_back(pcRecord(id, PropType::Binary, 0x7F));
  SubnodeMap subnodes;
  subnodes.entries[store::disk::NodeId{0x7F}] = Bytes(1u << 20, 1);
  auto row = parse(b, records, &subnodes);
  ASSERT_TRUE(row);
  std::size_t total = 0;
  for (const auto& v : row->values) total += v.data.size();
  EXPECT_GE(row->values.size(), 2u);
  EXPECT_LE(total, 4u << 20);
}

TEST(MultiValue, SplitsOnlyWhatFits) {
  struct Case {
    const char* name;
    PropType type;
    Bytes data;
    std::optional<std::size_t> count;
  };
  const Case cases[] = {
      {"fixed elements", PropType::MvInt32, cat({le32(1), le32(2), le32(3)}), 3},
      {"fixed, ragged end", PropType::MvInt32, Bytes(7, 0), std::nullopt},
      {"variable elements", PropType::MvBinary, cat({le32(2), le32(12), le32(13), Bytes{1, 2, 3}}), 2},
      {"empty value", PropType::MvBinary, Bytes{}, 0},
      {"count beyond the bytes", PropType::MvBinary, cat({le32(1000), le32(8)}), std::nullopt},
      {"offset inside the table", PropType::MvBinary, cat({le32(1), le32(4), Bytes{1}}), std::nullopt},
      {"offset past the end", PropType::MvBinary, cat({le32(2), le32(12), le32(40), Bytes{1}}), std::nullopt},
      {"offsets going back", PropType::MvBinary, cat({le32(2), le32(13), le32(12), Bytes{1, 2}}), std::nullopt},
      {"single-valued type", PropType::Binary, Bytes{1, 2}, std::nullopt},
  };
  for (const auto& c : cases) {
    PropertyValue v;
    v.type = c.type;
    v.data = c.data;
    auto parts = multiValueElements(v);
    ASSERT_EQ(parts.has_value(), c.count.has_value()) << c.name;
    if (parts) EXPECT_EQ(parts->size(), *c.count) << c.name;
  }
}

// A real name-to-id map heap from a 4 KB-page OST, with its entry stream (too
// large for the heap, kept in subnode 0x833F) beside it.
TEST(PropertyContext, ReadsARealNameToIdMapHeap) {
  QM_REQUIRE_FIXTURE(heapFile, "fragments/artemis-4k/id_map.raw");
  QM_REQUIRE_FIXTURE(entryFile, "fragments/artemis-4k/stream_entry.raw");
  auto heap = HeapOnNode::open({test::readWholeFile(heapFile)});
  ASSERT_TRUE(heap);
  SubnodeMap subnodes;
  subnodes.entries[store::disk::NodeId{0x833F}] = test::readWholeFile(entryFile);
  auto row = parsePropertyContext(*heap, &subnodes, nullptr);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->find(PidTagNameidBucketCount)->asUInt32(), 251u);
  ASSERT_NE(row->find(PidTagNameidStreamEntry), nullptr);
  EXPECT_EQ(row->find(PidTagNameidStreamEntry)->data.size(), 10456u);
  EXPECT_EQ(row->find(PidTagNameidStreamString), nullptr);  // its subnode is not at hand

  auto map = NamedPropertyMap::fromPropertyContext(*row);
  ASSERT_TRUE(map);
  // The first two entries: LID 0x8578 in the stream's first GUID, and
  // PidLidBusyStatus (0x8205) in PSETID_Appointment.
  ASSERT_NE(map->find(0x8001), nullptr);
  EXPECT_EQ(map->find(0x8001)->set, psets::Appointment);
  EXPECT_EQ(map->find(0x8001)->lid, 0x8205u);
  EXPECT_EQ(map->idOf(psets::Appointment, 0x8205u), 0x8001);
  ASSERT_NE(map->find(0x8000), nullptr);
  EXPECT_EQ(map->find(0x8000)->lid, 0x8578u);
}

TEST(PropertyContext, RecordRoundTrips) {
  const PcRecord cases[] = {
      {0x0E07, PropType::Int32, 0xFFFFFFFF},          // a value in the record
      {0x0037, PropType::String, 0x00010020},         // a heap id
      {0x0E08, PropType::Int64, 0x0000803F},          // a subnode
      {0xFFFF, PropType::MvBinary, 0},                // the top id, multi-valued
      {0x8001, static_cast<PropType>(0xFFFF), 0x20},  // a type no reader knows stays as written
  };
  for (const PcRecord& r : cases) {
    Bytes bytes;
    appendPcRecord(r, bytes);
    ASSERT_EQ(bytes.size(), std::size_t{kPcKeySize} + kPcDataSize);
    EXPECT_EQ(decodePcRecord(bytes), r) << std::hex << r.id;
  }
}

}  // namespace
}  // namespace qm::store
