// Small messages the store writer's tests add: a mail to one recipient and
// a file attachment.
#pragma once

#include <string>

#include "mailstore/message_data.h"
#include "mailstore/prop_tags.h"

namespace qm::mailstore::pst {

// A read mail of `messageClass` to "Receiver" <receiver@example.com>, its
// body "Body of <subject>"; from `sender` when one is given.
inline MessageData sampleMail(const std::string& subject, const std::string& messageClass = "IPM.Note",
                              const std::string& sender = {}) {
  MessageData m;
  m.properties.setString(tags::PidTagMessageClass, messageClass);
  m.properties.setString(tags::PidTagSubject, subject);
  m.properties.setString(tags::PidTagBody, "Body of " + subject);
  if (!sender.empty()) m.properties.setString(tags::PidTagSenderName, sender);
  m.properties.setInt32(tags::PidTagMessageFlags, 1);
  PropertyBag to;
  to.setInt32(tags::PidTagRecipientType, tags::kRecipientTo);
  to.setString(tags::PidTagDisplayName, "Receiver");
  to.setString(tags::PidTagEmailAddress, "receiver@example.com");
  to.setString(tags::PidTagAddressType, "SMTP");
  m.recipients.push_back(to);
  return m;
}

// A file attachment under `name` (long and short file name, and display
// name with `displayName`).
inline AttachmentData sampleFile(const std::string& name, Bytes data, bool displayName = false) {
  AttachmentData a;
  a.properties.setString(tags::PidTagAttachLongFilename, name);
  a.properties.setString(tags::PidTagAttachFilename, name);
  if (displayName) a.properties.setString(tags::PidTagDisplayName, name);
  a.data = std::move(data);
  return a;
}

}  // namespace qm::mailstore::pst
