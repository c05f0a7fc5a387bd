#include "jobs/save_request.h"

#include <system_error>
#include <utility>

namespace qm::jobs {

namespace {

using convert::SaveType;

struct TargetCode {
  SaveTarget target;
  SaveType type;
  const char* name;  // qmtool's --to name; nullptr for none
};

constexpr TargetCode kTargets[] = {
    {SaveTarget::Pst, SaveType::Pst, nullptr},     {SaveTarget::Msg, SaveType::Msg, "msg"},
    {SaveTarget::Eml, SaveType::Eml, "eml"},       {SaveTarget::Rtf, SaveType::Rtf, "rtf"},
    {SaveTarget::Html, SaveType::Html, "html"},    {SaveTarget::Pdf, SaveType::Pdf, "pdf"},
    {SaveTarget::Dbx, SaveType::Dbx, "dbx"},       {SaveTarget::Mbox, SaveType::Mbox, "mbox"},
    {SaveTarget::ContactsCsv, SaveType::ContactsCsv, "csv"},
    {SaveTarget::Office365, SaveType::Office365, nullptr},
    {SaveTarget::Exchange, SaveType::Exchange, nullptr},
    {SaveTarget::ExistingPst, SaveType::ExistingProfile, nullptr},
};

constexpr std::pair<Compaction, writers::Compaction> kCompactions[] = {
    {Compaction::None, writers::Compaction::None},
    {Compaction::CompressAttachments, writers::Compaction::CompressAttachments},
    {Compaction::ExtractAttachments, writers::Compaction::ExtractAttachments},
    {Compaction::ExtractCompressAttachments, writers::Compaction::ExtractCompressAttachments},
    {Compaction::RemoveAttachments, writers::Compaction::RemoveAttachments},
};

writers::Compaction writerCompaction(Compaction c) {
  for (const auto& [mine, theirs] : kCompactions)
    if (mine == c) return theirs;
  return writers::Compaction::None;
}

}  // namespace

convert::SaveType saveTypeOf(const SaveRequest& request) {
  if (request.target == SaveTarget::Pst) {
    if (!request.split.empty()) return SaveType::SplitPst;
    if (request.compaction != Compaction::None || request.emptyDeletedItems || request.emptyJunkEmail)
      return SaveType::CompactPst;
    return SaveType::Pst;
  }
  for (const auto& t : kTargets)
    if (t.target == request.target) return t.type;
  return SaveType::None;
}

std::optional<SaveTarget> saveTargetOfCode(int saveType) {
  if (saveType == static_cast<int>(SaveType::CompactPst) || saveType == static_cast<int>(SaveType::SplitPst))
    return SaveTarget::Pst;
  for (const auto& t : kTargets)
    if (static_cast<int>(t.type) == saveType) return t.target;
  return std::nullopt;
}

std::optional<Compaction> compactionOfCode(int code) {
  for (const auto& [mine, theirs] : kCompactions)
    if (mine != Compaction::None && static_cast<int>(theirs) == code) return mine;
  return std::nullopt;
}

int compactionCode(Compaction compaction) { return static_cast<int>(writerCompaction(compaction)); }

std::optional<NamingConvention> namingOfCode(int code) {
  if (code < static_cast<int>(NamingConvention::Subject) || code > static_cast<int>(NamingConvention::DateYmdSubject))
    return std::nullopt;
  return static_cast<NamingConvention>(code);
}

int singleItemSelection(SaveTarget target) {
  switch (target) {
    case SaveTarget::Msg: return 1;
    case SaveTarget::Eml: return 2;
    case SaveTarget::Rtf: return 3;
    case SaveTarget::Html: return 4;
    case SaveTarget::Pdf: return 5;
    default: return 0;
  }
}

std::optional<SaveTarget> fileTargetOfName(std::string_view name) {
  for (const auto& t : kTargets)
    if (t.name && name == t.name) return t.target;
  return std::nullopt;
}

convert::RunOptions runOptionsOf(const SaveRequest& request) {
  convert::RunOptions run;
  run.saveType = saveTypeOf(request);
  std::error_code ec;
  run.destination = std::filesystem::absolute(request.destination, ec);
  if (ec) run.destination = request.destination;
  run.dataFolder = request.dataFolder;
  run.naming = request.naming;
  run.compact = writerCompaction(request.compaction);
  run.emptyDeletedItems = request.emptyDeletedItems;
  run.emptyJunkEmail = request.emptyJunkEmail;
  run.split.sizeBytes = request.split.maxPartBytes;
  run.split.dateFrom = request.split.from;
  run.split.dateTo = request.split.to;
  run.split.addresses = request.split.addresses;
  run.unicodePst = request.layout == PstLayout::Unicode;
  run.checkedFolders = request.checkedFolders;
  return run;
}

}  // namespace qm::jobs
