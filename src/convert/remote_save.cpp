#include "convert/remote_save.h"

namespace qm::convert {

int signInFailureId(SaveType type) {
  switch (type) {
    case SaveType::Office365:
      return 148;
    case SaveType::Exchange:
      return 279;
    case SaveType::ExistingProfile:
      return 270;
    default:
      return 0;
  }
}

std::string signInFailureText(SaveType type) {
  switch (type) {
    case SaveType::Office365:
      return "Can't continue!\nLogin to Office 365 failed.";
    case SaveType::Exchange:
      return "Can't continue!\nLogin to Exchange Mailbox failed.";
    case SaveType::ExistingProfile:
      return "Login to selected MS Outlook profile failed.\n Please try again!";
    default:
      return "Can't continue!";
  }
}

std::string remoteResultNotice(SaveType type, const SaveCounts& counts) {
  const bool office = type == SaveType::Office365;
  const std::string where = office ? "Office 365" : "Exchange Mailbox";
  if (counts.stopped) return "Export to " + where + " aborted.";
  if (counts.failed == 0 && counts.leftOut == 0) return "Data successfully exported to " + where + ".";
  std::string text = std::to_string(counts.written) + " items exported to " + where + ".";
  if (counts.failed) text += '\n' + std::to_string(counts.failed) + " items could not be exported (see the log).";
  if (counts.leftOut)
    text += '\n' + std::to_string(counts.leftOut) +
            " items left out: calendar items, contacts, tasks, notes, journal entries and distribution lists "
            "cannot be stored in a mailbox over IMAP.";
  return text;
}

}  // namespace qm::convert
