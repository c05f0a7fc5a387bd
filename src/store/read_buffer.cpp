#include "store/read_buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace qm::store {

namespace {

constexpr std::size_t kHugePage = 2u << 20;

}  // namespace

ReadBuffer::~ReadBuffer() { release(); }

void ReadBuffer::release() {
  if (mapping_) ::munmap(mapping_, mapped_);
  mapping_ = nullptr;
  mapped_ = 0;
  data_ = nullptr;
  capacity_ = 0;
}

std::span<std::uint8_t> ReadBuffer::take(std::size_t size) {
  if (size <= capacity_) return {data_, size};
  release();
  if (size == 0) return {};
  // Whole huge pages, plus one to align the start on a huge page boundary.
  const std::size_t room = (size + kHugePage - 1) / kHugePage * kHugePage;
  if (room < size || room + kHugePage < room) throw std::bad_alloc();
  const std::size_t length = room + kHugePage;
  void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  mapping_ = p;
  mapped_ = length;
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  data_ = reinterpret_cast<std::uint8_t*>((at + kHugePage - 1) / kHugePage * kHugePage);
  capacity_ = room;
#ifdef MADV_HUGEPAGE
  ::madvise(data_, room, MADV_HUGEPAGE);  // a hint: without it the room is made of small pages
#endif
  return {data_, size};
}

}  // namespace qm::store
