// The preview loaders: an item record as the lists show it (ListingLoader,
// during a scan) and as the reading pane and the popups show it
// (ItemPreviewLoader, for one item).  Both run on the job's thread and give
// values; listing reads no body and writes no file.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "convert/job_sink.h"
#include "preview/records.h"

namespace qm::preview {

// The class that decides how an item is shown (the record's class code:
// mails, reports and items of no known class are all shown as mails).
store::ItemClassCode shownClassOf(const store::ItemRecord& record);

// One listed item.
ListedRecord listRecord(const convert::ListedItem& item, const store::ItemRecord& record);

// The parts of a listed record, for callers that need only one.
MailRow mailRowOf(const store::ItemRecord& record);
std::string mailSubjectOf(const store::ItemRecord& record);
ContactCard contactCardOf(const store::ItemRecord& record, std::string* summary = nullptr);
std::string summaryOf(const store::ItemRecord& record);

// The whole item: mails (and items of no known class) as MailPreview, every
// other class as its own preview (contacts and lists as ContactPreview).
std::optional<ItemPreview> itemPreviewOf(const store::ItemRecord& record);

// A scan's listed items as ListedRecords, handed to `deliver` one by one.
class ListingLoader final : public convert::JobSink {
 public:
  using Deliver = std::function<void(ListedRecord&&)>;
  explicit ListingLoader(Deliver deliver) : m_deliver(std::move(deliver)) {}
  void recordListed(const convert::ItemRow& row, const store::ItemRecord& record) override {
    m_deliver(listRecord(row.listed(), record));
  }

 private:
  Deliver m_deliver;
};

// The sink of a single-item preview job: keeps the preview of the item it
// was handed (the last one, when handed several).
class ItemPreviewLoader final : public convert::JobSink {
 public:
  void recordListed(const convert::ItemRow& row, const store::ItemRecord& record) override {
    m_nodeId = row.nodeId;
    m_preview = itemPreviewOf(record);
    m_handed = true;
  }
  // Whether an item reached the loader at all (a job may end without one).
  bool handed() const { return m_handed; }
  std::uint64_t nodeId() const { return m_nodeId; }
  std::optional<ItemPreview>& preview() { return m_preview; }

 private:
  bool m_handed = false;
  std::uint64_t m_nodeId = 0;
  std::optional<ItemPreview> m_preview;
};

}  // namespace qm::preview
