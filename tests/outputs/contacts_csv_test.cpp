// Contacts CSV: the header byte for byte, records read back with Python's csv
// module, field mappings (dates, gender, priority, multi-valued texts), the
// folder and file layout, and failures that leave whole records.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "outputs/contacts_csv.h"
#include "outputs/output_file.h"
#include "outputs/output_test_support.h"
#include "rtf/lzfu.h"

namespace qm::outputs {
namespace {

using test::runCommand;
using test::shellQuote;
using test::TempDir;
using Rows = std::vector<std::vector<std::string>>;

// Column numbers (from 1) of the fields the tests look at.
constexpr std::size_t kFirstName = 2, kLastName = 4, kCompany = 6, kMobile = 35, kAnniversary = 43, kBirthday = 46,
                      kChildren = 48, kDirectoryServer = 50, kEmail = 51, kGender = 60, kNotes = 69, kPriority = 73,
                      kUser1 = 77, kWebPage = 81;

// The UTF-8 byte order mark, then 81 quoted titles separated by commas, with no line end. A folder
// file with no contacts holds exactly this.
const std::string kExpectedHeader =
    "\xEF\xBB\xBF"
    R"("Title","First Name","Middle Name","Last Name","Suffix","Company","Department","Job Title",)"
    R"("Business Street","Business City","Business State","Business Postal Code","Business Country/Region",)"
    R"("Home Street","Home City","Home State","Home Postal Code","Home Country/Region","Other Street",)"
    R"("Other City","Other State","Other Postal Code","Other Country/Region","Assistant's Phone",)"
    R"("Business Fax","Business Phone","Business Phone 2","Callback","Car Phone","Company Main Phone",)"
    R"("Home Fax","Home Phone","Home Phone 2","ISDN","Mobile Phone","Other Fax","Other Phone","Pager",)"
    R"("Primary Phone","Radio Phone","TTY/TDD Phone","Telex","Anniversary","Assistant's Name",)"
    R"("Billing Information","Birthday","Business Address PO Box","Children","Company Yomi",)"
    R"("Directory Server","E-Mail Address","E-Mail Type","E-mail Display Name","E-Mail 2 Address",)"
    R"("E-Mail 2 Type","E-mail 2 Display Name","E-Mail 3 Address","E-Mail 3 Type","E-Mail 3 Display Name",)"
    R"("Gender","Government ID Number","Hobby","Home Address PO Box","Internet Free Busy","Language",)"
    R"("Location","Manager's Name","Mileage","Notes","Office Location","Organizational ID Number",)"
    R"("Other Address PO Box","Priority","Profession","Referred By","Spouse","User 1","User 2","User 3",)"
    R"("User 4","Web Page")";

// Every record of a CSV file as Python's csv module reads it (the BOM taken
// off by the utf-8-sig codec), fields hex-encoded on the way.
Rows readWithPython(const std::filesystem::path& file) {
  // Prints one line per record: "R", then a tab and the hex of each field's UTF-8 bytes. The hex
  // keeps commas, quotes, tabs and line ends inside fields from breaking the line split below.
  // strict=True makes malformed quoting an error.
  static const char* kScript = R"PY(
import sys, csv
with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:
    for row in csv.reader(f, strict=True):
        print('\t'.join(['R'] + [v.encode('utf-8').hex() for v in row]))
)PY";
  const auto result = runCommand(test::python() + " -c " + shellQuote(kScript) + " " + shellQuote(file.string()));
  // An EXPECT rather than an ASSERT, so the rows are still parsed and returned when Python fails.
  EXPECT_EQ(result.status, 0) << result.output;
  Rows rows;
  std::size_t pos = 0;
  while (pos < result.output.size()) {
    auto end = result.output.find('\n', pos);
    if (end == std::string::npos) end = result.output.size();
    const std::string line = result.output.substr(pos, end - pos);
    pos = end + 1;
    // Lines that do not start with R carry no record and are skipped.
    if (!line.starts_with("R")) continue;
    std::vector<std::string> fields;
    std::size_t p = 1;
    // Each field starts at a tab and runs to the next tab or the end. For "R\t41\t" the first
    // field has hex "41", giving "A", and the second is empty, giving "".
    while (p < line.size() && line[p] == '\t') {
      const auto next = line.find('\t', p + 1);
      const std::string hex = line.substr(p + 1, (next == std::string::npos ? line.size() : next) - p - 1);
      std::string value;
      // Two hex digits per byte; the bytes rebuild the UTF-8 text.
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        value += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
      fields.push_back(value);
      p = next == std::string::npos ? line.size() : next;
    }
    rows.push_back(fields);
  }
  return rows;
}

// A contact record with no envelope; a null name leaves that field unset.
store::ItemRecord contact(const char* given, const char* surname) {
  store::ItemRecord r;
  r.classCode = store::ItemClassCode::Contact;
  auto& c = r.contact.emplace();
  if (given) c.givenName = given;
  if (surname) c.surname = surname;
  return r;
}

qm::FileTime ft(std::uint64_t ticks) { return qm::FileTime{ticks}; }

TEST(ContactsCsv, HeaderIsByteForByteTheExportLayout) {
  EXPECT_EQ(contactCsvHeader(), kExpectedHeader);
  EXPECT_EQ(contactCsvTitles().front(), "Title");
  EXPECT_EQ(contactCsvTitles().back(), "Web Page");
}

TEST(ContactsCsv, DatesAreTheStoredCalendarDateOfAnyYear) {
  struct Case {
    std::uint64_t ticks;
    const char* expected;
  };
  // The second case lies 72,000,000,000 ticks (7,200 s, two hours) before the first, and the third
  // lies 396,000,000,000 ticks (11 hours) after it. All three must give the same date.
  const Case cases[] = {
      {121337568000000000ull, "07/04/1985"},   // 1985-07-04 00:00 UTC
      {121337496000000000ull, "07/04/1985"},   // 22:00 UTC the day before: midnight at UTC+2
      {121337964000000000ull, "07/04/1985"},   // 11:00 UTC: midnight at UTC-11
      {110183328000000000ull, "02/28/1950"},   // before 1970
      {133536384000000000ull, "02/29/2024"},   // leap day
      {0, "01/01/1601"},                       // the first FILETIME day
      {2650466880000000000ull, "12/31/9999"},  // far future
      {915151392000000000ull, ""},             // 4501-01-01: Outlook's "no date"
  };
  for (const auto& c : cases) EXPECT_EQ(formatContactDate(ft(c.ticks)), c.expected) << c.ticks;
}

TEST(ContactsCsv, StoredMultiValuedTexts) {
  const std::vector<std::string> hosts = {"ldap.example.com", "dir2.example.org"};
  // The same list must read back unchanged when encoded with true and code page 0, and with false
  // and code page 1252.
  EXPECT_EQ(storedMultiValuedTexts(qm::encodeMultiValuedText(hosts, true, 0), 0), hosts);
  EXPECT_EQ(storedMultiValuedTexts(qm::encodeMultiValuedText(hosts, false, 1252), 1252), hosts);
  // Even-sized 8-bit entries are not taken for UTF-16.
  const std::vector<std::string> even = {"ab", "cdef"};
  EXPECT_EQ(storedMultiValuedTexts(qm::encodeMultiValuedText(even, false, 1252), 1252), even);
  // Bytes that are no multi-valued value: one text up to the first zero byte.
  const std::string plain("server\0junk", 11);
  EXPECT_EQ(storedMultiValuedTexts(Bytes(plain.begin(), plain.end()), 0), std::vector<std::string>{"server"});
  EXPECT_TRUE(storedMultiValuedTexts(Bytes{}, 0).empty());
}

TEST(ContactsCsv, RowsReadBackWithPythonCsv) {
  std::vector<store::ItemRecord> records;
  // No envelope, so this record has no notes and no priority.
  records.push_back(contact("Ann", "Lee"));  // only two names, no envelope

  auto full = contact("José", "García");
  auto& c = *full.contact;
  // A comma and double quotes inside one field, which must survive strict CSV parsing.
  c.companyName = R"(Smith, "Jones" & Co)";
  c.mobileTelephoneNumber = "+44 20 7946 0958";
  // A leading "=" is written as it is.
  c.userField1 = "=SUM(A1:A2)";
  c.emailAddress = "jose@example.com";
  c.businessHomePage = "https://example.com/a,b";
  c.childrensNames = {"Tom", "Ana María"};
  c.namedProp8056 = qm::encodeMultiValuedText({"ldap.example.com", "dir.example.org"}, true, 0);
  c.birthday = ft(110183328000000000ull);            // 1950-02-28
  // Taken as the stored calendar date, so the output is 07/04/1985, not the UTC day before.
  c.weddingAnniversary = ft(121337496000000000ull);  // 1985-07-04 written at UTC+2
  c.gender = 2;
  auto& env = full.envelope.emplace();
  env.body = "First line\r\nSecond \"quoted\" line";
  env.importance = 2;
  records.push_back(std::move(full));

  auto japanese = contact("太郎", "山田");
  japanese.contact->gender = 1;
  japanese.envelope.emplace().importance = 0;
  japanese.envelope->rtfCompressed = rtf::compressRtf("{\\rtf1\\ansi Notes kept\\par as RTF}");
  records.push_back(std::move(japanese));

  TempDir dir;
  ContactsCsvOutput out(dir.path());
  out.openFolder({"Contacts"}, store::ItemClassCode::Contact);
  // writeItem returns true for each contact written, and close ends the single file.
  for (const auto& r : records) EXPECT_TRUE(out.writeItem(r));
  out.close();
  ASSERT_EQ(out.files().size(), 1u);
  // Counts records, not the header line.
  EXPECT_EQ(out.rowCount(), 3u);

  const auto rows = readWithPython(out.files()[0]);
  ASSERT_EQ(rows.size(), 4u);
  std::vector<std::string> titles(contactCsvTitles().begin(), contactCsvTitles().end());
  EXPECT_EQ(rows[0], titles);
  // Every record, the header included, has the full column count.
  for (const auto& row : rows) EXPECT_EQ(row.size(), kContactCsvColumnCount);

  const auto field = [&](std::size_t row, std::size_t column) { return rows[row][column - 1]; };
  // Ann Lee: her two names and "Unspecified" gender, nothing else.
  for (std::size_t col = 1; col <= kContactCsvColumnCount; ++col) {
    const std::string expected = col == kFirstName  ? "Ann"
                                 : col == kLastName ? "Lee"
                                 : col == kGender   ? "Unspecified"
                                                    : "";
    EXPECT_EQ(field(1, col), expected) << "column " << col;
  }
  EXPECT_EQ(field(2, kFirstName), "José");
  EXPECT_EQ(field(2, kLastName), "García");
  EXPECT_EQ(field(2, kCompany), R"(Smith, "Jones" & Co)");
  EXPECT_EQ(field(2, kMobile), "+44 20 7946 0958");
  EXPECT_EQ(field(2, kUser1), "=SUM(A1:A2)");
  EXPECT_EQ(field(2, kEmail), "jose@example.com");
  EXPECT_EQ(field(2, kWebPage), "https://example.com/a,b");
  EXPECT_EQ(field(2, kChildren), "Tom; Ana María");
  EXPECT_EQ(field(2, kDirectoryServer), "ldap.example.com; dir.example.org");
  EXPECT_EQ(field(2, kBirthday), "02/28/1950");
  EXPECT_EQ(field(2, kAnniversary), "07/04/1985");
  EXPECT_EQ(field(2, kGender), "Male");
  // The plain body goes into Notes with its CR LF and quotes kept.
  EXPECT_EQ(field(2, kNotes), "First line\r\nSecond \"quoted\" line");
  EXPECT_EQ(field(2, kPriority), "High");
  EXPECT_EQ(field(3, kFirstName), "太郎");
  EXPECT_EQ(field(3, kLastName), "山田");
  EXPECT_EQ(field(3, kGender), "Female");
  EXPECT_EQ(field(3, kPriority), "Low");
  // Notes taken from RTF alone: each \par becomes CR LF here.
  EXPECT_EQ(field(3, kNotes), "Notes kept\r\nas RTF");

  // The bytes: quotes doubled, every record after CR LF, no line end at the end.
  const std::string bytes = test::readText(out.files()[0]);
  // Ann Lee's record follows the header after CR LF, with every field quoted and empty ones
  // written as "".
  EXPECT_TRUE(bytes.starts_with(kExpectedHeader + "\r\n\"\",\"Ann\",\"\",\"Lee\","));
  EXPECT_NE(bytes.find(R"("Smith, ""Jones"" & Co")"), std::string::npos);
  // The last record's final field, Web Page, is empty, so the file ends with its two quotes.
  EXPECT_TRUE(bytes.ends_with("\"\"")) << "last field of the last record, no line end after it";
}

TEST(ContactsCsv, GenderAndPriorityMappings) {
  struct Case {
    std::optional<std::int16_t> gender;
    std::optional<std::int32_t> importance;
    bool envelope;
    const char* genderText;
    const char* priorityText;
  };
  // Gender 0, 1 and 2 map to Unspecified, Female and Male, and a missing gender also maps to
  // Unspecified. Importance 0, 1 and 2 map to Low, Normal and High. Out-of-range values on either
  // side, a missing importance and a missing envelope all give empty fields.
  const Case cases[] = {
      {0, 0, true, "Unspecified", "Low"},
      {1, 1, true, "Female", "Normal"},
      {2, 2, true, "Male", "High"},
      {7, 5, true, "", ""},
      {std::nullopt, std::nullopt, true, "Unspecified", ""},
      {-1, -1, true, "", ""},
      {2, std::nullopt, false, "Male", ""},
  };
  for (const auto& c : cases) {
    auto r = contact("a", "b");
    r.contact->gender = c.gender;
    if (c.envelope) r.envelope.emplace().importance = c.importance;
    const auto row = contactCsvRow(r);
    ASSERT_TRUE(row);
    // Split the quoted fields (no quotes or commas inside here).
    std::vector<std::string> fields;
    // Fields look like "a","b". Each starts at an opening quote and ends at the next quote, and
    // close + 2 skips the closing quote and the comma onto the next opening quote. After the last
    // field, p passes the end.
    for (std::size_t p = 0; p < row->size();) {
      const auto close = row->find('"', p + 1);
      fields.push_back(row->substr(p + 1, close - p - 1));
      p = close + 2;
    }
    ASSERT_EQ(fields.size(), kContactCsvColumnCount);
    EXPECT_EQ(fields[kGender - 1], c.genderText);
    EXPECT_EQ(fields[kPriority - 1], c.priorityText);
  }
}

TEST(ContactsCsv, OneFilePerFolderInADirectoryPerLevel) {
  TempDir dir;
  const auto root = dir.path();
  // A file that was there before keeps its bytes; the folder's file takes the next name.
  std::filesystem::create_directories(root / "Top" / "Contacts");
  // Takes the name the Contacts folder's file would otherwise get.
  test::writeFile(root / "Top" / "Contacts" / "Contacts.csv", std::string("older file"));

  ContactsCsvOutput out(root);
  // A mail folder gets no file until a contact arrives.
  out.openFolder({"Top"}, store::ItemClassCode::Mail);
  EXPECT_TRUE(out.files().empty()) << "a folder of another class gets a file only with a contact";
  out.openFolder({"Top", "Contacts"}, store::ItemClassCode::Contact);
  EXPECT_TRUE(out.writeItem(contact("A", "One")));
  // A contact folder gets its file on opening, so Family's file holds only the header.
  out.openFolder({"Top", "Contacts", "Family"}, store::ItemClassCode::Contact);  // stays without contacts
  out.openFolder({"Top", "Inbox"}, store::ItemClassCode::Mail);
  store::ItemRecord list;  // a distribution list gets no record
  list.classCode = store::ItemClassCode::DistList;
  list.contact.emplace().givenName = "List";
  // writeItem returns false for the list, as it does for the mail below.
  EXPECT_FALSE(out.writeItem(list));
  store::ItemRecord mail;
  mail.classCode = store::ItemClassCode::Mail;
  EXPECT_FALSE(out.writeItem(mail));
  // This contact gives Inbox a file, although the folder is of mail class.
  EXPECT_TRUE(out.writeItem(contact("In", "Inbox")));                  // a contact kept among mails
  // The file name stays Contacts0.csv, so both of this folder's records end up in one file.
  out.openFolder({"Top", "Contacts"}, store::ItemClassCode::Contact);  // a later visit appends
  EXPECT_TRUE(out.writeItem(contact("B", "Two")));
  // ".." becomes "_" and the slash in "a/b" becomes "_", both for the directory and for the file
  // name.
  out.openFolder({"..", "a/b"}, store::ItemClassCode::Contact);  // hostile names stay under the root
  EXPECT_TRUE(out.writeItem(contact("C", "Three")));
  out.close();

  const std::vector<std::filesystem::path> expected = {
      root / "Top" / "Contacts" / "Contacts0.csv", root / "Top" / "Contacts" / "Family" / "Family.csv",
      root / "Top" / "Inbox" / "Inbox.csv", root / "_" / "a_b" / "a_b.csv"};
  // Files are listed in the order they were created: Contacts0, then Family on opening, then Inbox
  // at its first contact, then a_b.
  EXPECT_EQ(out.files(), expected);
  // The rows are One, Inbox, Two and Three; the list, the mail and the empty folders add none.
  EXPECT_EQ(out.rowCount(), 4u);
  EXPECT_EQ(test::readText(root / "Top" / "Contacts" / "Contacts.csv"), "older file");
  EXPECT_EQ(test::readText(expected[1]), kExpectedHeader);
  const auto contacts = readWithPython(expected[0]);
  ASSERT_EQ(contacts.size(), 3u);
  EXPECT_EQ(contacts[1][kLastName - 1], "One");
  EXPECT_EQ(contacts[2][kLastName - 1], "Two");
  const auto inbox = readWithPython(expected[2]);
  ASSERT_EQ(inbox.size(), 2u);
  EXPECT_EQ(inbox[1][kLastName - 1], "Inbox");
  // No file or directory lies outside root.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    EXPECT_TRUE(e.path().string().starts_with(root.string())) << e.path();
}

TEST(ContactsCsv, AFailedWriteIsReportedAndLeavesWholeRecords) {
  TempDir dir;
  ContactsCsvOutput out(dir.path());
  // Writing before any openFolder has no file to write to, so it throws.
  EXPECT_THROW(out.writeItem(contact("No", "Folder")), OutputFileError);
  out.openFolder({"Contacts"}, store::ItemClassCode::Contact);
  EXPECT_TRUE(out.writeItem(contact("Kept", "Row")));
  auto big = contact("Too", "Big");
  // 64 KiB of notes, four times the 16 KiB file size limit set below.
  big.envelope.emplace().body = std::string(64 * 1024, 'n');

  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write fails with EFBIG instead, reported as file_too_large.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = old;
  // Only the soft limit drops, so setting it back to the old value later is allowed.
  limited.rlim_cur = 16 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  bool failed = false;
  try {
    out.writeItem(big);
  } catch (const OutputFileError& e) {
    failed = true;
    EXPECT_EQ(e.code(), std::errc::file_too_large);
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(failed);
  // The limit and the handler are back to their old values, and this write must succeed after the
  // failure.
  EXPECT_TRUE(out.writeItem(contact("After", "Failure")));
  out.close();
  // The failed record is not counted. The file holds the header and the two whole records, with no
  // part of the failed one.
  EXPECT_EQ(out.rowCount(), 2u);
  const auto rows = readWithPython(out.files()[0]);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][kFirstName - 1], "Kept");
  EXPECT_EQ(rows[2][kFirstName - 1], "After");
}

}  // namespace
}  // namespace qm::outputs
