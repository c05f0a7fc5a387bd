// Every field the property table has the writers copy, each given a value of
// its own, written into a new store by our PST writer and read back by our
// reader: each comes back as it was put.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "base/text.h"
#include "mailstore/pst/pst_store.h"
#include "store/messaging/opened_store.h"
#include "store/messaging/property_table.h"
#include "support/temp_dir.h"
#include "writers/item_writers.h"
#include "writers/named_props.h"

namespace qm::writers::test {
namespace {

using store::FieldSlot;
using store::FieldView;
using store::ItemRecord;
using store::PropertyField;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// A value of its own for the field of row `n`, of the type the row is written as.
void fill(const PropertyField& row, int n, ItemRecord& record) {
  const std::string label(row.label);
  std::visit(Overloaded{
                 [](std::monostate) {},
                 [&](store::OptText* f) { *f = label + " \u00e9 " + std::to_string(n); },
                 [&](store::OptInt* f) {
                   // A flag written as PtypBoolean keeps 0 or 1 only.
                   *f = row.type == store::PropType::Boolean ? 1 : 1000 + n;
                 },
                 [&](store::OptTime* f) { *f = FileTime{133'000'000'000'000'000ull + 10'000'000ull * n}; },
                 [&](store::OptBytes* f) {
                   // The directory list is kept as the stored bytes of a multi-valued text.
                   if (row.type == store::PropType::MvString)
                     *f = encodeMultiValuedText({label, "dir.example.org"}, true, 0);
                   else
                     *f = Bytes{0x01, static_cast<std::uint8_t>(n), 0xFE, 0x00, 0x7F};
                 },
                 [&](std::optional<bool>* f) { *f = true; },
                 [&](std::optional<double>* f) { *f = n + 0.25; },
                 [&](std::optional<std::int16_t>* f) { *f = static_cast<std::int16_t>(n); },
                 [&](std::vector<std::string>* f) {
                   *f = {label + " one", label + " two \u00fc"};
                 },
                 [](std::optional<store::SubjectInfo>*) {},
                 [](std::optional<std::uint32_t>*) {},
                 [](std::optional<store::RecipientType>*) {},
             },
             row.slot(record));
}

// The field as text, to compare and to name in a failure.  A stored
// multi-valued text compares by its texts: the target writes it in its own width.
std::string shown(const PropertyField& row, const ItemRecord& record) {
  return std::visit(
      Overloaded{
          [](std::monostate) { return std::string("(part absent)"); },
          [](const store::OptText* f) { return *f ? "\"" + **f + "\"" : std::string("-"); },
          [](const store::OptInt* f) { return *f ? std::to_string(**f) : std::string("-"); },
          [](const store::OptTime* f) { return *f ? std::to_string((*f)->ticks) : std::string("-"); },
          [&](const store::OptBytes* f) {
            if (!*f) return std::string("-");
            std::string out;
            if (row.type == store::PropType::MvString) {
              for (const auto& s : storedTextList(**f, record.textCodePage)) out += "[" + s + "]";
            } else {
              for (const auto b : **f) out += std::to_string(b) + ",";
            }
            return out;
          },
          [](const std::optional<bool>* f) { return *f ? std::string(**f ? "true" : "false") : std::string("-"); },
          [](const std::optional<double>* f) { return *f ? std::to_string(**f) : std::string("-"); },
          [](const std::optional<std::int16_t>* f) { return *f ? std::to_string(**f) : std::string("-"); },
          [](const std::vector<std::string>* f) {
            std::string out;
            for (const auto& s : *f) out += "[" + s + "]";
            return out;
          },
          [](const std::optional<store::SubjectInfo>*) { return std::string(); },
          [](const std::optional<std::uint32_t>*) { return std::string(); },
          [](const std::optional<store::RecipientType>*) { return std::string(); },
      },
      row.view(record));
}

TEST(PropertyTable, EveryWrittenFieldReadsBackAsPut) {
  // One contact holding every part: putMessageProperties copies each part
  // the record has, and the contact writer adds its directory list.
  ItemRecord record;
  record.classCode = store::ItemClassCode::Contact;
  record.messageClass = "IPM.Contact";
  int n = 0;
  for (const auto& row : store::propertyTable())
    if (row.write != store::WriteStep::None) fill(row, ++n, record);
  ASSERT_TRUE(record.envelope && record.contact && record.appointment && record.journal && record.stickyNote &&
              record.task);

  for (const auto layout : {store::LayoutKind::Unicode, store::LayoutKind::Ansi}) {
    SCOPED_TRACE(layout == store::LayoutKind::Unicode ? "Unicode store" : "ANSI store");
    ::qm::test::TempDir dir("qm-proptable");
    const auto file = dir.path / "out.pst";
    store::NodeId nid;
    {
      mailstore::pst::PstStoreOptions options;
      options.ndb.layout = layout;
      auto pst = mailstore::pst::PstStore::create(file, options);
      const auto folder = pst->createFolder(pst->ipmSubtree(), "Contacts", "IPF.Contact");
      WriteSummary summary;
      const auto message = writeItem(record, {}, summary);
      EXPECT_EQ(summary.failed, 0u);
      nid = pst->addMessage(folder, message).nid;
      pst->close();
    }
    store::StoreOpenError error{};
    store::StoreOpenOptions open;
    open.builder = store::IndexBuilder::BTree;
    const auto opened = store::openStore(file, open, error);
    ASSERT_TRUE(opened);
    const auto back = opened->messages->read(opened->index->nodeTree(), nid);
    ASSERT_TRUE(back);

    for (const auto& row : store::propertyTable()) {
      if (row.write == store::WriteStep::None || std::holds_alternative<std::monostate>(row.view(record))) continue;
      // An ANSI store keeps 8-bit text: the test's Latin-1 letters fit its code page.
      EXPECT_EQ(shown(row, record), shown(row, *back)) << row.label;
    }
  }
}

}  // namespace
}  // namespace qm::writers::test
