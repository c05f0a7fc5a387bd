/*
 * Carries one message's bytes from the making thread to a sending thread through a mutex-guarded
 * queue of pieces. put() blocks once a mebibyte is held and read() drains it, and one condition
 * variable wakes both sides on every change. sendWhileMade() runs the sender on its own thread,
 * feeds it from produce on the caller's thread, and joins before returning, so the pipe and
 * outcome outlive the sender.
 */
#include "mailstore/remote/message_pipe.h"

#include <algorithm>
#include <thread>

namespace qm::mailstore::remote {

void MessagePipe::put(std::string_view piece) {
  std::unique_lock lock(m_mutex);
  while (!piece.empty()) {
    m_changed.wait(lock, [&] { return m_closed || m_held < kHeld; });
    if (m_closed) throw Closed{};
    const std::size_t n = std::min(piece.size(), kPiece);
    m_pieces.emplace_back(piece.substr(0, n));
    m_held += n;
    piece.remove_prefix(n);
    m_changed.notify_all();
  }
}

void MessagePipe::end(bool failed) {
  std::lock_guard lock(m_mutex);
  m_ended = true;
  m_failed = failed;
  m_changed.notify_all();
}

void MessagePipe::close() {
  std::lock_guard lock(m_mutex);
  m_closed = true;
  m_changed.notify_all();
}

std::size_t MessagePipe::read(std::uint8_t* out, std::size_t count) {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [&] { return m_ended || (!m_pieces.empty() && m_taken + 1 < m_size); });
  // An end with nothing left queued means the maker gave too few bytes.
  if (m_pieces.empty() || m_failed) throw Broken();
  std::string& front = m_pieces.front();
  std::size_t n = std::min(count, front.size() - m_offset);
  if (!m_ended) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, m_size - 1 - m_taken));
  std::copy_n(front.data() + m_offset, n, out);
  m_offset += n;
  m_taken += n;
  if (m_offset == front.size()) {
    m_held -= front.size();
    m_pieces.pop_front();
    m_offset = 0;
    m_changed.notify_all();
  }
  return n;
}

PipedSend sendWhileMade(std::uint64_t size, const std::function<void(MessagePipe&)>& send,
                        const std::function<void(const std::function<void(std::string_view)>& sink)>& produce,
                        const std::function<void()>& cut) {
  MessagePipe pipe(size);
  PipedSend outcome;
  std::thread sender([&] {
    try {
      send(pipe);
    } catch (...) {
      outcome.sendError = std::current_exception();
    }
    pipe.close();
  });
  bool letGo = false;
  try {
    produce([&](std::string_view piece) { pipe.put(piece); });
    pipe.end(false);
  } catch (const MessagePipe::Closed&) {
    // The sender ended early: its error tells why.
    letGo = true;
  } catch (...) {
    outcome.makeError = std::current_exception();
    // Cut before the sender hears of it: not one more byte may go out.
    cut();
    pipe.end(true);
  }
  sender.join();
  // The maker was stopped by Closed, so the sender has ended. If it threw nothing, the message
  // still went short, and this error says so.
  if (letGo && !outcome.sendError)
    outcome.sendError = std::make_exception_ptr(std::runtime_error("the message was not sent whole"));
  return outcome;
}

}  // namespace qm::mailstore::remote
