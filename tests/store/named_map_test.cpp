/*
 * Pins the named-property map and its stream codecs to hand-laid bytes. nameId writes one 8-byte
 * entry record: a 32-bit LID or string offset, then a 16-bit field holding the GUID index shifted
 * left by one with the string flag in bit 0, then a 16-bit index. The entry's id is 0x8000 plus
 * that index. fromStreams reads the GUID, entry and string streams directly; fromPropertyContext
 * finds them among a node's properties first. The last two tests run records, names and GUIDs
 * through their encoders and back.
 */
#include "store/ltp/named_map.h"

#include <gtest/gtest.h>

#include "store/heap_builder.h"
#include "store/ltp/property_context.h"
#include "store/ltp/property_tags.h"

namespace qm::store {
namespace {

using test::cat;
using test::le16;
using test::le32;
using test::utf16;

// For example, nameId(0x10, true, 2, 1) lays out 10 00 00 00, 05 00, 01 00, since 2 << 1 | 1 is 5.
Bytes nameId(std::uint32_t propertyId, bool isString, std::uint16_t guidIndex, std::uint16_t propIdx) {
  return cat(
      {le32(propertyId), le16(static_cast<std::uint16_t>((guidIndex << 1) | (isString ? 1 : 0))), le16(propIdx)});
}

// A set that is not one of the well-known sets, used as the second stream GUID and in the GUID
// round trip.
const Guid kOther = Guid::make(0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8});

// In the string stream each name is a 32-bit byte length followed by UTF-16. "Keywords" is 16
// bytes, so the next name starts at 4 + 16 = 20. "café" there takes 4 + 8 bytes, which puts the
// surrogate pair at 32.
TEST(NamedPropertyMap, NamesEntriesBySetAndLidOrName) {
  // GUID stream: PSETID_Address, then another set.
  const Bytes guids = cat({Bytes(psets::Address.bytes.begin(), psets::Address.bytes.end()),
                           Bytes(kOther.bytes.begin(), kOther.bytes.end())});
  // String stream: "Keywords" at 0, "café" at 20, a surrogate pair at 32.
  const Bytes strings =
      cat({le32(16), utf16(u"Keywords"), le32(8), utf16(u"caf\u00E9"), le32(4), utf16(u"\U0001F600")});
  struct Case {
    const char* name;
    Bytes record;
    std::uint16_t id;
    Guid set;
    std::optional<std::uint32_t> lid;
    std::string text;
  };
  // Per these cases, GUID index 0 means no set, 1 the MAPI set, 2 public strings, and 3 and up the
  // stream's GUIDs in order. A string entry's first field is a byte offset into the string stream.
  // A numeric entry's first field is the LID, kept at full 32 bits, as 0x12345 shows.
  const Case cases[] = {
      {"PS_MAPI", nameId(0x3A45, false, 1, 0), 0x8000, psets::Mapi, 0x3A45u, ""},
      {"PS_PUBLIC_STRINGS by name", nameId(0, true, 2, 1), 0x8001, psets::PublicStrings, std::nullopt, "Keywords"},
      {"first stream GUID", nameId(0x8005, false, 3, 2), 0x8002, psets::Address, 0x8005u, ""},
      {"second stream GUID", nameId(7, false, 4, 3), 0x8003, kOther, 7u, ""},
      {"LID keeps all 32 bits", nameId(0x12345, false, 1, 4), 0x8004, psets::Mapi, 0x12345u, ""},
      {"no property set", nameId(20, true, 0, 5), 0x8005, Guid{}, std::nullopt, "caf\xC3\xA9"},
      {"name beyond the BMP", nameId(32, true, 2, 6), 0x8006, psets::PublicStrings, std::nullopt, "\xF0\x9F\x98\x80"},
  };
  // Each case decodes one record alone, so the map must hold exactly one entry.
  for (const auto& c : cases) {
    const auto map = NamedPropertyMap::fromStreams(guids, c.record, strings);
    ASSERT_EQ(map.size(), 1u) << c.name;
    const NamedProperty* p = map.find(c.id);
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(p->set, c.set) << c.name;
    EXPECT_EQ(p->lid, c.lid) << c.name;
    EXPECT_EQ(p->name, c.text) << c.name;
    // idOf on the found entry leads back to the same id, so lookup by id and lookup by name agree.
    EXPECT_EQ(map.idOf(*p), c.id) << c.name;
  }
}

TEST(NamedPropertyMap, LeavesOutEntriesThatCannotBeNamed) {
  // The stream holds one GUID only: index 3 is the single valid stream slot, so index 4 lies past
  // the stream.
  const Bytes guids(16, 0xAB);
  // Laid out as "abc" at 0 (4 + 6 bytes), a length of 200 at 10 over a 2-byte name, and a length
  // of 3 at 16 over 4 bytes, 24 bytes in all. The cases point into these.
  const Bytes strings = cat({le32(6), utf16(u"abc"), le32(200), utf16(u"x"), le32(3), Bytes{'a', 0, 'b', 0}});
  struct Case {
    const char* name;
    Bytes record;
  };
  // In the cut-length case, strings.size() - 2 is 22, which leaves only two of the four length
  // bytes. Offset 10 reaches the 200-byte claim and offset 16 reaches the odd length of 3.
  const Case cases[] = {
      {"GUID index beyond the stream", nameId(1, false, 4, 0)},
      {"name offset beyond the stream", nameId(400, true, 1, 0)},
      {"length field cut by the stream end", nameId(static_cast<std::uint32_t>(strings.size() - 2), true, 1, 0)},
      {"name longer than the stream", nameId(10, true, 1, 0)},
      {"odd name length", nameId(16, true, 1, 0)},
      {"all-zero record", Bytes(8, 0)},
  };
  for (const auto& c : cases) {
    // Each bad record sits before a good one, which must survive it.
    const auto map = NamedPropertyMap::fromStreams(guids, cat({c.record, nameId(0x10, false, 1, 9)}), strings);
    EXPECT_EQ(map.size(), 1u) << c.name;
    EXPECT_NE(map.find(0x8009), nullptr) << c.name;
  }
}

// Records arrive with indices 3, 1, 2, 1. The map comes out sorted by id, the second claim on
// index 1 (LID 9) is dropped, and the 3 trailing bytes, too few for a record, are ignored. All
// entries are numeric MAPI entries, so empty GUID and string streams suffice.
TEST(NamedPropertyMap, SortsByIdAndKeepsTheFirstOfTwoClaims) {
  const Bytes entries = cat({nameId(3, false, 1, 3), nameId(1, false, 1, 1), nameId(2, false, 1, 2),
                             nameId(9, false, 1, 1), Bytes{1, 2, 3}});  // trailing partial record
  const auto map = NamedPropertyMap::fromStreams({}, entries, {});
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map.entries()[0].id, 0x8001);
  EXPECT_EQ(map.entries()[1].id, 0x8002);
  EXPECT_EQ(map.entries()[2].id, 0x8003);
  EXPECT_EQ(map.find(0x8001)->lid, 1u);
  // 0x3001 is below 0x8000, where the ids here start, so nothing is found.
  EXPECT_EQ(map.find(0x3001), nullptr);
  EXPECT_EQ(map.idOf(psets::Mapi, 2u), 0x8002);
  EXPECT_FALSE(map.idOf(psets::Mapi, 9u));
  EXPECT_FALSE(map.idOf(psets::PublicStrings, 2u));  // same LID, other set
}

// The entry stream's value 0x60F is a subnode id rather than a heap id, and it is found through
// the SubnodeMap handed to parsePropertyContext. Its first record uses GUID index 3, the first
// stream GUID, which is the Common set, with LID 0x8580, giving id 0x8000. Its second record is a
// string at offset 0 naming "Keywords", giving id 0x8001.
TEST(NamedPropertyMap, BuildsFromTheMapNodesPropertyContext) {
  test::HeapBuilder b(kClientPropertyContext);
  const Hnid guidStream = b.add(Bytes(psets::Common.bytes.begin(), psets::Common.bytes.end()));
  const Hnid stringStream = b.add(cat({le32(16), utf16(u"Keywords")}));
  SubnodeMap subnodes;  // a large entry stream lives in a subnode
  subnodes.entries[store::disk::NodeId{0x60F}] = cat({nameId(0x8580, false, 3, 0), nameId(0, true, 2, 1)});
  b.setUserRoot(b.addBth(2, 6,
                         {test::pcRecord(PidTagNameidBucketCount, PropType::Int32, 251),
                          test::pcRecord(PidTagNameidStreamGuid, PropType::Binary, guidStream.value),
                          test::pcRecord(PidTagNameidStreamEntry, PropType::Binary, 0x60F),
                          test::pcRecord(PidTagNameidStreamString, PropType::Binary, stringStream.value)}));
  auto heap = HeapOnNode::open(b.build());
  ASSERT_TRUE(heap);
  auto row = parsePropertyContext(*heap, &subnodes, nullptr);
  ASSERT_TRUE(row);
  auto map = NamedPropertyMap::fromPropertyContext(*row);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->idOf(psets::Common, 0x8580u), 0x8000);
  EXPECT_EQ(map->idOf(psets::PublicStrings, "Keywords"), 0x8001);

  row->values.erase(row->values.begin() + 2);  // no entry stream: no map
  EXPECT_FALSE(NamedPropertyMap::fromPropertyContext(*row));
}

// Each record through its encoder and back, over the edges of its fields; the
// decoder is pinned to hand-laid bytes by the tests above.
TEST(NameIdRecord, RoundTrips) {
  // Fields in order: property id or offset, GUID index, string flag, index. 0x7FFF is the largest
  // GUID index that fits in the 15 bits left after the shift, and 0x4000 lands on the top bit of
  // the stored field.
  const NameIdRecord cases[] = {
      {},
      {0x3A45, kNameIdGuidMapi, false, 0},
      {0x10, kNameIdGuidPublicStrings, true, 1},
      {0xFFFFFFFF, 0x7FFF, true, 0xFFFF},  // every bit of every field
      {0x80000000, kNameIdFirstStreamGuid, false, 0x7FFE},
      {0, 0x4000, false, 0x8000},  // the top bit of wGuid next to N
  };
  Bytes stream;
  for (const NameIdRecord& r : cases) appendNameId(r, stream);
  // Each record takes eight bytes, so the third begins at byte 16. Matching it against nameId also
  // pins kNameIdGuidPublicStrings to GUID index 2.
  ASSERT_EQ(stream.size(), std::size(cases) * kNameIdSize);
  // The third record laid out by hand: dwPropertyID, wGuid << 1 | N, wPropIdx.
  EXPECT_EQ(Bytes(stream.begin() + 16, stream.begin() + 24), nameId(0x10, true, 2, 1));
  // A partial record at the end of the stream is not read.
  stream.insert(stream.end(), {1, 2, 3, 4, 5, 6, 7});
  // The seven trailing bytes are one short of a record, so the count stays at six.
  const auto back = decodeNameIds(stream);
  ASSERT_EQ(back.size(), std::size(cases));
  for (std::size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i], cases[i]) << i;
}

TEST(NameIdStreams, NamesAndGuidsRoundTrip) {
  struct Case {
    const char* name;
    std::u16string text;
    // For example, "A" is 4 + 2 bytes plus 2 of padding, because every name ends on a 4-byte
    // boundary. The emoji plus "x" is three UTF-16 units, so 4 + 6 + 2 = 12. 300 units are 4 + 600
    // with no padding.
    std::uint32_t paddedSize;  // length field, name and padding
  };
  const Case cases[] = {
      {"empty", u"", 4},
      {"one character: two bytes of padding", u"A", 8},
      {"two characters: no padding", u"AB", 8},
      {"beyond the BMP", u"\U0001F600x", 12},
      {"a long name", std::u16string(300, u'n'), 604},
  };
  // Four filler bytes put the first name at offset 4, checking that offsets count from the stream
  // start.
  Bytes strings{0xEE, 0xEE, 0xEE, 0xEE};  // names need not start the stream
  std::vector<std::uint32_t> offsets;
  for (const Case& c : cases) {
    const std::size_t before = strings.size();
    offsets.push_back(appendNameIdString(utf16(c.text), strings));
    // The returned offset is where the name's length field begins.
    EXPECT_EQ(offsets.back(), before) << c.name;
    EXPECT_EQ(strings.size() - before, c.paddedSize) << c.name;
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto name = decodeNameIdString(strings, offsets[i]);
    ASSERT_TRUE(name) << cases[i].name;
    EXPECT_EQ(Bytes(name->begin(), name->end()), utf16(cases[i].text)) << cases[i].name;
  }
  // A length or a name that runs past the stream names nothing.
  const std::uint32_t last = offsets.back();
  // The last name is 600 bytes at offset last. Ending the view at last + 4 + 599 cuts its final
  // byte, and last + 3 cuts the length field itself. An offset equal to the size is past the end,
  // and 0xFFFFFFFF is far beyond it.
  EXPECT_FALSE(decodeNameIdString(ByteView(strings).first(last + 4 + 599), last));
  EXPECT_FALSE(decodeNameIdString(ByteView(strings).first(last + 3), last));
  EXPECT_FALSE(decodeNameIdString(strings, static_cast<std::uint32_t>(strings.size())));
  EXPECT_FALSE(decodeNameIdString(strings, 0xFFFFFFFF));

  const Guid sets[] = {Guid{}, psets::Meeting, kOther};
  Bytes guids;
  for (const Guid& g : sets) appendGuid(g, guids);
  // Each GUID takes 16 bytes, so the third one starts at byte 32.
  EXPECT_EQ(Bytes(guids.begin() + 32, guids.end()), Bytes(kOther.bytes.begin(), kOther.bytes.end()));
  guids.insert(guids.end(), 15, 0xAB);  // a partial GUID at the end is not read
  // 15 bytes fall one short of a GUID, so only the three whole GUIDs decode, the empty one among
  // them.
  EXPECT_EQ(decodeGuidStream(guids), std::vector<Guid>(std::begin(sets), std::end(sets)));
}

}  // namespace
}  // namespace qm::store
