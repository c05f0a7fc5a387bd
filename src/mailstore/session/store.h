// A PST store opened in a session.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "mailstore/pst/pst_store.h"
#include "mailstore/session/folder.h"

namespace qm::mailstore {

namespace session_detail {
struct StoreState;
}

class Store {
 public:
  Bytes entryId() const;  // the store's record key, as entry ids carry it
  const std::filesystem::path& filePath() const;
  bool unicode() const;
  bool open() const;

  // The top of the user's folders ("Top of Personal Folders"): the folder
  // that holds "Deleted Items" and every folder a conversion makes.
  Folder ipmRoot() const;
  Folder deletedItems() const;
  // A folder of this store by its node id; NotFound when there is none.
  Folder folder(std::uint32_t nodeId) const;

  // The writer behind the store, for code that writes whole messages.
  pst::PstStore& writer() const;
  // The size the file has once closed, as far as written now.
  std::uint64_t committedSize() const;

  explicit Store(std::shared_ptr<session_detail::StoreState> state) : m_state(std::move(state)) {}

 private:
  std::shared_ptr<session_detail::StoreState> m_state;
};

}  // namespace qm::mailstore
