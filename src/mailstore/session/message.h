// A message of the session layer: a mail (or any item) being built in a store
// folder, inside an attachment (embedded message), or on its own for a
// save-as file.  Properties are set by tag or by named property with the
// coercions of property_coercion.h; text is held as UTF-8 and written in the
// store's (or file's) string type.
//
// A handle: copies refer to the same message.  Not for use from two threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mailstore/message_data.h"
#include "mailstore/property.h"

namespace qm::mailstore {

namespace session_detail {
struct MessageState;
}
class Recipients;
class Attachments;

enum class SaveFormat {
  MsgUnicode,  // [MS-OXMSG], strings as PtypString
  MsgAnsi,     // [MS-OXMSG], strings as PtypString8 in the message's code page
  Eml,         // RFC 5322 / MIME
  Rtf,         // the RTF body, or RTF made from the other bodies
  Html,        // a UTF-8 HTML document with a header block
};

// Values of PidTagImportance and PidTagFlagStatus.
enum class Importance : std::int32_t { Low = 0, Normal = 1, High = 2 };
enum class FlagStatus : std::int32_t { None = 0, Complete = 1, Flagged = 2 };

class Message {
 public:
  // ----- properties -----
  // Sets a property.  A tag whose id is 0x8000 or more must be one that
  // namedPropertyTag gave for this message's store.  Throws StoreError
  // (InvalidArgument) for values the tag cannot take.
  void set(PropTag tag, const PropValue& value);
  void set(std::uint32_t tag, const PropValue& value) { set(PropTag::fromValue(tag), value); }
  // A named property with the value's own type (text as PropType::String).
  void set(const NamedProperty& name, const PropValue& value);
  // The value stored for the tag's id when its type is the tag's (either text
  // type stands for both; type 0 matches any); nullopt otherwise.
  std::optional<PropValue> get(PropTag tag) const;
  std::optional<PropValue> get(const NamedProperty& name) const;
  bool remove(PropTag tag);

  // The property id of a named property (GUID and number, or GUID and name),
  // the same for every message of one store; namedPropertyTag adds a type.
  std::uint16_t namedPropertyId(const NamedProperty& name);
  std::uint32_t namedPropertyTag(const NamedProperty& name, PropType type) {
    return PropTag{namedPropertyId(name), type}.value();
  }
  // 0x001F in Unicode stores and file-backed messages, 0x001E in ANSI stores.
  std::uint16_t stringType() const;

  // ----- fields -----
  std::string subject() const;
  void setSubject(std::string_view text);
  std::string messageClass() const;
  void setMessageClass(std::string_view messageClass);
  // Display texts of the recipients; when not set, save() fills them from
  // the recipient rows.
  std::string to() const;
  void setTo(std::string_view text);
  std::string cc() const;
  void setCc(std::string_view text);
  std::string bcc() const;
  void setBcc(std::string_view text);
  // The sender's name (sent-representing name, else sender name, else
  // sender address).
  std::string sender() const;

  // The plain body; when none was put, the text the RTF body stands for.
  std::string body() const;
  void setBody(std::string_view text);
  // The HTML body as bytes in `codePage` (PidTagHtml, PidTagInternetCodepage).
  void setHtmlBody(std::string_view html, std::uint32_t codePage);
  std::string htmlBody() const;
  std::optional<std::uint32_t> htmlCodePage() const;
  // An RTF body: compressed (LZFu) into PidTagRtfCompressed with
  // PidTagRtfInSync; the plain body becomes the text derived from it.
  void setRtfBody(std::string_view rtf);
  std::string rtfBody() const;  // empty when there is none or it does not expand

  Importance importance() const;
  void setImportance(Importance importance);
  void setFlagStatus(FlagStatus status);

  // ----- parts -----
  Recipients recipients();
  Attachments attachments();

  // ----- life -----
  // Writes the message: a message of a store folder into that folder (once;
  // a second save throws InvalidArgument), an embedded message into its
  // attachment, a file-backed message nowhere (it is written by saveAs).
  // Throws StoreError (StoreFull, Io, InvalidArgument).
  void save();
  bool saved() const;
  // The entry id of a saved message of a store folder; empty otherwise.
  Bytes entryId() const;
  bool embedded() const;

  // Writes the message as a new file (never over an existing one; Io
  // otherwise).
  void saveAs(const std::filesystem::path& path, SaveFormat format) const;

  // The message as the store and file writers take it, with the display
  // texts that save() fills in.
  MessageData snapshot() const;
  const MessageData& data() const;

  explicit Message(std::shared_ptr<session_detail::MessageState> state) : m_state(std::move(state)) {}

 private:
  MessageData& mutableData();
  std::shared_ptr<session_detail::MessageState> m_state;
};

}  // namespace qm::mailstore
