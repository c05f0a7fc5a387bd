/*
 * Attachment and Attachments are handles onto a message's shared MessageState; an attachment is
 * reached by its index into `data->attachments`. Each adder builds an AttachmentData with its
 * method and name properties, appends it and returns a handle at the new last index. Changes run
 * inside guarded, so their failures surface as StoreError. An embedded message gets a child
 * MessageState that points into its attachment's own MessageData and keeps the parent and index,
 * so that Message::save can reach the attachment. Reads go through at(), so an index past the end
 * throws std::out_of_range.
 */
#include "mailstore/session/attachments.h"

#include <fstream>
#include <iterator>

#include "mailstore/mail_store_error.h"
#include "mailstore/prop_tags.h"
#include "mailstore/session/error_mapping.h"
#include "mailstore/session/message.h"
#include "mailstore/session/property_coercion.h"
#include "mailstore/session/session_state.h"

namespace qm::mailstore {

using session_detail::guarded;
namespace fs = std::filesystem;

namespace {

// The long and short file names both get the full name. The display name falls back to the file
// name. The extension keeps its dot ("report.pdf" gives ".pdf"), and a name without one, such as
// "README", gets no extension property.
void nameAttachment(PropertyBag& p, const std::string& fileName, std::string_view displayName) {
  p.setString(tags::PidTagAttachLongFilename, fileName);
  p.setString(tags::PidTagAttachFilename, fileName);
  p.setString(tags::PidTagDisplayName, displayName.empty() ? fileName : std::string(displayName));
  const auto ext = fs::path(fileName).extension().string();
  if (!ext.empty()) p.setString(tags::PidTagAttachExtension, ext);
  p.setInt32(tags::PidTagRenderingPosition, -1);
}

// A missing property and a non-text value both read as an empty string.
std::string textOf(const PropValue* v) { return v && v->asString() ? *v->asString() : std::string(); }

}  // namespace

// ----- Attachment ------------------------------------------------------------

std::string Attachment::fileName() const {
  // The first non-empty name in this order wins. This is not guarded, so an index past the end
  // escapes as std::out_of_range.
  const auto& p = m_owner->data->attachments.at(m_index).properties;
  for (PropTag t : {tags::PidTagAttachLongFilename, tags::PidTagAttachFilename, tags::PidTagDisplayName}) {
    std::string s = textOf(p.find(t.id));
    if (!s.empty()) return s;
  }
  return {};
}

std::int32_t Attachment::method() const {
  const auto* v = m_owner->data->attachments.at(m_index).properties.find(tags::PidTagAttachMethod.id);
  // A missing or non-integer method reads as 0.
  return v && v->asInteger() ? static_cast<std::int32_t>(*v->asInteger()) : 0;
}

const Bytes& Attachment::bytes() const { return m_owner->data->attachments.at(m_index).data; }

void Attachment::set(PropTag tag, const PropValue& value) {
  guarded([&] {
    // The data is taken through editable(), the same path Message uses for its changes.
    MessageData& d = session_detail::editable(*m_owner);
    // keyOf turns the tag into the store's key for it. coerceToTag converts the value first, so a
    // rejected value leaves the old property in place.
    d.attachments.at(m_index).properties.set(session_detail::keyOf(*m_owner->names, tag), coerceToTag(tag, value));
  });
}

std::optional<PropValue> Attachment::get(PropTag tag) const {
  return guarded([&]() -> std::optional<PropValue> {
    const auto* v =
        m_owner->data->attachments.at(m_index).properties.find(session_detail::keyOf(*m_owner->names, tag));
    if (!v) return std::nullopt;
    return *v;
  });
}

// The MessageData is held through a unique_ptr, so its address stays the same when the attachments
// vector grows and moves its elements.
std::optional<Message> Attachment::embeddedMessage() const {
  auto& a = m_owner->data->attachments.at(m_index);
  if (!a.embedded) return std::nullopt;
  auto child = std::make_shared<session_detail::MessageState>();
  child->store = m_owner->store;
  child->names = m_owner->names;
  child->parent = m_owner;
  child->attachmentIndex = m_index;
  child->data = a.embedded.get();
  return Message(child);
}

// ----- Attachments -----------------------------------------------------------

Attachment Attachments::addFile(const fs::path& file, std::string_view displayName) {
  return guarded([&] {
    // editable() is called only for its checks, before the file is read. Its result is not kept.
    session_detail::editable(*m_owner);
    std::error_code ec;
    // The error_code overload does not throw. A missing path, a directory and a failed status
    // check all give NotFound.
    if (!fs::is_regular_file(file, ec))
      throw StoreError(StoreErrorCode::NotFound, "no file " + file.string());
    std::ifstream in(file, std::ios::binary);
    // The whole file is read into memory. An open that failed shows up below as !is_open().
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || !in.is_open()) throw StoreError(StoreErrorCode::Io, "cannot read " + file.string());
    std::string name = file.filename().string();
    AttachmentData a;
    a.properties.setInt32(tags::PidTagAttachMethod, tags::kAttachByValue);
    nameAttachment(a.properties, name, displayName);
    a.data = std::move(data);
    auto& list = m_owner->data->attachments;
    list.push_back(std::move(a));
    // The new attachment is the last element, so its index is size() - 1.
    return Attachment(m_owner, list.size() - 1);
  });
}

Attachment Attachments::addBytes(std::string_view fileName, Bytes data) {
  return guarded([&] {
    MessageData& d = session_detail::editable(*m_owner);
    // An empty name is refused before anything is appended.
    if (fileName.empty()) throw StoreError(StoreErrorCode::InvalidArgument, "an attachment needs a file name");
    AttachmentData a;
    a.properties.setInt32(tags::PidTagAttachMethod, tags::kAttachByValue);
    // No display name is passed, so the display name is the file name.
    nameAttachment(a.properties, std::string(fileName), {});
    a.data = std::move(data);
    d.attachments.push_back(std::move(a));
    return Attachment(m_owner, d.attachments.size() - 1);
  });
}

Attachment Attachments::addReference(const fs::path& file, std::string_view displayName) {
  return guarded([&] {
    MessageData& d = session_detail::editable(*m_owner);
    // A path that ends in a separator, such as "docs/", has an empty filename and is refused.
    if (file.filename().empty())
      throw StoreError(StoreErrorCode::InvalidArgument, "a reference needs a file path: " + file.string());
    // A relative path is resolved against the current working directory. The file is neither read
    // nor checked for existence.
    const fs::path absolute = fs::absolute(file);
    AttachmentData a;
    a.properties.setInt32(tags::PidTagAttachMethod, tags::kAttachByRefOnly);
    nameAttachment(a.properties, absolute.filename().string(), displayName);
    // The long and short path names both hold the full absolute path.
    a.properties.setString(tags::PidTagAttachLongPathname, absolute.string());
    a.properties.setString(tags::PidTagAttachPathname, absolute.string());
    d.attachments.push_back(std::move(a));
    return Attachment(m_owner, d.attachments.size() - 1);
  });
}

Message Attachments::addEmbedded(std::string_view messageClass, std::string_view displayName) {
  return guarded([&] {
    MessageData& d = session_detail::editable(*m_owner);
    AttachmentData a;
    a.properties.setInt32(tags::PidTagAttachMethod, tags::kAttachEmbeddedMessage);
    // No file name is set. Without a display name, Message::save later takes it from the embedded
    // message's subject.
    a.properties.setInt32(tags::PidTagRenderingPosition, -1);
    if (!displayName.empty()) a.properties.setString(tags::PidTagDisplayName, std::string(displayName));
    a.embedded = std::make_unique<MessageData>();
    a.embedded->properties.setString(tags::PidTagMessageClass,
                                     messageClass.empty() ? std::string("IPM.Note") : std::string(messageClass));
    d.attachments.push_back(std::move(a));
    // The attachment is appended first, so the new handle's index names it. Because `embedded` was
    // set, embeddedMessage() here is never nullopt.
    return *Attachment(m_owner, d.attachments.size() - 1).embeddedMessage();
  });
}

std::size_t Attachments::count() const { return m_owner->data->attachments.size(); }

Attachment Attachments::item(std::size_t index) const {
  // Bounds are checked here, so a bad index gives NotFound rather than out_of_range.
  if (index >= count()) throw StoreError(StoreErrorCode::NotFound, "no attachment " + std::to_string(index));
  return Attachment(m_owner, index);
}

}  // namespace qm::mailstore
