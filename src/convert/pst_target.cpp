#include "convert/pst_target.h"

#include <system_error>

namespace qm::convert {

TargetFolderId PstTarget::createFolder(TargetFolderId parent, std::string_view name, std::string_view containerClass) {
  try {
    return store_->createFolder({parent}, name, containerClass).nid;
  } catch (const std::exception& e) {
    throw TargetError(e.what());
  }
}

void PstTarget::deleteFolder(TargetFolderId folder) {
  try {
    store_->deleteFolder({folder});
  } catch (const std::exception& e) {
    throw TargetError(e.what());
  }
}

std::vector<TargetFolderId> PstTarget::subfolders(TargetFolderId folder) const {
  std::vector<TargetFolderId> out;
  for (const auto& f : store_->subfolders({folder})) out.push_back(f.nid);
  return out;
}

std::unique_ptr<TargetStore> PstTargetFactory::create(const std::filesystem::path& path, const RunOptions& options) {
  std::error_code ec;
  if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found) return nullptr;
  mailstore::pst::PstStoreOptions pst;
  pst.ndb.layout = options.unicodePst ? store::LayoutKind::Unicode : store::LayoutKind::Ansi;
  pst.ndb.encoding = store::Encoding::Permute;
  try {
    return std::make_unique<PstTarget>(mailstore::pst::PstStore::create(path, pst), path);
  } catch (const std::exception& e) {
    // Also when another process took the name since the test above: the
    // writer creates exclusively and never opens a file it did not make.
    throw TargetError(e.what());
  }
}

}  // namespace qm::convert
