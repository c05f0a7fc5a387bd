#include "app/store_jobs.h"

#include "convert/pst_item_writer.h"
#include "convert/pst_target.h"
#include "convert/store_item_source.h"
#include "convert/target.h"

namespace qm::app {

ReportingJob::ReportingJob()
    : m_reporter([this](ReportBatch b) { post(std::move(b)); },
                 [this](const UserMessage& m) { return ask(m); }, [this] { return stopping(); }) {}

TraverseJob::TraverseJob(std::filesystem::path path, store::StoreOpenOptions options)
    : m_path(std::move(path)), m_options(options) {}

void TraverseJob::run() {
  store::StoreOpenOptions options = m_options;
  options.sink = &m_reporter;
  std::unique_ptr<store::OpenedStore> opened = store::openStore(m_path, options, error);
  m_reporter.flush();
  if (stopping()) outcome = JobOutcome::Stopped;
  else if (opened) outcome = JobOutcome::Completed;
  else outcome = JobOutcome::Failed;
  if (outcome == JobOutcome::Completed) result = std::move(opened);
}

ScanJob::ScanJob(StorePtr store, convert::RunOptions options, const preview::RowBuilder* rows)
    : m_store(std::move(store)), m_options(std::move(options)) {
  m_reporter.setRowBuilder(rows);
}

void ScanJob::run() {
  convert::StoreItemSource items(*m_store->messages);
  convert::ConversionEngine engine(*m_store->index, items, m_options, state(), m_reporter);
  m_reporter.setEngine(&engine);
  summary = engine.scan(&m_reporter);
  m_reporter.flush();
  addresses = m_reporter.takeAddresses();
  outcome = summary.stopped || stopping() ? JobOutcome::Stopped : JobOutcome::Completed;
}

SaveJob::SaveJob(StorePtr store, convert::RunOptions options)
    : m_store(std::move(store)), m_options(std::move(options)) {}

void SaveJob::run() {
  convert::StoreItemSource items(*m_store->messages);
  convert::ConversionEngine engine(*m_store->index, items, m_options, state(), m_reporter);
  m_reporter.setEngine(&engine);
  try {
    if (convert::isFileSave(m_options.saveType)) {
      auto output = convert::makeFileOutput(m_options);
      summary = engine.saveFiles(*output);
    } else {
      convert::PstTargetFactory targets;
      convert::PstItemWriter writer;
      summary = engine.save(targets, convert::pstItemWriters(writer));
    }
  } catch (const std::exception& e) {
    summary.succeeded = false;
    summary.error = e.what();
    m_reporter.logRow(e.what());
  }
  m_reporter.flush();
  outcome = summary.stopped || stopping() ? JobOutcome::Stopped
            : summary.succeeded           ? JobOutcome::Completed
                                          : JobOutcome::Failed;
}

SingleItemJob::SingleItemJob(StorePtr store, Kind kind, std::uint64_t nodeId, convert::SingleItemRequest request)
    : m_store(std::move(store)), m_kind(kind), m_nodeId(nodeId), m_request(std::move(request)) {
  m_reporter.setPreviewOnly(true);
}

void SingleItemJob::run() {
  convert::StoreItemSource items(*m_store->messages);
  if (m_kind == Kind::SearchedItem)
    result = convert::openSearchedItem(*m_store->index, items, m_nodeId, m_request, &m_reporter);
  else
    result = convert::previewTaskJournalItem(*m_store->index, items, m_nodeId, m_reporter);
  m_reporter.flush();
}

}  // namespace qm::app
