// New PST files as save targets: the target store over our own PST writer.
#pragma once

#include <memory>

#include "convert/target.h"
#include "mailstore/pst/pst_store.h"

namespace qm::convert {

class PstTarget final : public TargetStore {
 public:
  PstTarget(std::unique_ptr<mailstore::pst::PstStore> store, std::filesystem::path path)
      : store_(std::move(store)), path_(std::move(path)) {}

  // The writer's store, for the item writers.
  mailstore::pst::PstStore& store() { return *store_; }

  std::filesystem::path path() const override { return path_; }
  TargetFolderId ipmRoot() const override { return store_->ipmSubtree().nid; }
  TargetFolderId deletedItems() const override { return store_->deletedItems().nid; }
  TargetFolderId createFolder(TargetFolderId parent, std::string_view name, std::string_view containerClass) override;
  std::vector<TargetFolderId> subfolders(TargetFolderId folder) const override;
  std::string folderName(TargetFolderId folder) const override { return store_->folderName({folder}); }
  std::size_t itemCount(TargetFolderId folder) const override { return store_->messageCount({folder}); }
  void deleteFolder(TargetFolderId folder) override;
  std::uint64_t committedSize() const override { return store_->committedSize(); }
  std::uint64_t committedSizeWith(std::uint64_t bytes) const override { return store_->committedSizeWith(bytes); }
  void close() override { store_->close(); }

 private:
  std::unique_ptr<mailstore::pst::PstStore> store_;
  std::filesystem::path path_;
};

// Creates PST files: Unicode or ANSI as the run options say; a path that
// exists is refused (nullptr), the file is created exclusively.
class PstTargetFactory final : public TargetFactory {
 public:
  std::unique_ptr<TargetStore> create(const std::filesystem::path& path, const RunOptions& options) override;
};

}  // namespace qm::convert
