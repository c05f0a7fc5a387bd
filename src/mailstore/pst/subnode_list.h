// The subnodes one node collects while its heap is built: large property
// values, row matrices, recipient and attachment tables, attachment objects.
// Their data is written to the node database at once; only the references
// are kept until the node itself is stored.
#pragma once

#include <cstdint>
#include <vector>

#include "mailstore/pst/ndb_writer.h"

namespace qm::mailstore::pst {

// Node id types ([MS-PST] 2.2.2.1) the LTP and messaging layers use.
namespace nid_type {
inline constexpr std::uint8_t Internal = 0x01;
inline constexpr std::uint8_t NormalFolder = 0x02;
inline constexpr std::uint8_t SearchFolder = 0x03;
inline constexpr std::uint8_t NormalMessage = 0x04;
inline constexpr std::uint8_t Attachment = 0x05;
inline constexpr std::uint8_t SearchUpdateQueue = 0x06;
inline constexpr std::uint8_t SearchCriteriaObject = 0x07;
inline constexpr std::uint8_t AssocMessage = 0x08;
inline constexpr std::uint8_t HierarchyTable = 0x0D;
inline constexpr std::uint8_t ContentsTable = 0x0E;
inline constexpr std::uint8_t AssocContentsTable = 0x0F;
inline constexpr std::uint8_t SearchContentsTable = 0x10;
inline constexpr std::uint8_t AttachmentTable = 0x11;
inline constexpr std::uint8_t RecipientTable = 0x12;
inline constexpr std::uint8_t Ltp = 0x1F;
}  // namespace nid_type

class SubnodeList {
 public:
  explicit SubnodeList(NdbWriter& ndb) : m_ndb(&ndb) {}

  NdbWriter& ndb() const { return *m_ndb; }
  // Writes `data` as a new subnode of the given type; returns its node id.
  std::uint32_t addData(std::uint8_t nidType, ByteView data);
  // Adds a subnode written by the caller (with its own subnodes).
  void add(const SubnodeRef& ref) { m_refs.push_back(ref); }
  std::uint32_t newNid(std::uint8_t nidType) const;

  bool empty() const { return m_refs.empty(); }
  const std::vector<SubnodeRef>& refs() const { return m_refs; }
  // Writes the subnode tree; 0 when there are none.
  std::uint64_t write() const;

 private:
  NdbWriter* m_ndb;
  std::vector<SubnodeRef> m_refs;
};

}  // namespace qm::mailstore::pst
