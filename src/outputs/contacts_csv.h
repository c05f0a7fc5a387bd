// Contacts as CSV files: one UTF-8 file per folder, in a directory per folder
// level, with the 81 columns Outlook's contact export uses and one quoted
// record per contact (RFC 4180).
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/file_time.h"
#include "outputs/output_file.h"
#include "store/messaging/item_record.h"

namespace qm::outputs {

inline constexpr std::size_t kContactCsvColumnCount = 81;

// The column titles, in file order.
const std::array<std::string_view, kContactCsvColumnCount>& contactCsvTitles();

// The start of every file: the UTF-8 byte-order mark and the quoted titles
// separated by commas, without a line end (each record starts with CR LF).
std::string contactCsvHeader();

// One field: the value in double quotes, each double quote in it doubled;
// commas and line breaks stay inside the quotes.  Invalid UTF-8 becomes
// U+FFFD.  Values are written as they are (a leading "=", "+" or "-" is kept).
std::string csvField(std::string_view value);

// A birthday or anniversary as "MM/DD/YYYY".  The calendar date is the stored
// instant rounded to the nearest midnight UTC: Outlook stores the date as
// midnight UTC, older versions as midnight of the writer's time zone, which
// lies within 12 hours of it.  Any year is kept; Outlook's "no date" value,
// 4501-01-01, gives an empty text.
std::string formatContactDate(FileTime time);

// The texts of a multi-valued text property kept as stored bytes
// ([MS-PST] 2.3.3.4.2), UTF-16LE or 8-bit in `codePage` (1252 when 0); bytes
// that are not a multi-valued value are read as one 8-bit text up to the
// first zero byte.
std::vector<std::string> storedMultiValuedTexts(ByteView stored, std::uint32_t codePage);

// The record of one contact: its 81 fields separated by commas, without line
// end; nullopt when the item holds no contact data.
std::optional<std::string> contactCsvRow(const store::ItemRecord& record);

// Whether the item gets a record: a contact (not a distribution list) with
// contact data.
bool isCsvContact(const store::ItemRecord& record);

// The CSV files of one run under `root`.  A folder is named by its path of
// store names, top-most first; each level is a directory (names through the
// folder sanitiser), and a folder's file lies in its own directory, named
// after it: Contacts/Contacts.csv, Contacts/Family/Family.csv.  A contacts
// folder gets its file (header only, when it holds no contact) as soon as it
// is opened; any other folder at its first contact.  Files are created
// exclusively ("Contacts.csv", then "Contacts0.csv" ... when taken), so
// nothing that existed before is written to; later visits append.
class ContactsCsvOutput {
 public:
  explicit ContactsCsvOutput(OutputDir root);
  explicit ContactsCsvOutput(const std::filesystem::path& root) : ContactsCsvOutput(OutputDir::open(root)) {}
  ContactsCsvOutput(const ContactsCsvOutput&) = delete;
  ContactsCsvOutput& operator=(const ContactsCsvOutput&) = delete;

  // Makes `folderPath` the folder that rows go to.  Throws OutputFileError
  // when a contacts folder's directories or file cannot be created.
  void openFolder(const std::vector<std::string>& folderPath, store::ItemClassCode folderClass);
  // The same, with each level known by `keys` (same length) instead of its
  // name: two sibling folders of the same name get files of their own.
  void openFolder(const std::vector<std::string>& folderPath, store::ItemClassCode folderClass,
                  const std::vector<std::string>& keys);

  // Appends the item's record to the current folder's file; false (nothing
  // written) when the item is not a contact.  Throws OutputFileError when no
  // folder is open or the file cannot be created or written (a partly written
  // record is cut off again).
  bool writeItem(const store::ItemRecord& record);

  // Closes the open file; reports a failed close.
  void close();

  std::size_t rowCount() const { return m_rows; }
  // Every file made, in the order made.
  const std::vector<std::filesystem::path>& files() const { return m_files; }

 private:
  struct FolderKey {
    std::vector<std::string> names;
    std::vector<std::string> keys;
  };
  struct CsvFile {
    OutputDir dir;     // the folder holding it
    std::string name;  // its name there
    std::filesystem::path path;
  };
  const CsvFile& fileOf(const FolderKey& folder);
  void openForAppend(const CsvFile& file);

  OutputDir m_root;
  // Keyed by the path of store names, so two folders whose names clean to the
  // same text get files of their own.
  std::map<std::vector<std::string>, CsvFile> m_fileByFolder;
  std::vector<std::filesystem::path> m_files;
  std::optional<FolderKey> m_current;
  std::filesystem::path m_openPath;
  UniqueFd m_fd;
  std::size_t m_rows = 0;
};

}  // namespace qm::outputs
