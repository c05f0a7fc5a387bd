/*
 * Writes contacts as CSV in the column layout of Outlook's contact export, one file per source
 * folder. kColumns drives both the header and each row. A column either reads an optional text or
 * time member through a pointer to member, or fieldValue computes it from lists, body text or
 * coded numbers. ContactsCsvOutput creates each folder's file on first use with a BOM and a
 * header, then keeps one descriptor open for appending. It writes each row after a CR LF and cuts
 * back a partly written row on failure. openFolder must come before writeItem.
 */
#include "outputs/contacts_csv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "base/text.h"
#include "outputs/body_text.h"
#include "outputs/output_file.h"
#include "outputs/output_naming.h"

namespace qm::outputs {

namespace {

using store::ContactInfo;

enum class Kind { Text, Date, Children, DirectoryServer, Notes, Gender, Priority };

// A Text column sets only text and a Date column only time. The other kinds leave both null, and
// fieldValue fills them from other record data.
struct Column {
  std::string_view title;
  Kind kind;
  store::OptText ContactInfo::*text = nullptr;
  store::OptTime ContactInfo::*time = nullptr;
};

constexpr Column text(std::string_view title, store::OptText ContactInfo::*field) {
  return {title, Kind::Text, field, nullptr};
}
constexpr Column date(std::string_view title, store::OptTime ContactInfo::*field) {
  return {title, Kind::Date, nullptr, field};
}
constexpr Column special(std::string_view title, Kind kind) { return {title, kind, nullptr, nullptr}; }

// The columns of Outlook's contact export, in its order ("Other Fax" is the
// primary fax number, as Outlook maps it).
constexpr std::array<Column, kContactCsvColumnCount> kColumns = {{
    text("Title", &ContactInfo::displayNamePrefix),
    text("First Name", &ContactInfo::givenName),
    text("Middle Name", &ContactInfo::middleName),
    text("Last Name", &ContactInfo::surname),
    text("Suffix", &ContactInfo::generation),
    text("Company", &ContactInfo::companyName),
    text("Department", &ContactInfo::departmentName),
    text("Job Title", &ContactInfo::title),
    text("Business Street", &ContactInfo::streetAddress),
    text("Business City", &ContactInfo::businessCity),
    text("Business State", &ContactInfo::stateOrProvince),
    text("Business Postal Code", &ContactInfo::postalCode),
    text("Business Country/Region", &ContactInfo::businessCountry),
    text("Home Street", &ContactInfo::homeAddressStreet),
    text("Home City", &ContactInfo::homeAddressCity),
    text("Home State", &ContactInfo::homeAddressStateOrProvince),
    text("Home Postal Code", &ContactInfo::homeAddressPostalCode),
    text("Home Country/Region", &ContactInfo::homeAddressCountry),
    text("Other Street", &ContactInfo::otherAddressStreet),
    text("Other City", &ContactInfo::otherAddressCity),
    text("Other State", &ContactInfo::otherAddressStateOrProvince),
    text("Other Postal Code", &ContactInfo::otherAddressPostalCode),
    text("Other Country/Region", &ContactInfo::otherAddressCountry),
    text("Assistant's Phone", &ContactInfo::assistantTelephoneNumber),
    text("Business Fax", &ContactInfo::businessFaxNumber),
    text("Business Phone", &ContactInfo::businessTelephoneNumber),
    text("Business Phone 2", &ContactInfo::business2TelephoneNumber),
    text("Callback", &ContactInfo::callbackTelephoneNumber),
    text("Car Phone", &ContactInfo::carTelephoneNumber),
    text("Company Main Phone", &ContactInfo::companyMainTelephoneNumber),
    text("Home Fax", &ContactInfo::homeFaxNumber),
    text("Home Phone", &ContactInfo::homeTelephoneNumber),
    text("Home Phone 2", &ContactInfo::home2TelephoneNumber),
    text("ISDN", &ContactInfo::isdnNumber),
    text("Mobile Phone", &ContactInfo::mobileTelephoneNumber),
    text("Other Fax", &ContactInfo::primaryFaxNumber),
    text("Other Phone", &ContactInfo::otherTelephoneNumber),
    text("Pager", &ContactInfo::pagerTelephoneNumber),
    text("Primary Phone", &ContactInfo::primaryTelephoneNumber),
    text("Radio Phone", &ContactInfo::radioTelephoneNumber),
    text("TTY/TDD Phone", &ContactInfo::ttyTddPhoneNumber),
    text("Telex", &ContactInfo::telexNumber),
    date("Anniversary", &ContactInfo::weddingAnniversary),
    text("Assistant's Name", &ContactInfo::assistant),
    text("Billing Information", &ContactInfo::billing),
    date("Birthday", &ContactInfo::birthday),
    text("Business Address PO Box", &ContactInfo::postOfficeBox),
    special("Children", Kind::Children),
    text("Company Yomi", &ContactInfo::namedProp80A1),
    special("Directory Server", Kind::DirectoryServer),
    text("E-Mail Address", &ContactInfo::emailAddress),
    text("E-Mail Type", &ContactInfo::email1AddressType),
    text("E-mail Display Name", &ContactInfo::email1DisplayName),
    text("E-Mail 2 Address", &ContactInfo::email2EmailAddress),
    text("E-Mail 2 Type", &ContactInfo::email2AddressType),
    text("E-mail 2 Display Name", &ContactInfo::email2DisplayName),
    text("E-Mail 3 Address", &ContactInfo::email3EmailAddress),
    text("E-Mail 3 Type", &ContactInfo::email3AddressType),
    text("E-Mail 3 Display Name", &ContactInfo::email3DisplayName),
    special("Gender", Kind::Gender),
    text("Government ID Number", &ContactInfo::governmentIdNumber),
    text("Hobby", &ContactInfo::hobbies),
    text("Home Address PO Box", &ContactInfo::homeAddressPostOfficeBox),
    text("Internet Free Busy", &ContactInfo::freeBusyLocation),
    text("Language", &ContactInfo::language),
    text("Location", &ContactInfo::location),
    text("Manager's Name", &ContactInfo::managerName),
    text("Mileage", &ContactInfo::mileage),
    special("Notes", Kind::Notes),
    text("Office Location", &ContactInfo::officeLocation),
    text("Organizational ID Number", &ContactInfo::organizationalIdNumber),
    text("Other Address PO Box", &ContactInfo::otherAddressPostOfficeBox),
    special("Priority", Kind::Priority),
    text("Profession", &ContactInfo::profession),
    text("Referred By", &ContactInfo::referredByName),
    text("Spouse", &ContactInfo::spouseName),
    text("User 1", &ContactInfo::userField1),
    text("User 2", &ContactInfo::userField2),
    text("User 3", &ContactInfo::userField3),
    text("User 4", &ContactInfo::userField4),
    text("Web Page", &ContactInfo::businessHomePage),
}};

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// A FILETIME counts 100-nanosecond ticks, so a day is 86400 seconds times ten million ticks.
constexpr std::uint64_t kTicksPerDay = 864000000000ull;
// Days from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kDaysFrom1601To1970 = 134774;

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The proleptic Gregorian date of a day count from 1970-01-01 (H. Hinnant's
// days-to-civil algorithm).
CivilDate civilFromDays(std::int64_t days) {
  days += 719468;
  // For negative day counts, the era is rounded toward minus infinity rather than toward zero.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<std::uint64_t>(days - era * 146097);
  const std::uint64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::uint64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::uint64_t mp = (5 * dayOfYear + 2) / 153;
  const auto day = static_cast<unsigned>(dayOfYear - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // Eras begin in March, so January and February belong to the next civil year.
  const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

std::string genderText(const std::optional<std::int16_t>& gender) {
  // [MS-OXOCNTC] PidTagGender: 0 unspecified, 1 female, 2 male.  An absent
  // value is unspecified.
  switch (gender ? static_cast<std::uint16_t>(*gender) : 0) {
    case 0:
      return "Unspecified";
    case 1:
      return "Female";
    case 2:
      return "Male";
    default:
      return {};
  }
}

std::string priorityText(const store::ItemRecord& record) {
  // [MS-OXCMSG] PidTagImportance: 0 low, 1 normal, 2 high.
  if (!record.envelope || !record.envelope->importance) return {};
  switch (*record.envelope->importance) {
    case 0:
      return "Low";
    case 1:
      return "Normal";
    case 2:
      return "High";
    default:
      return {};
  }
}

// Empty entries are skipped, so {"Ann", "", "Bo"} gives "Ann; Bo".
std::string joinTexts(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) {
    if (t.empty()) continue;
    if (!out.empty()) out += "; ";
    out += t;
  }
  return out;
}

std::string fieldValue(const Column& column, const store::ItemRecord& record) {
  // The contact must be present; contactCsvRow checks this before any column is read.
  const ContactInfo& contact = *record.contact;
  switch (column.kind) {
    case Kind::Text: {
      const auto& value = contact.*column.text;
      return value ? *value : std::string{};
    }
    case Kind::Date: {
      const auto& value = contact.*column.time;
      return value ? formatContactDate(*value) : std::string{};
    }
    case Kind::Children:
      return joinTexts(contact.childrensNames);
    case Kind::DirectoryServer:
      // The stored bytes are decoded here with the record's text code page, and the entries are
      // joined with "; ".
      return contact.namedProp8056 ? joinTexts(storedMultiValuedTexts(*contact.namedProp8056, record.textCodePage))
                                   : std::string{};
    case Kind::Notes: {
      if (!record.envelope) return {};
      // A plain body is returned untouched and keeps its stored line ends.
      if (record.envelope->body && !record.envelope->body->empty()) return *record.envelope->body;
      // Notes kept only as HTML or RTF: their text, with CR LF line ends
      // like a plain body's.
      std::string notes;
      // mailBodyText gives LF line ends, and each becomes CR LF. An item with no body gets an
      // empty field.
      for (char ch : mailBodyText(record)) {
        if (ch == '\n') notes += '\r';
        notes += ch;
      }
      return notes;
    }
    case Kind::Gender:
      return genderText(contact.gender);
    case Kind::Priority:
      return priorityText(record);
  }
  return {};
}

// Must be called right after the failing call, before anything else can change errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

// Whether every entry reads as UTF-16LE text: even sizes, no unpaired
// surrogate, and the zero high bytes of Latin text in at least half of its
// units.  Directory servers are host names, so 8-bit entries of an even size
// do not pass the last test.
bool looksLikeUtf16(const std::vector<ByteView>& entries) {
  std::size_t units = 0;
  std::size_t zeroHigh = 0;
  for (const ByteView e : entries) {
    // An odd-sized entry cannot be UTF-16, so then the whole list is read as 8-bit text.
    if (e.size() % 2 != 0) return false;
    for (std::size_t i = 0; i + 1 < e.size(); i += 2) {
      // Little-endian: the low byte comes first.
      const unsigned unit = e[i] | (unsigned{e[i + 1]} << 8);
      const bool high = unit >= 0xD800 && unit <= 0xDBFF;
      const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
      if (low) return false;
      if (high) {
        // A high surrogate needs a low surrogate right after it; one in the last unit fails.
        if (i + 3 >= e.size()) return false;
        const unsigned next = e[i + 2] | (unsigned{e[i + 3]} << 8);
        if (next < 0xDC00 || next > 0xDFFF) return false;
        // The pair counts as one unit, and the zero-high test then reads the low surrogate's high
        // byte, which is never zero.
        i += 2;
      }
      ++units;
      if (e[i + 1] == 0) ++zeroHigh;
    }
  }
  // With no units at all, the list counts as UTF-16. "a\0b\0" has two units, both with a zero high
  // byte, and passes. "ab" is the single unit 0x6261 with no zero byte and fails.
  return units == 0 || zeroHigh * 2 >= units;
}

}  // namespace

const std::array<std::string_view, kContactCsvColumnCount>& contactCsvTitles() {
  // Built once, on the first call, from the column table, so the titles follow the columns' order.
  static const auto titles = [] {
    std::array<std::string_view, kContactCsvColumnCount> out{};
    for (std::size_t i = 0; i < kColumns.size(); ++i) out[i] = kColumns[i].title;
    return out;
  }();
  return titles;
}

std::string contactCsvHeader() {
  // The BOM starts the file. The header ends with no line break, because each row brings its own
  // leading CR LF.
  std::string out(kUtf8Bom);
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    if (i) out += ',';
    out += csvField(kColumns[i].title);
  }
  return out;
}

std::string csvField(std::string_view value) {
  // Every field is quoted, even an empty one, and inner quotes are doubled: say "x" becomes "say
  // ""x""". Line breaks stay inside the quotes as they are.
  const std::string clean = sanitizeUtf8(value);
  std::string out;
  out.reserve(clean.size() + 2);
  out += '"';
  for (char c : clean) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string formatContactDate(FileTime time) {
  // An unusable time gives an empty field.
  if (!isUsableFileTime(time)) return {};
  // Rounds to the nearest whole day: a time of 12:00 or later gives the next date. For example,
  // 13:00 on 1970-01-01 is 134775 days and prints as 01/02/1970.
  const std::uint64_t wholeDays = time.ticks / kTicksPerDay + (time.ticks % kTicksPerDay >= kTicksPerDay / 2 ? 1 : 0);
  const auto days = static_cast<std::int64_t>(wholeDays);
  const CivilDate d = civilFromDays(days - kDaysFrom1601To1970);
  // This one date is written as an empty field.
  if (d.year == 4501 && d.month == 1 && d.day == 1) return {};
  char text[32];
  // Month, day and year, zero-padded: 03/07/1985.
  std::snprintf(text, sizeof text, "%02u/%02u/%04lld", d.month, d.day, static_cast<long long>(d.year));
  return text;
}

std::vector<std::string> storedMultiValuedTexts(ByteView stored, std::uint32_t codePage) {
  // A code page of 0 falls back to the default legacy code page.
  if (codePage == 0) codePage = kDefaultLegacyCodePage;
  std::vector<std::string> out;
  const auto entries = splitMultiValued(stored);
  if (entries.empty()) {
    // Not the multi-valued layout: one text up to its first zero byte.
    if (!stored.empty()) out.push_back(decodeCodePage(stored, codePage).value_or(std::string{}));
    return out;
  }
  // One encoding choice is made for all the entries together, not one per entry.
  const bool unicode = looksLikeUtf16(entries);
  for (const ByteView e : entries)
    out.push_back(unicode ? utf16leToUtf8(e) : decodeCodePage(e, codePage).value_or(std::string{}));
  return out;
}

bool isCsvContact(const store::ItemRecord& record) {
  return record.classCode == store::ItemClassCode::Contact && record.contact.has_value();
}

std::optional<std::string> contactCsvRow(const store::ItemRecord& record) {
  if (!record.contact) return std::nullopt;
  std::string row;
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    if (i) row += ',';
    row += csvField(fieldValue(kColumns[i], record));
  }
  return row;
}

// ---- Files ------------------------------------------------------------------------

ContactsCsvOutput::ContactsCsvOutput(OutputDir root) : m_root(std::move(root)) {}

const ContactsCsvOutput::CsvFile& ContactsCsvOutput::fileOf(const FolderKey& folder) {
  const std::vector<std::string>& folderPath = folder.names;
  // Files are keyed by folder.keys, not by display names, so folders with equal names but
  // different keys get separate files.
  if (auto it = m_fileByFolder.find(folder.keys); it != m_fileByFolder.end()) return it->second;
  const auto dir = createOutputDirectories(m_root, folderPath);
  NameRules rules;
  // Four bytes are kept free for the ".csv" added after sanitizing.
  rules.maxBytes = kMaxNameBytes - 4;
  const std::string name = sanitizeFileName(folderPath.back(), rules) + ".csv";
  OutputFile file = createUniqueFile(dir, counterBeforeExtension(name, ".csv"));
  const std::string header = contactCsvHeader();
  file.append(ByteView(reinterpret_cast<const std::uint8_t*>(header.data()), header.size()));
  // The header is committed at once, so the file exists with its header even if no row follows.
  file.commit();
  m_files.push_back(file.path());
  // The entry keeps the directory handle and the file name for openForAppend.
  return m_fileByFolder.emplace(folder.keys, CsvFile{file.folder(), file.name(), file.path()}).first->second;
}

void ContactsCsvOutput::openForAppend(const CsvFile& file) {
  // Rows of the same folder reuse the open descriptor. A change of folder closes the old one
  // first, so at most one file is open.
  if (m_fd && m_openPath == file.path) return;
  close();
  // The file was created by this object; appends never truncate it.
  m_fd = file.dir.openFile(file.name, O_WRONLY | O_APPEND);
  m_openPath = file.path;
}

void ContactsCsvOutput::openFolder(const std::vector<std::string>& folderPath, store::ItemClassCode folderClass) {
  openFolder(folderPath, folderClass, folderPath);
}

void ContactsCsvOutput::openFolder(const std::vector<std::string>& folderPath, store::ItemClassCode folderClass,
                                   const std::vector<std::string>& keys) {
  // An empty path, or a key list whose length differs from the path's, is refused as an invalid
  // argument.
  if (folderPath.empty() || keys.size() != folderPath.size())
    throw OutputFileError("no folder to open", m_root.path(), std::make_error_code(std::errc::invalid_argument));
  m_current = FolderKey{folderPath, keys};
  // Only contact folders get their file here. A contact met in another folder gets one on its
  // first write.
  if (folderClass == store::ItemClassCode::Contact) openForAppend(fileOf(*m_current));
}

bool ContactsCsvOutput::writeItem(const store::ItemRecord& record) {
  // Non-contacts, and contacts without contact data, return false and write nothing.
  if (!isCsvContact(record)) return false;
  if (!m_current)
    throw OutputFileError("no contacts folder open", m_root.path(),
                          std::make_error_code(std::errc::bad_file_descriptor));
  openForAppend(fileOf(*m_current));
  // Each row starts with CR LF, which ends the line before it, so the file has no line end after
  // its last row.
  const std::string row = "\r\n" + *contactCsvRow(record);
  // The size before writing is the point to cut back to if the write fails partway.
  struct stat before {};
  if (::fstat(m_fd.get(), &before) != 0) throw OutputFileError("cannot write", m_openPath, lastError());
  std::size_t done = 0;
  while (done < row.size()) {
    const ssize_t n = ::write(m_fd.get(), row.data() + done, row.size() - done);
    // An interrupted write is retried and loses nothing.
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 is reported as a full device.
    if (n <= 0) {
      const auto error = n < 0 ? lastError() : std::make_error_code(std::errc::no_space_on_device);
      // Cut the partial record off so that the file keeps whole records.
      if (done > 0) (void)::ftruncate(m_fd.get(), before.st_size);
      throw OutputFileError("cannot write", m_openPath, error);
    }
    done += static_cast<std::size_t>(n);
  }
  ++m_rows;
  return true;
}

void ContactsCsvOutput::close() {
  if (!m_fd) return;
  // A failed close is thrown as an error with the file's path.
  if (const int error = m_fd.close())
    throw OutputFileError("cannot complete", m_openPath, {error, std::generic_category()});
}

}  // namespace qm::outputs
