// The attachments of a message: files by value, files by reference, and
// embedded messages built inside their attachment.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mailstore/property.h"

namespace qm::mailstore {

namespace session_detail {
struct MessageState;
}
class Message;

// PidTagAttachMethod values the layer makes.
enum class AttachMethod : std::int32_t { ByValue = 1, ByReferenceOnly = 4, EmbeddedMessage = 5 };

class Attachment {
 public:
  std::string fileName() const;  // long file name, else short, else display name
  std::int32_t method() const;   // PidTagAttachMethod (1 by value ...)
  const Bytes& bytes() const;    // the data of a by-value attachment
  // Sets a property of the attachment (PidTagAttachMimeTag, content id ...),
  // with the coercions of Message::set.
  void set(PropTag tag, const PropValue& value);
  void set(std::uint32_t tag, const PropValue& value) { set(PropTag::fromValue(tag), value); }
  std::optional<PropValue> get(PropTag tag) const;
  // The embedded message of a method-5 attachment.
  std::optional<Message> embeddedMessage() const;

  Attachment(std::shared_ptr<session_detail::MessageState> owner, std::size_t index)
      : m_owner(std::move(owner)), m_index(index) {}

 private:
  std::shared_ptr<session_detail::MessageState> m_owner;
  std::size_t m_index;
};

class Attachments {
 public:
  // A file attached by value under its own name (or `displayName`).  Throws
  // StoreError: NotFound when the file does not exist, Io when it cannot be
  // read.
  Attachment addFile(const std::filesystem::path& file, std::string_view displayName = {});
  // Bytes attached by value under `fileName`.
  Attachment addBytes(std::string_view fileName, Bytes data);
  // A link to a file that stays where it is (attach method 4): its absolute
  // path is stored, not its content.
  Attachment addReference(const std::filesystem::path& file, std::string_view displayName = {});
  // A new embedded message of `messageClass` inside a new attachment: fill it
  // and save() it; the outer message carries it when that is saved.  No copy
  // is made anywhere else in the store.
  Message addEmbedded(std::string_view messageClass = "IPM.Note", std::string_view displayName = {});

  std::size_t count() const;
  Attachment item(std::size_t index) const;  // 0-based; NotFound past the end

  explicit Attachments(std::shared_ptr<session_detail::MessageState> owner) : m_owner(std::move(owner)) {}

 private:
  std::shared_ptr<session_detail::MessageState> m_owner;
};

}  // namespace qm::mailstore
