/*
 * Message is a handle over a shared MessageState. Reads come from data(), and changes go through
 * mutableData() inside guarded, so failures surface as StoreError. Tagged properties are keyed
 * through the store's name map, with values coerced to the tag's type. The body accessors tie
 * together PidTagBody, the LZFu-compressed PidTagRtfCompressed and PidTagHtml with its code page.
 * save() fills the display texts, then either names the parent attachment or hands the data to the
 * store writer. saveAs writes a snapshot to a new file in the chosen format.
 */
#include "mailstore/session/message.h"

#include "mailstore/eml/eml_writer.h"
#include "mailstore/html_file/html_file_writer.h"
#include "mailstore/mail_store_error.h"
#include "mailstore/msg/msg_writer.h"
#include "mailstore/prop_tags.h"
#include "mailstore/rtf_file/rtf_file_writer.h"
#include "mailstore/session/attachments.h"
#include "mailstore/session/error_mapping.h"
#include "mailstore/session/property_coercion.h"
#include "mailstore/session/recipients.h"
#include "mailstore/session/session_state.h"
#include "rtf/lzfu.h"
#include "rtf/rtf_convert.h"

namespace qm::mailstore {

using session_detail::guarded;

namespace {

constexpr PropTag kFlagStatus = tags::PidTagFlagStatus;

// Either text type stands for the other when both are single- or both multi-valued. Example:
// wanted String, stored String8, gives a match. Wanted MvString, stored String, gives none.
bool typeMatches(PropType wanted, PropType stored) {
  if (static_cast<std::uint16_t>(wanted) == 0) return true;  // PT_UNSPECIFIED
  if (wanted == stored) return true;
  const bool wantedMv = isMultiValued(wanted);
  return isText(wanted) && isText(stored) && wantedMv == isMultiValued(stored);
}

// A missing property and a non-string value both read as empty.
std::string textOf(const PropValue* v) {
  if (!v) return {};
  if (const auto* s = v->asString()) return *s;
  return {};
}

// The text an RTF document stands for.
std::string textOfRtf(std::string_view rtf) {
  // RTF that wraps plain text gives that text back. Other RTF is converted to text.
  if (auto text = rtf::deencapsulateText(rtf)) return *text;
  return rtf::rtfToText(rtf);
}

// Returns nullopt when the property is absent, is not binary, or fails to decompress.
std::optional<std::string> expandRtf(const MessageData& data) {
  const auto* stored = data.properties.find(tags::PidTagRtfCompressed.id);
  if (!stored || !stored->asBinary()) return std::nullopt;
  auto rtf = rtf::decompressRtf(*stored->asBinary());
  if (!rtf) return std::nullopt;
  return std::move(rtf->text);
}

}  // namespace

const MessageData& Message::data() const { return *m_state->data; }

MessageData& Message::mutableData() { return session_detail::editable(*m_state); }

void Message::set(PropTag tag, const PropValue& value) {
  guarded([&] {
    MessageData& d = mutableData();
    // The value is coerced before anything is stored, so a rejected value leaves the property
    // unchanged.
    const PropValue stored = coerceToTag(tag, value);
    d.properties.set(session_detail::keyOf(*m_state->names, tag), stored);
  });
}

void Message::set(const NamedProperty& name, const PropValue& value) {
  guarded([&] {
    MessageData& d = mutableData();
    // The id is asked for with its result unused, so a failure of idOf is raised before the
    // property is stored.
    m_state->names->idOf(name);
    // 8-bit text is stored under the Unicode text types with the same bytes, so reads see
    // PropType::String or MvString.
    if (value.type() == PropType::String8) {
      d.properties.set(name, PropValue(PropType::String, *value.asString()));
    } else if (value.type() == PropType::MvString8) {
      d.properties.set(name, PropValue(PropType::MvString, std::get<std::vector<std::string>>(value.data())));
    } else {
      d.properties.set(name, value);
    }
  });
}

std::optional<PropValue> Message::get(PropTag tag) const {
  return guarded([&]() -> std::optional<PropValue> {
    // A value stored under another type is reported as absent. The named-property get below is not
    // guarded and does no type check.
    const PropValue* v = data().properties.find(session_detail::keyOf(*m_state->names, tag));
    if (!v || !typeMatches(tag.type, v->type())) return std::nullopt;
    return *v;
  });
}

std::optional<PropValue> Message::get(const NamedProperty& name) const {
  const PropValue* v = data().properties.find(name);
  if (!v) return std::nullopt;
  return *v;
}

bool Message::remove(PropTag tag) {
  return guarded([&] { return mutableData().properties.remove(session_detail::keyOf(*m_state->names, tag)); });
}

std::uint16_t Message::namedPropertyId(const NamedProperty& name) {
  return guarded([&] { return m_state->names->idOf(name); });
}

std::uint16_t Message::stringType() const {
  // A message with no store, one that only lives in a file, reports 0x001F.
  if (m_state->store && !m_state->store->reader().unicode()) return 0x001E;
  return 0x001F;
}

std::string Message::subject() const { return textOf(data().properties.find(tags::PidTagSubject.id)); }
void Message::setSubject(std::string_view text) { set(tags::PidTagSubject, PropValue::string(std::string(text))); }
std::string Message::messageClass() const { return textOf(data().properties.find(tags::PidTagMessageClass.id)); }
void Message::setMessageClass(std::string_view cls) {
  set(tags::PidTagMessageClass, PropValue::string(std::string(cls)));
}
std::string Message::to() const { return textOf(data().properties.find(tags::PidTagDisplayTo.id)); }
void Message::setTo(std::string_view text) { set(tags::PidTagDisplayTo, PropValue::string(std::string(text))); }
std::string Message::cc() const { return textOf(data().properties.find(tags::PidTagDisplayCc.id)); }
void Message::setCc(std::string_view text) { set(tags::PidTagDisplayCc, PropValue::string(std::string(text))); }
std::string Message::bcc() const { return textOf(data().properties.find(tags::PidTagDisplayBcc.id)); }
void Message::setBcc(std::string_view text) { set(tags::PidTagDisplayBcc, PropValue::string(std::string(text))); }

std::string Message::sender() const {
  // The first non-empty value in this order wins.
  for (PropTag t : {tags::PidTagSentRepresentingName, tags::PidTagSenderName, tags::PidTagSenderEmailAddress}) {
    std::string s = textOf(data().properties.find(t.id));
    if (!s.empty()) return s;
  }
  return {};
}

std::string Message::body() const {
  // The RTF is expanded only when there is no text body. A body stored as an empty string returns
  // "" without trying the RTF.
  if (const auto* b = data().properties.find(tags::PidTagBody.id); b && b->asString()) return *b->asString();
  if (auto rtf = expandRtf(data())) return textOfRtf(*rtf);
  return {};
}

void Message::setBody(std::string_view text) { set(tags::PidTagBody, PropValue::string(std::string(text))); }

void Message::setHtmlBody(std::string_view html, std::uint32_t codePage) {
  guarded([&] {
    MessageData& d = mutableData();
    // The HTML bytes are kept unchanged. The code page is stored as int32, and htmlCodePage casts
    // it back, so 65001 reads back as 65001.
    d.properties.setBinary(tags::PidTagHtml, Bytes(html.begin(), html.end()));
    d.properties.setInt32(tags::PidTagInternetCodepage, static_cast<std::int32_t>(codePage));
  });
}

std::string Message::htmlBody() const {
  const auto* v = data().properties.find(tags::PidTagHtml.id);
  if (!v) return {};
  // A binary value is taken as bytes. A value stored as text is read as text.
  if (const auto* b = v->asBinary()) return std::string(b->begin(), b->end());
  return textOf(v);
}

std::optional<std::uint32_t> Message::htmlCodePage() const {
  const auto* v = data().properties.find(tags::PidTagInternetCodepage.id);
  if (!v || !v->asInteger()) return std::nullopt;
  return static_cast<std::uint32_t>(*v->asInteger());
}

void Message::setRtfBody(std::string_view rtf) {
  guarded([&] {
    MessageData& d = mutableData();
    // The RTF text is compressed and marked in sync before the plain body is derived from it.
    d.properties.setBinary(tags::PidTagRtfCompressed, rtf::compressRtf(rtf));
    d.properties.setBool(tags::PidTagRtfInSync, true);
    // The plain body follows the RTF, as a store keeps the two in step.
    std::string text = textOfRtf(rtf);
    if (text.empty()) {
      // An empty derived text removes PidTagBody rather than storing "", so body() falls back to
      // the RTF.
      d.properties.remove(PropKey::id(tags::PidTagBody.id));
    } else {
      d.properties.setString(tags::PidTagBody, std::move(text));
    }
  });
}

std::string Message::rtfBody() const { return expandRtf(data()).value_or(std::string()); }

Importance Message::importance() const {
  const auto* v = data().properties.find(tags::PidTagImportance.id);
  const auto i = v ? v->asInteger() : std::nullopt;
  // A missing value or one outside 0 to 2 reads as Normal, so 5 gives Normal.
  if (!i || *i < 0 || *i > 2) return Importance::Normal;
  return static_cast<Importance>(*i);
}

void Message::setImportance(Importance importance) {
  set(tags::PidTagImportance, PropValue::int32(static_cast<std::int32_t>(importance)));
}

void Message::setFlagStatus(FlagStatus status) { set(kFlagStatus, PropValue::int32(static_cast<std::int32_t>(status))); }

// Both handles share m_state, so they see and change this same message.
Recipients Message::recipients() { return Recipients(m_state); }
Attachments Message::attachments() { return Attachments(m_state); }

void Message::save() {
  guarded([&] {
    auto& s = *m_state;
    MessageData& d = session_detail::editable(s);
    // The display texts are filled before the data is written or attached, so an unset To or Cc is
    // taken from the recipient rows.
    session_detail::fillDisplayTexts(d);
    if (s.parent) {
      // The message is already inside its attachment; what a reader shows
      // for the attachment follows the subject.
      AttachmentData& a = s.attachmentInParent();
      if (!a.properties.find(tags::PidTagDisplayName.id)) {
        const std::string subject = textOf(d.properties.find(tags::PidTagSubject.id));
        if (!subject.empty()) a.properties.setString(tags::PidTagDisplayName, subject);
      }
    } else if (s.store && s.folder) {
      // The writer's result is kept in `saved`, which entryId() reads. A message with neither a
      // parent nor a store folder writes nothing.
      s.saved = s.store->writer().addMessage(*s.folder, d, s.associated);
    }
    // This is set on every path, so saved() is true for embedded and file-only messages, which
    // have no store id.
    s.savedOnce = true;
  });
}

bool Message::saved() const { return m_state->saved.has_value() || m_state->savedOnce; }

Bytes Message::entryId() const {
  // Embedded, file-only and unsaved messages all give an empty id.
  if (!m_state->saved || !m_state->store) return {};
  return m_state->store->reader().entryId(*m_state->saved);
}

bool Message::embedded() const { return m_state->parent != nullptr; }

MessageData Message::snapshot() const {
  // A copy is filled, so the message's own data stays as set.
  MessageData copy = data();
  session_detail::fillDisplayTexts(copy);
  return copy;
}

void Message::saveAs(const std::filesystem::path& path, SaveFormat format) const {
  guarded([&] {
    // The snapshot is taken once and shared by every format below. The message itself is not
    // changed.
    const MessageData message = snapshot();
    switch (format) {
      case SaveFormat::MsgUnicode: saveMsg(message, path, MsgOptions{MsgFormat::Unicode, 0}); break;
      case SaveFormat::MsgAnsi: saveMsg(message, path, MsgOptions{MsgFormat::Ansi, 0}); break;
      case SaveFormat::Eml: {
        EmlOptions options;
        // The EML writer expands a stored RTF body through this callback. Bytes that do not
        // decompress give nullopt.
        options.rtfDecompressor = [](ByteView stored) -> std::optional<std::string> {
          auto rtf = rtf::decompressRtf(stored);
          if (!rtf) return std::nullopt;
          return std::move(rtf->text);
        };
        saveEml(message, path, options);
        break;
      }
      case SaveFormat::Rtf: saveRtfFile(message, path); break;
      case SaveFormat::Html: saveHtmlFile(message, path); break;
      // This catches values outside the listed formats.
      default: throw StoreError(StoreErrorCode::InvalidArgument, "unknown save-as format");
    }
  });
}

}  // namespace qm::mailstore
