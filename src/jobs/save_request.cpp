#include "jobs/save_request.h"

#include <system_error>

namespace qm::jobs {

namespace {

using convert::SaveType;

struct TargetCode {
  SaveTarget target;
  SaveType type;
  const char* name;  // qmtool's --to name; nullptr for none
};

constexpr TargetCode kTargets[] = {
    {SaveTarget::Pst, SaveType::Pst, nullptr},
    {SaveTarget::Msg, SaveType::Msg, "msg"},
    {SaveTarget::Eml, SaveType::Eml, "eml"},
    {SaveTarget::Rtf, SaveType::Rtf, "rtf"},
    {SaveTarget::Html, SaveType::Html, "html"},
    {SaveTarget::Pdf, SaveType::Pdf, "pdf"},
    {SaveTarget::Dbx, SaveType::Dbx, "dbx"},
    {SaveTarget::Mbox, SaveType::Mbox, "mbox"},
    {SaveTarget::ContactsCsv, SaveType::ContactsCsv, "csv"},
    {SaveTarget::Office365, SaveType::Office365, nullptr},
    {SaveTarget::Exchange, SaveType::Exchange, nullptr},
    {SaveTarget::ExistingPst, SaveType::ExistingProfile, nullptr},
};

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
  for (const Compaction c : {Compaction::CompressAttachments, Compaction::ExtractAttachments,
                             Compaction::ExtractCompressAttachments, Compaction::RemoveAttachments})
    if (static_cast<int>(c) == code) return c;
  return std::nullopt;
}

int compactionCode(Compaction compaction) { return static_cast<int>(compaction); }

std::optional<NamingConvention> namingOfCode(int code) {
  if (code < static_cast<int>(NamingConvention::Subject) || code > static_cast<int>(NamingConvention::DateYmdSubject))
    return std::nullopt;
  return static_cast<NamingConvention>(code);
}

int singleItemSelection(SaveTarget target) {
  switch (target) {
    case SaveTarget::Msg:
      return 1;
    case SaveTarget::Eml:
      return 2;
    case SaveTarget::Rtf:
      return 3;
    case SaveTarget::Html:
      return 4;
    case SaveTarget::Pdf:
      return 5;
    default:
      return 0;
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
  run.compact = request.compaction;
  run.emptyDeletedItems = request.emptyDeletedItems;
  run.emptyJunkEmail = request.emptyJunkEmail;
  run.split = request.split;
  run.pstLayout = request.layout;
  run.checkedFolders = request.checkedFolders;
  return run;
}

}  // namespace qm::jobs
