// What an item writer makes of an item ahead of writing it: work that needs
// neither the target nor the items before it, done on a thread that reads
// items while earlier ones are written (see ItemWriter::prepare).
#pragma once

namespace qm::convert {

struct PreparedItem {
  virtual ~PreparedItem() = default;
};

}  // namespace qm::convert
