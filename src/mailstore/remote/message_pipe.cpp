#include "mailstore/remote/message_pipe.h"

#include <algorithm>
#include <thread>

namespace qm::mailstore::remote {

void MessagePipe::put(std::string_view piece) {
  std::unique_lock lock(mutex_);
  while (!piece.empty()) {
    changed_.wait(lock, [&] { return closed_ || held_ < kHeld; });
    if (closed_) throw Closed{};
    const std::size_t n = std::min(piece.size(), kPiece);
    pieces_.emplace_back(piece.substr(0, n));
    held_ += n;
    piece.remove_prefix(n);
    changed_.notify_all();
  }
}

void MessagePipe::end(bool failed) {
  std::lock_guard lock(mutex_);
  ended_ = true;
  failed_ = failed;
  changed_.notify_all();
}

void MessagePipe::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

std::size_t MessagePipe::read(std::uint8_t* out, std::size_t count) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return ended_ || (!pieces_.empty() && taken_ + 1 < size_); });
  if (pieces_.empty() || failed_) throw Broken();
  std::string& front = pieces_.front();
  std::size_t n = std::min(count, front.size() - offset_);
  if (!ended_) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - 1 - taken_));
  std::copy_n(front.data() + offset_, n, out);
  offset_ += n;
  taken_ += n;
  if (offset_ == front.size()) {
    held_ -= front.size();
    pieces_.pop_front();
    offset_ = 0;
    changed_.notify_all();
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
  if (letGo && !outcome.sendError)
    outcome.sendError = std::make_exception_ptr(std::runtime_error("the message was not sent whole"));
  return outcome;
}

}  // namespace qm::mailstore::remote
