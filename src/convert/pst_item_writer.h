// The item writer of PST saves: one class writer turns the record into the
// message to save, and the target store writes it at once.
#pragma once

#include "convert/target.h"

namespace qm::convert {

class PstItemWriter final : public ItemWriter {
 public:
  WriteResult write(const WriteContext& context, const store::ItemRecord& record) override;
  // The message to save, made ahead where the options need nothing of the
  // target for it (no compaction: attachments stay sources in the source
  // store, read as the store writes them).
  std::unique_ptr<PreparedItem> prepare(const store::ItemRecord& record, const SaveRequest& options) const override;

  // Steps the class writers skipped or failed inside items that were saved
  // (a refused property, an undecodable RTF body, an archive that could not
  // be made); the items themselves count as written.
  std::uint64_t stepsSkipped() const { return m_stepsSkipped; }
  std::uint64_t stepsFailed() const { return m_stepsFailed; }

 private:
  std::uint64_t m_stepsSkipped = 0;
  std::uint64_t m_stepsFailed = 0;
};

// Every class served by one PST item writer.
inline ItemWriters pstItemWriters(PstItemWriter& writer) {
  return ItemWriters{&writer, &writer, &writer, &writer, &writer, &writer, &writer};
}

}  // namespace qm::convert
