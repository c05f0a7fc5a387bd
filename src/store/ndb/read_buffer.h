// Room for the large reads of the sweep and the probe.  Each worker takes one
// for its whole run and reads piece after piece into it, so what it costs to
// make (every page of it faulted in) is paid once; on Linux room of half a
// huge page or more is asked for in whole huge pages, which cuts those faults
// five-hundredfold where the system grants them (less is left in small pages:
// a huge page would be cleared whole for a small file).  The bytes start
// uninitialised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qm::store {

class ReadBuffer {
 public:
  ReadBuffer() = default;
  ~ReadBuffer();
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;

  // `size` bytes of room, the same room as before when it is large enough.
  // Throws std::bad_alloc, as new does, when no memory is to be had.
  std::span<std::uint8_t> take(std::size_t size);

 private:
  void release();
  void* m_mapping = nullptr;
  std::size_t m_mapped = 0;
  std::uint8_t* m_data = nullptr;
  std::size_t m_capacity = 0;
};

}  // namespace qm::store
