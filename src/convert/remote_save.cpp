/*
 * Gives the id and text shown when signing in to a save target fails, and builds the closing
 * notice of a save to Office 365 or an Exchange mailbox from its counts.
 */
#include "convert/remote_save.h"

namespace qm::convert {

// Each listed target has its own fixed id; any other target gives 0.
int signInFailureId(SaveTarget target) {
  switch (target) {
    case SaveTarget::Office365:
      return 148;
    case SaveTarget::Exchange:
      return 279;
    case SaveTarget::ExistingPst:
      return 270;
    default:
      return 0;
  }
}

std::string signInFailureText(SaveTarget target) {
  switch (target) {
    case SaveTarget::Office365:
      return "Can't continue!\nLogin to Office 365 failed.";
    case SaveTarget::Exchange:
      return "Can't continue!\nLogin to Exchange Mailbox failed.";
    case SaveTarget::ExistingPst:
      return "Login to selected MS Outlook profile failed.\n Please try again!";
    default:
      return "Can't continue!";
  }
}

// Any target other than Office365 is named "Exchange Mailbox". A stopped save reports only that it
// was aborted, whatever the counts say.
std::string remoteResultNotice(SaveTarget target, const SaveCounts& counts) {
  const bool office = target == SaveTarget::Office365;
  const std::string where = office ? "Office 365" : "Exchange Mailbox";
  if (counts.stopped) return "Export to " + where + " aborted.";
  // The written count is not checked, so a save that wrote nothing, failed nothing and left
  // nothing out still reads as a success.
  if (counts.failed == 0 && counts.leftOut == 0) return "Data successfully exported to " + where + ".";
  std::string text = std::to_string(counts.written) + " items exported to " + where + ".";
  // With written 10, failed 2 and leftOut 0, this gives "10 items exported to Office 365." and
  // then "2 items could not be exported (see the log)." on a new line.
  if (counts.failed) text += '\n' + std::to_string(counts.failed) + " items could not be exported (see the log).";
  if (counts.leftOut)
    text += '\n' + std::to_string(counts.leftOut) +
            " items left out: calendar items, contacts, tasks, notes, journal entries and distribution lists "
            "cannot be stored in a mailbox over IMAP.";
  return text;
}

}  // namespace qm::convert
