// A folder of a store opened in a session.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mailstore/pst/pst_store.h"

namespace qm::mailstore {

namespace session_detail {
struct StoreState;
}
class Message;
class Store;

class Folder {
 public:
  Bytes entryId() const;
  std::uint32_t nodeId() const { return m_id.nid; }
  std::string name() const;
  std::string containerClass() const;
  Store store() const;

  // The subfolder of that name (case of ASCII letters aside); nullopt when
  // there is none.
  std::optional<Folder> findSubfolder(std::string_view name) const;
  // A new subfolder ("IPF.Note", "IPF.Appointment", "IPF.Contact",
  // "IPF.Journal", "IPF.StickyNote", "IPF.Task" ...).  Throws StoreError
  // (InvalidArgument for an empty name, a closed store).
  Folder addSubfolder(std::string_view name, std::string_view containerClass);
  std::vector<Folder> subfolders() const;

  std::size_t itemCount() const;
  // A new, unsaved message of that class in this folder.
  Message addItem(std::string_view messageClass);

  // Deletes the folder with its subfolders and items.  The store's fixed
  // folders cannot be deleted (InvalidArgument).
  void remove();

  Folder(std::shared_ptr<session_detail::StoreState> store, pst::FolderId id) : m_store(std::move(store)), m_id(id) {}

 private:
  std::shared_ptr<session_detail::StoreState> m_store;
  pst::FolderId m_id;
};

}  // namespace qm::mailstore
