// The bytes of one message on their way from the thread that makes them to
// a thread that sends them, a bounded amount held between the two, and the
// two threads' meeting: which side failed, and that neither is left
// waiting for the other.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qm::mailstore::remote {

class MessagePipe {
 public:
  struct Closed {};  // thrown to the maker: the sending side has ended
  // Thrown to the sender: the maker failed, or ended short.
  class Broken : public qm::Error {
   public:
    Broken() : qm::Error("the message could not be made") {}
  };

  explicit MessagePipe(std::uint64_t size) : m_size(size) {}

  // The maker's side.  Waits while the pipe is full; throws Closed once the
  // sender has ended.
  void put(std::string_view piece);
  // The maker is done (all bytes given) or failed.
  void end(bool failed);

  // The sender's side.  Waits for bytes and hands over at most `count`;
  // throws Broken when the maker failed or ended short.  The last byte is
  // held back until the maker has ended well: a message completed on the
  // server is one the maker stands by.
  std::size_t read(std::uint8_t* out, std::size_t count);
  // The sender takes no more.
  void close();

 private:
  static constexpr std::size_t kPiece = 64 * 1024;
  static constexpr std::size_t kHeld = 1024 * 1024;

  const std::uint64_t m_size;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::string> m_pieces;
  std::size_t m_offset = 0;  // into m_pieces.front()
  std::size_t m_held = 0;
  std::uint64_t m_taken = 0;
  bool m_ended = false, m_failed = false, m_closed = false;
};

// How one message went: what the making threw, and what the sending threw
// (each empty when that side went well).
struct PipedSend {
  std::exception_ptr makeError;
  std::exception_ptr sendError;
};

// Sends a message of `size` bytes with `send`, which reads it from the pipe
// on a thread of its own, while `produce` makes it on the calling thread.
// When `produce` throws, `cut` is called before the sender hears of it (the
// sender then reads Broken).  When the sender ends early, `produce` is let
// go at its next piece.  Returns once the sending thread has ended.
PipedSend sendWhileMade(std::uint64_t size, const std::function<void(MessagePipe&)>& send,
                        const std::function<void(const std::function<void(std::string_view)>& sink)>& produce,
                        const std::function<void()>& cut);

}  // namespace qm::mailstore::remote
