// The mails of a pffexport tree per folder, each described by what that
// independent reader shows of it: subject, sender, read state, priority,
// sensitivity, recipients with their types, attachment names and bytes, and
// embedded messages with the same fields.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace qm::test {

// Whether a directory of a pffexport tree holds one item ("Message00001",
// "Appointment00002" ...).
inline bool isItemFolder(const std::string& name) {
  for (const char* prefix :
       {"Message", "Appointment", "Contact", "Task", "Meeting", "Note", "Activity", "Document", "Distribution"})
    if (name.starts_with(prefix)) return true;
  return false;
}

// The number of items pffexport wrote into each folder below `root`.
inline std::map<std::string, int> itemsPerFolder(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, int> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_directory() || !isItemFolder(it->path().filename().string())) continue;
    ++out[fs::relative(it->path().parent_path(), root).string()];
    it.disable_recursion_pending();
  }
  return out;
}

namespace pffexport_detail {

namespace fs = std::filesystem;

inline std::string fileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The value after "Label:" and its tabs, for every line that starts so.
inline std::vector<std::string> values(const std::string& text, const std::string& label) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(label + ":")) continue;
    std::string v = line.substr(label.size() + 1);
    v.erase(0, v.find_first_not_of("\t "));
    while (!v.empty() && (v.back() == '\r' || v.back() == ' ')) v.pop_back();
    out.push_back(v);
  }
  return out;
}

// An empty value reads as no value.
inline std::string first(const std::vector<std::string>& v) { return v.empty() || v.front().empty() ? "-" : v.front(); }

inline std::string hashFile(const fs::path& p) {
  const std::string bytes = fileText(p);
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
  return std::to_string(bytes.size()) + " bytes fnv " + std::to_string(h);
}

inline bool isMessageDir(const fs::path& p) {
  const std::string n = p.filename().string();
  return n.starts_with("Message") || n.starts_with("Meeting") || n.starts_with("Activity") ||
         n.starts_with("Document") || n.starts_with("Report");
}

inline void describe(const fs::path& dir, const std::string& indent, std::string& out) {
  const std::string headers = fileText(dir / "OutlookHeaders.txt");
  out += indent + "subject: " + first(values(headers, "Subject")) + "\n";
  out += indent + "sender: " + first(values(headers, "Sender name")) + " <" +
         first(values(headers, "Sender email address")) + ">\n";
  out += indent + "read: " + (first(values(headers, "Flags")).find("(Read") != std::string::npos ? "yes" : "no") + "\n";
  out += indent + "priority: " + first(values(headers, "Priority")) + "\n";
  out += indent + "sensitivity: " + first(values(headers, "Sensitivity")) + "\n";
  // One block per recipient; its display name and type.
  const std::string recipients = fileText(dir / "Recipients.txt");
  const auto names = values(recipients, "Display name");
  const auto types = values(recipients, "Recipient type");
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < names.size(); ++i)
    rows.push_back(indent + "recipient: " + (i < types.size() ? types[i] : "-") + " " + names[i] + "\n");
  std::sort(rows.begin(), rows.end());
  for (const auto& r : rows) out += r;
  std::error_code ec;
  std::vector<fs::path> attachments;
  for (const auto& e : fs::directory_iterator(dir / "Attachments", ec)) attachments.push_back(e.path());
  std::sort(attachments.begin(), attachments.end());
  for (const auto& a : attachments) {
    if (fs::is_directory(a)) {
      // An embedded message: pffexport puts its fields in a folder of its own.
      for (const auto& e : fs::directory_iterator(a, ec))
        if (fs::is_directory(e.path()) && isMessageDir(e.path())) {
          out += indent + "embedded:\n";
          describe(e.path(), indent + "    ", out);
        }
      if (fs::exists(a / "OutlookHeaders.txt")) {
        out += indent + "embedded:\n";
        describe(a, indent + "    ", out);
      }
      continue;
    }
    // pffexport names the storage of an OLE object (a compound file) by a rule
    // of its own, not by the attachment's names: only its bytes are compared.
    const bool oleStorage = fileText(a).starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    out += indent + "attachment: " + (oleStorage ? std::string("(OLE object)") : a.filename().string()) + " " +
           hashFile(a) + "\n";
  }
}

}  // namespace pffexport_detail

// pffexport's view of every mail below `root`, per folder path relative to it
// (only folders that hold mails), each list sorted.
inline std::map<std::string, std::vector<std::string>> pffexportMails(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::vector<std::string>> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_directory()) continue;
    const std::string name = it->path().filename().string();
    if (name.starts_with("Message")) {
      std::string text;
      pffexport_detail::describe(it->path(), "", text);
      out[fs::relative(it->path().parent_path(), root).string()].push_back(text);
    }
    if (name.starts_with("Message") || name.starts_with("Appointment") || name.starts_with("Contact") ||
        name.starts_with("Task") || name.starts_with("Meeting") || name.starts_with("Note") ||
        name.starts_with("Activity") || name.starts_with("Document") || name.starts_with("Distribution"))
      it.disable_recursion_pending();
  }
  for (auto& [folder, list] : out) std::sort(list.begin(), list.end());
  return out;
}

}  // namespace qm::test
