// What a read of one item could not get from the store: the kinds of damage
// met (a block whose CRC does not match, a block missing, a data tree cut
// short, a property context or table that does not read, attachment data
// that is gone) and the attachments left out for it.  The node reader notes
// block-level damage into the record of the read in progress (DamageScope),
// the message reader the rest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm::store {

enum class DamageKind : std::uint32_t {
  BlockCrc = 1u << 0,              // a block's stored CRC does not match its bytes (the block is still used)
  BlockMissing = 1u << 1,          // a listed block is not in the index, or the file ends inside it
  DataTreeCut = 1u << 2,           // a data tree (XBLOCK/XXBLOCK) is damaged: the data after it is gone
  DataOverLimit = 1u << 3,         // a node's data inflates past what it may hold
  PropertiesUnreadable = 1u << 4,  // an attachment's or embedded message's properties do not read
  TableUnreadable = 1u << 5,       // the recipient or attachment table does not read
  AttachmentDataMissing = 1u << 6,
  // The node's subnode tree is missing or does not read: what the item keeps
  // in subnodes (a long body, RTF, recipients, attachments) is gone.
  SubnodesMissing = 1u << 7,
};

struct ItemDamage {
  std::uint32_t kinds = 0;
  std::vector<std::string> lostAttachments;  // names of the attachments left out

  bool any() const { return kinds != 0; }
  bool has(DamageKind k) const { return (kinds & static_cast<std::uint32_t>(k)) != 0; }
  void add(DamageKind k) { kinds |= static_cast<std::uint32_t>(k); }
  void merge(const ItemDamage& other);
  // "block CRC mismatch, attachment data missing (a.pdf)": what was lost, for a log row.
  std::string describe() const;
  friend bool operator==(const ItemDamage&, const ItemDamage&) = default;
};

// While alive, block-level damage the node reader meets on this thread is
// noted into `into`.  Scopes nest, and damage is noted into every scope open
// on the thread (an embedded message's read counts for its message too).
class DamageScope {
 public:
  explicit DamageScope(ItemDamage& into);
  ~DamageScope();
  DamageScope(const DamageScope&) = delete;
  DamageScope& operator=(const DamageScope&) = delete;

  // Notes damage into the open scopes of this thread; nothing without one.
  static void note(DamageKind kind);

 private:
  ItemDamage& m_into;
  DamageScope* m_previous;
};

}  // namespace qm::store
