#include "store/ndb/read_buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace qm::store {

namespace {

constexpr std::size_t kHugePage = 2u << 20;
constexpr std::size_t kSmallPage = 4096;

}  // namespace

ReadBuffer::~ReadBuffer() { release(); }

void ReadBuffer::release() {
  if (m_mapping) ::munmap(m_mapping, m_mapped);
  m_mapping = nullptr;
  m_mapped = 0;
  m_data = nullptr;
  m_capacity = 0;
}

std::span<std::uint8_t> ReadBuffer::take(std::size_t size) {
  if (size <= m_capacity) return {m_data, size};
  release();
  if (size == 0) return {};
  if (size < kHugePage / 2) {
    // Less than half a huge page: small pages, only those the reads touch.
    const std::size_t length = (size + kSmallPage - 1) / kSmallPage * kSmallPage;
    if (length < size) throw std::bad_alloc();
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    m_mapping = p;
    m_mapped = length;
    m_data = static_cast<std::uint8_t*>(p);
    m_capacity = length;
    return {m_data, size};
  }
  // Whole huge pages, plus one to align the start on a huge page boundary.
  const std::size_t room = (size + kHugePage - 1) / kHugePage * kHugePage;
  if (room < size || room + kHugePage < room) throw std::bad_alloc();
  const std::size_t length = room + kHugePage;
  void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  m_mapping = p;
  m_mapped = length;
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  m_data = reinterpret_cast<std::uint8_t*>((at + kHugePage - 1) / kHugePage * kHugePage);
  m_capacity = room;
#ifdef MADV_HUGEPAGE
  ::madvise(m_data, room, MADV_HUGEPAGE);  // a hint: without it the room is made of small pages
#endif
  return {m_data, size};
}

}  // namespace qm::store
