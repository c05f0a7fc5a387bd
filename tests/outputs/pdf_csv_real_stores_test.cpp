// The PDF and contacts CSV outputs on items of real stores, read with our own
// reader: the CP932 contact of an Outlook 97-2002 store, the six contacts of
// a Unicode store, a contact beside a distribution list, and mails as PDF.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "outputs/contacts_csv.h"
#include "outputs/output_test_support.h"
#include "outputs/pdf_output.h"
#include "store/ltp/heap_reader.h"
#include "store/messaging/message_reader.h"
#include "store/ndb/btree_index.h"
#include "store/ndb/disk/ids.h"
#include "store/ndb/node_reader.h"
#include "store/ndb/store_file.h"

namespace qm::outputs {
namespace {

using test::runCommand;
using test::shellQuote;
using test::TempDir;

// Every message of a store with the display name and class of its folder.
struct StoreItem {
  // Display name of the item's parent folder. It is empty when the parent is missing or
  // unreadable.
  std::string folder;
  // Stays None in the same cases, which tells the output the folder kind is unknown.
  store::ItemClassCode folderClass = store::ItemClassCode::None;
  store::ItemRecord record;
};
struct StoreItems {
  std::vector<StoreItem> items;
};

// Returns nothing when the file cannot be opened or its B-tree index fails to load.
std::optional<StoreItems> readStore(const std::filesystem::path& path) {
  std::error_code ec;
  auto file = store::StoreFile::open(path, ec);
  if (!file) return std::nullopt;
  const Bytes header = file->read(0, 12);
  // The version is the little-endian 16-bit value at offset 10. A header shorter than 12 bytes
  // gives 0.
  const std::uint16_t ver = header.size() == 12 ? loadLe16(header.data() + 10) : 0;
  // 36 selects Unicode4k, 23 up to 35 selects Unicode, and anything lower, including 0, selects
  // Ansi. For example, 23 gives Unicode.
  const auto kind = ver == 36   ? store::LayoutKind::Unicode4k
                    : ver >= 23 ? store::LayoutKind::Unicode
                                : store::LayoutKind::Ansi;
  auto index = store::loadBTreeIndex(*file, store::Layout::of(kind));
  if (!index) return std::nullopt;
  store::NodeReader nodes(*file, *index);
  // The map lives on the heap until the function returns, and heaps and reader, which are given
  // its address, do not outlive it.
  const auto names = std::make_unique<store::NamedPropertyMap>(store::readNamedPropertyMap(nodes));
  store::HeapReader heaps(nodes, names.get());
  store::MessageReader reader(heaps);
  StoreItems out;
  const auto& tree = index->nodeTree();
  for (const auto& node : tree.nodes) {
    // Only normal-message nodes that have the firstVersion flag are read. Folders and other node
    // types are skipped.
    if (store::disk::NodeId{node.nid}.type() != store::disk::NidType::NormalMessage || !node.firstVersion) continue;
    auto record = reader.read(node);
    // Records the reader cannot decode are dropped without failing the test here.
    if (!record) continue;
    StoreItem item;
    // The parent is looked up in the same node tree and read as a record, only for its name and
    // class.
    if (const auto* parent = tree.find(node.parentNid))
      if (auto f = reader.read(*parent)) {
        item.folder = f->displayName.value_or("");
        item.folderClass = f->classCode;
      }
    item.record = std::move(*record);
    out.items.push_back(std::move(item));
  }
  return out;
}

// Each record of a CSV file as a map of title to non-empty value.
std::vector<std::map<std::string, std::string>> readCsv(const std::filesystem::path& file) {
  // utf-8-sig strips a byte-order mark, and strict=True makes malformed quoting fail the script.
  // Each non-empty value is printed as hex(title)=hex(value), so tabs, newlines or '=' inside
  // values cannot break the line format.
  static const char* kScript = R"PY(
import sys, csv
rows = list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline=''), strict=True))
for r in rows[1:]:
    print('\t'.join(rows[0][i].encode().hex() + '=' + v.encode().hex() for i, v in enumerate(r) if v))
)PY";
  const auto result = runCommand(test::python() + " -c " + shellQuote(kScript) + " " + shellQuote(file.string()));
  EXPECT_EQ(result.status, 0) << result.output;
  // Turns each pair of hex digits back into a byte, e.g. "4d72" into "Mr". A trailing odd digit is
  // ignored.
  const auto unhex = [](const std::string& hex) {
    std::string s;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      s += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return s;
  };
  std::vector<std::map<std::string, std::string>> rows;
  std::size_t pos = 0;
  while (pos < result.output.size()) {
    auto end = result.output.find('\n', pos);
    if (end == std::string::npos) end = result.output.size();
    const std::string line = result.output.substr(pos, end - pos);
    // After the last line end + 1 passes the size, which ends the loop.
    pos = end + 1;
    std::map<std::string, std::string> row;
    std::size_t p = 0;
    while (p < line.size()) {
      auto tab = line.find('\t', p);
      if (tab == std::string::npos) tab = line.size();
      const std::string pair = line.substr(p, tab - p);
      const auto eq = pair.find('=');
      row[unhex(pair.substr(0, eq))] = unhex(pair.substr(eq + 1));
      p = tab + 1;
    }
    // The header row is never printed, so each map is one record. A record with only empty values
    // gives an empty line and an empty map.
    rows.push_back(row);
  }
  return rows;
}

// The contacts CSV of one store, one file per folder of the contacts.
std::vector<std::filesystem::path> saveContacts(const StoreItems& items, const std::filesystem::path& root) {
  // The output writes beneath the root, so the root is created before the output object.
  std::filesystem::create_directories(root);  // the run's output root exists before the save
  ContactsCsvOutput out(root);
  for (const auto& item : items.items) {
    // Every item reopens its folder before writing, and the output decides from the folder class
    // and record whether a row is written.
    out.openFolder({item.folder}, item.folderClass);
    out.writeItem(item.record);
  }
  out.close();
  return out.files();
}

TEST(ContactsCsvOnRealStores, Cp932ContactOfAnOutlook97Store) {
  QM_REQUIRE_FIXTURE(path, "pst-ansi/pst-extractor__contacts97-2002.pst");
  const auto items = readStore(path);
  ASSERT_TRUE(items);
  TempDir dir;
  const auto files = saveContacts(*items, dir.path());
  ASSERT_EQ(files.size(), 1u);
  const auto rows = readCsv(files[0]);
  ASSERT_EQ(rows.size(), 1u);
  const std::map<std::string, std::string> expected = {
      {"Title", "Mr."},
      {"First Name", "コム"},
      {"Middle Name", "ドット"},
      {"Last Name", "イグザンプル"},
      {"Suffix", "殿"},
      {"Company", "My work company"},
      {"Business City", "Osaka"},
      {"Business Country/Region", "日本"},
      // Stored as 1999-12-31 15:00 UTC: midnight of 2000-01-01 in Japan.
      {"Birthday", "01/01/2000"},
      {"E-Mail Address", "test@example.com"},
      {"Gender", "Unspecified"},
      {"Web Page", "https://example.com"}};
  // Only the listed columns are checked, and any others may also be present.
  for (const auto& [title, value] : expected) {
    const auto it = rows[0].find(title);
    ASSERT_NE(it, rows[0].end()) << title;
    EXPECT_EQ(it->second, value) << title;
  }
}

TEST(ContactsCsvOnRealStores, SixContactsOfAUnicodeStoreAndNoRecordForADistributionList) {
  QM_REQUIRE_FIXTURE(contactsPath, "pst-unicode/aspose-net__SampleContacts.pst");
  QM_REQUIRE_FIXTURE(listPath, "pst-unicode/java-libpst__dist-list.pst");
  TempDir dir;
  const auto contacts = readStore(contactsPath);
  ASSERT_TRUE(contacts);
  const auto files = saveContacts(*contacts, dir / "contacts");
  ASSERT_EQ(files.size(), 1u);
  // The file sits at root/<folder>/<folder>.csv, as the "Contacts" folder shows.
  EXPECT_EQ(files[0], dir / "contacts" / "Contacts" / "Contacts.csv");
  const auto rows = readCsv(files[0]);
  ASSERT_EQ(rows.size(), 6u);
  std::map<std::string, std::string> genderByName;
  for (const auto& row : rows) {
    // Every row has an e-mail address or a last name, and gender is compared only for rows with a
    // last name.
    ASSERT_TRUE(row.count("E-Mail Address") || row.count("Last Name"));
    if (row.count("Last Name")) genderByName[row.at("Last Name")] = row.at("Gender");
  }
  EXPECT_EQ(genderByName,
            (std::map<std::string, std::string>{{"Tolle", "Female"}, {"Wilcox", "Male"}, {"Buell", "Unspecified"}}));

  const auto list = readStore(listPath);
  ASSERT_TRUE(list);
  const auto listFiles = saveContacts(*list, dir / "list");
  ASSERT_EQ(listFiles.size(), 1u);
  const auto listRows = readCsv(listFiles[0]);
  ASSERT_EQ(listRows.size(), 1u);
  // The store holding a distribution list yields exactly one row, the contact's, so the list
  // itself adds none.
  EXPECT_EQ(listRows[0].at("E-Mail Address"), "contact1@rjohnson.id.au");
}

TEST(PdfOnRealStores, MailsKeepTheirHeaderLinesBodiesAndAttachmentNames) {
  // pdftotext must be installed, and its exit status 0 for -v shows it is.
  if (runCommand("pdftotext -v").status != 0) GTEST_SKIP() << "poppler-utils not installed";
  struct Case {
    const char* file;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"pst-ansi/pstsdk__sample2.pst",
       {"From: Terry Mahaffey", "Subject: Here is a sample message", "Attachment : leah_thumper.jpg",
        "With a sample attachment."}},
      {"pst-unicode/libyal-testdata__outlook.pst",
       {"From: Outlook 2003 Team <olteam@microsoft.com>", "Subject: Welcome to Microsoft Office Outlook 2003",
        "Thank you for using Microsoft® Office Outlook® 2003!"}},
      {"pst-unicode/pst-extractor__alpha-beta-gamma-delta.pst",
       {"Subject: Alpha", "Attachment : alpha.png", "This is message alpha."}},
  };
  const PdfRenderer renderer({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    QM_REQUIRE_FIXTURE(path, c.file);
    const auto items = readStore(path);
    ASSERT_TRUE(items);
    TempDir dir;
    int pdfs = 0;
    // Only mail items are rendered. Each asks for "mail.pdf" in the same folder, and saveMailPdf
    // returns the path it actually created, so later mails get numbered names.
    for (const auto& [folder, folderClass, record] : items->items) {
      if (record.classCode != store::ItemClassCode::Mail) continue;
      const auto pdf = saveMailPdf(record, OutputDir::open(dir.path()), "mail.pdf", renderer);
      const auto text = runCommand("pdftotext -enc UTF-8 " + shellQuote(pdf.string()) + " -");
      ASSERT_EQ(text.status, 0) << text.output;
      for (const auto& e : c.expected) EXPECT_NE(text.output.find(e), std::string::npos) << e << "\n" << text.output;
      ++pdfs;
    }
    // Each store must contribute at least one mail.
    EXPECT_GE(pdfs, 1);
  }
}

}  // namespace
}  // namespace qm::outputs
