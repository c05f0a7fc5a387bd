// Small helpers the windows and jobs share: byte sizes as text, the current
// time as the log writes it, mail address lists split into addresses, and the
// icon of an attachment by its extension.
#pragma once

#include <QIcon>
#include <QString>
#include <cstdint>
#include <ctime>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qm::app {

// "%.2f GB", "%.2f MB", "%.2f KB" or "%.2f bytes" by the largest unit the
// count reaches; the quotient in single precision.
QString formatByteSize(std::int64_t bytes);
// A file's size for the save and search dialogs: "%d Bytes" below 1,024,
// else the same units, the value cut (not rounded) to two decimals.
QString formatFileSize(std::uint64_t bytes);
// The time in the C library's ctime form ("Sun Dec 13 18:29:17 2026"), local
// time, without the line end; empty for a time of 0 or before.
QString currentTimeText(std::time_t now = std::time(nullptr));
// The time in the locale's long date and time form (the log's scan times).
QString scanTimeText(std::time_t now = std::time(nullptr));

// The addresses of a ";"-separated list: each trimmed and lower-cased; empty
// segments are skipped (so "a@x;;b@y" gives both addresses).
std::vector<std::string> splitAddressList(std::string_view list);
void collectAddresses(std::string_view list, std::set<std::string>& into);

// The icon for an attachment's extension (".pdf", "doc"): looked up by the
// exact extension, case-insensitive, in the MIME database, then the icon
// theme; a generic document icon when nothing matches.
QIcon attachmentIcon(const QString& extension);
// The MIME type name attachmentIcon() uses for an extension ("" when none).
QString attachmentMimeType(const QString& extension);

// Install-time values of this build.
namespace build {
inline constexpr const char* kAppId = "org.quillmark.Quillmark";
inline constexpr const char* kAppName = "Quillmark";
inline constexpr const char* kVersion = QM_VERSION;
// The update server (the settings "update/baseUrl" and "update/upgradePage"
// override the address and the page); an empty address or key: none.
inline constexpr const char* kUpdateBaseUrl = QM_UPDATE_BASE_URL;
inline constexpr const char* kUpdatePublicKey = QM_UPDATE_PUBLIC_KEY;
inline constexpr const char* kUpdateExeName = QM_UPDATE_EXE_NAME;
inline constexpr const char* kUpgradePage = QM_UPGRADE_PAGE;
}  // namespace build

// Whether a link may be opened in the desktop's browser: http and https only.
bool isWebLink(const QString& link);

}  // namespace qm::app
