/*
 * Maps qmtool's numeric codes and --to names onto the save request's enums. Compaction codes must
 * equal one of four enum values, naming codes must fall within the enum's range, and file target
 * names are looked up in a fixed table; anything else gives nullopt.
 */
#include "jobs/save_request.h"

#include <utility>

namespace qm::jobs {

namespace {

// qmtool's --to names of the file targets.
constexpr std::pair<SaveTarget, const char*> kFileNames[] = {
    {SaveTarget::Msg, "msg"}, {SaveTarget::Eml, "eml"}, {SaveTarget::Rtf, "rtf"},   {SaveTarget::Html, "html"},
    {SaveTarget::Pdf, "pdf"}, {SaveTarget::Dbx, "dbx"}, {SaveTarget::Mbox, "mbox"}, {SaveTarget::ContactsCsv, "csv"},
};

}  // namespace

std::optional<Compaction> compactionOfCode(int code) {
  // The code must equal one listed value exactly, so None and every unlisted number give nullopt.
  for (const Compaction c : {Compaction::CompressAttachments, Compaction::ExtractAttachments,
                             Compaction::ExtractCompressAttachments, Compaction::RemoveAttachments})
    if (static_cast<int>(c) == code) return c;
  return std::nullopt;
}

int compactionCode(Compaction compaction) { return static_cast<int>(compaction); }

std::optional<NamingConvention> namingOfCode(int code) {
  // Every number in the closed range from Subject's value to DateYmdSubject's value is cast
  // straight to the enum.
  if (code < static_cast<int>(NamingConvention::Subject) || code > static_cast<int>(NamingConvention::DateYmdSubject))
    return std::nullopt;
  return static_cast<NamingConvention>(code);
}

std::optional<SaveTarget> fileTargetOfName(std::string_view name) {
  // The match is exact and case-sensitive, so "MSG" gives nullopt.
  for (const auto& [target, targetName] : kFileNames)
    if (name == targetName) return target;
  return std::nullopt;
}

}  // namespace qm::jobs
