/*
 * Gives each save outcome its lowercase name; a value outside the four enumerators falls out of
 * the switch and yields "?".
 */
#include "convert/save_summary.h"

namespace qm::convert {

std::string_view saveOutcomeName(SaveOutcome outcome) {
  switch (outcome) {
    case SaveOutcome::Saved:
      return "saved";
    case SaveOutcome::SavedWithLosses:
      return "saved with losses";
    case SaveOutcome::Failed:
      return "failed";
    case SaveOutcome::Cancelled:
      return "cancelled";
  }
  return "?";
}

}  // namespace qm::convert
