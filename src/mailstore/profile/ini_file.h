// A small INI file: named sections of key = value lines, in file order.
// Keys are matched exactly; values are UTF-8 text on one line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::mailstore {

class IniFile {
 public:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;

    const std::string* find(std::string_view key) const;
    void set(std::string_view key, std::string_view value);
  };

  // Reads INI text.  Blank lines and lines starting with ';' or '#' are
  // skipped; "key = value" lines before the first section header are
  // dropped; blanks around keys and values are trimmed.
  static IniFile parse(std::string_view text);
  // An empty file when `path` does not exist; throws StoreError (Io) when it
  // exists but cannot be read.
  static IniFile load(const std::filesystem::path& path);

  std::string text() const;
  // Writes the file whole to a temporary file beside `path` and renames it
  // over `path`, so that readers see the old file or the new one, never a
  // part.  Creates the parent folders.  Throws StoreError (Io).
  void saveAtomically(const std::filesystem::path& path) const;

  const std::vector<Section>& sections() const { return m_sections; }
  Section* find(std::string_view name);
  const Section* find(std::string_view name) const;
  // The section of that name, added at the end when missing.  Throws
  // StoreError (InvalidArgument) for a name that cannot be written
  // (line breaks, ']').
  Section& section(std::string_view name);
  bool remove(std::string_view name);

 private:
  std::vector<Section> m_sections;
};

}  // namespace qm::mailstore
