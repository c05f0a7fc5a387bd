// What the handles of the session layer share: the open stores and the
// messages being built.  Internal to src/mailstore/session.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "mailstore/message_data.h"
#include "mailstore/pst/pst_store.h"

namespace qm::mailstore::session_detail {

// Named-property ids handed out for one store (from the store's own map) or
// for one file-backed message tree (numbered from 0x8000 here), and the way
// back from an id to its name.
class NameTable {
 public:
  explicit NameTable(pst::PstStore* store = nullptr) : m_store(store) {}
  std::uint16_t idOf(const NamedProperty& name);
  // Also the names an opened store came with.
  const NamedProperty* nameOf(std::uint16_t id) const;

 private:
  pst::PstStore* m_store;
  mutable std::map<std::uint16_t, NamedProperty> m_byId;
  std::uint32_t m_next = 0x8000;
};

struct StoreState {
  std::unique_ptr<pst::PstStore> pst;
  std::filesystem::path path;
  std::shared_ptr<NameTable> names;
  std::optional<std::uint32_t> passwordCrc;  // as the registry or the file keeps it
  bool open = true;
  bool created = true;  // made by this session (not an existing file)

  // The writer of an open store; throws StoreError (InvalidArgument) after
  // log-off.
  pst::PstStore& writer();
  const pst::PstStore& reader() const { return *pst; }
};

struct MessageState {
  std::shared_ptr<StoreState> store;  // empty for a file-backed message
  std::shared_ptr<NameTable> names;
  std::optional<pst::FolderId> folder;  // a message of a store folder
  bool associated = false;
  // An embedded message lives inside an attachment of `parent`, which it
  // keeps alive.
  std::shared_ptr<MessageState> parent;
  std::size_t attachmentIndex = 0;
  MessageData own;
  MessageData* data = &own;
  std::optional<pst::MessageId> saved;  // written into its folder
  bool savedOnce = false;               // save() was called (embedded, file-backed)
  bool reopened = false;                // found by entry id: read from the file, read-only

  MessageState() = default;
  MessageState(const MessageState&) = delete;
  MessageState& operator=(const MessageState&) = delete;

  AttachmentData& attachmentInParent() const { return parent->data->attachments.at(attachmentIndex); }
};

// The data of a message that may still change: not one found again by entry
// id, not one already written into its folder.  Throws StoreError
// (InvalidArgument) otherwise.
MessageData& editable(MessageState& message);

// Fills PidTagDisplayTo/Cc/Bcc from the recipient rows where they are not
// set, in the message and every embedded message.
void fillDisplayTexts(MessageData& message);

// The key a property of `tag` is kept under: its id, or for ids from 0x8000
// the named property the message's name table gave that id.
PropKey keyOf(const NameTable& names, PropTag tag);

}  // namespace qm::mailstore::session_detail
