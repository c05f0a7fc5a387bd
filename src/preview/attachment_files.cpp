/*
 * Writes a preview attachment to disk and judges whether an attachment would be run rather than
 * shown. writeAttachmentFile reduces the stored name to its last path component and strips
 * forbidden characters from it. createUniqueFile then picks a free name with a counter in front,
 * and the bytes are appended and committed. isExecutableAttachment tests the MIME type for known
 * substrings first, then the lowercased, trimmed base name for known extensions.
 */
#include "preview/attachment_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "outputs/output_naming.h"

namespace qm::preview {

namespace {

// The lambda takes unsigned char so that bytes above 0x7F never reach std::tolower as negative
// values, which it does not accept.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::filesystem::path writeAttachmentFile(const std::filesystem::path& dir, const PreviewAttachment& attachment) {
  outputs::NameRules rules;
  rules.treatment = outputs::NameRules::Treatment::Remove;
  rules.forbidden = outputs::kAttachmentNameChars;
  // Room for the counter in front.
  rules.maxBytes = outputs::kMaxNameBytes - 8;
  rules.fallback = "attachment";
  const std::string name = outputs::sanitizeFileName(outputs::baseNameOf(attachment.name), rules);
  outputs::OutputFile file = outputs::createUniqueFile(dir, outputs::counterBeforeName(name), 0400);
  file.append(attachment.bytes);
  std::filesystem::path path = file.path();
  file.commit();
  return path;
}

bool isExecutableAttachment(std::string_view name, std::string_view mime) {
  static constexpr std::array<std::string_view, 12> kMimeParts = {
      "x-executable", "x-msdownload", "x-msdos-program", "x-sh",   "x-shellscript", "x-bat",
      "x-msi",        "javascript",   "x-python",        "x-perl", "vbscript",      "x-desktop"};
  static constexpr std::array<std::string_view, 26> kExtensions = {
      ".exe", ".com", ".bat", ".cmd", ".scr", ".pif", ".msi", ".msp", ".vbs", ".vbe", ".js",      ".jse",      ".wsf",
      ".wsh", ".ps1", ".hta", ".cpl", ".jar", ".lnk", ".reg", ".sh",  ".py",  ".pl",  ".desktop", ".appimage", ".run"};
  const std::string type = lower(mime);
  // This is a substring match, so parameters after the type such as "; name=..." do not stop a
  // hit.
  for (std::string_view part : kMimeParts)
    if (type.find(part) != std::string::npos) return true;
  const std::string base = lower(outputs::baseNameOf(name));
  // Trailing dots and blanks are dropped by Windows openers: "a.exe." runs.
  std::string_view trimmed = base;
  while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' ')) trimmed.remove_suffix(1);
  // Example: "Setup.EXE. " lowers to "setup.exe. ", trims to "setup.exe", and ends with ".exe".
  // The strict size test means a name that is only the extension, such as ".exe", does not match.
  for (std::string_view ext : kExtensions)
    if (trimmed.size() > ext.size() && trimmed.ends_with(ext)) return true;
  return false;
}

}  // namespace qm::preview
