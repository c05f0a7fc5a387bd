// The recipient rows of a message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "mailstore/property.h"

namespace qm::mailstore {

namespace session_detail {
struct MessageState;
}

// PidTagRecipientType values: the originator row and the three kinds of
// recipient.
enum class RecipientKind : std::int32_t { Originator = 0, To = 1, Cc = 2, Bcc = 3 };

struct Recipient {
  std::string name;
  std::string address;
  std::string addressType;  // "SMTP", "EX" ...; empty for an unresolved name
  RecipientKind kind = RecipientKind::To;
};

// "Name <address>", "\"Last, First\" <address>", a bare address or a name
// alone, as one recipient (address type "SMTP" when there is an address).
Recipient parseRecipientText(std::string_view text, RecipientKind kind = RecipientKind::To);

class Recipients {
 public:
  // Adds a complete row.  Throws StoreError (InvalidArgument) when the row has
  // neither name nor address or the kind is not one of RecipientKind.
  void add(const Recipient& recipient);
  void add(std::string_view name, std::string_view address, std::string_view addressType, RecipientKind kind) {
    add(Recipient{std::string(name), std::string(address), std::string(addressType), kind});
  }
  // Adds one recipient from a display text (parseRecipientText).
  void add(std::string_view text, RecipientKind kind = RecipientKind::To);
  // Adds a row of the caller's own properties (PidTagRecipientType among them).
  void addRow(PropertyBag row);

  std::size_t count() const;
  Recipient item(std::size_t index) const;  // 0-based; NotFound past the end

  explicit Recipients(std::shared_ptr<session_detail::MessageState> owner) : m_owner(std::move(owner)) {}

 private:
  std::shared_ptr<session_detail::MessageState> m_owner;
};

}  // namespace qm::mailstore
