// One listed item as the mail lists show it: plain values copied out of the
// item's record, so a row can travel from a job to the window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/file_time.h"
#include "convert/reporter.h"
#include "store/item_record.h"

namespace qm::preview {

struct ItemRow {
  std::uint64_t nodeId = 0;
  std::uint64_t folderId = 0;
  bool inLostFound = false;
  store::ItemClassCode classCode = store::ItemClassCode::None;
  std::string messageClass;
  std::string subject;
  std::string sender;
  std::string to;
  std::optional<FileTime> date;  // delivery time, else submit time
  std::uint32_t attachmentCount = 0;
  int importance = 1;            // 0 low, 1 normal, 2 high
  bool read = true;
  friend bool operator==(const ItemRow&, const ItemRow&) = default;
};

// Turns a listed record into its row.  The loaders of each view may build
// richer rows; this one takes what `qmtool list` prints.
class RowBuilder {
 public:
  virtual ~RowBuilder() = default;
  virtual ItemRow build(const convert::ListedItem& item, const store::ItemRecord& record) const;
};

}  // namespace qm::preview
