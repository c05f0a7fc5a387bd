// A TCP relay on loopback between a client under test and a server, which
// passes bytes both ways as they come and can be told to lose the server's
// next answer: once the client has sent a given number of bytes more, the
// server's next bytes are swallowed and both connections closed, as a link
// that goes down at the worst moment does.  Bytes are counted, not read:
// the relay sees TLS records only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "support/server_process.h"

namespace qm::test {

class TcpRelay {
 public:
  explicit TcpRelay(std::uint16_t target) : target_(target) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopbackAddress(0);
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listener_, 8) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~TcpRelay() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (auto& t : connections_) t.join();
  }
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  std::uint16_t port() const { return port_; }

  // Once the client has sent `bytes` more bytes (on any connection), the
  // server's next bytes are swallowed, `beforeCut` runs (on the relay's
  // thread), and both connections are closed.  Later connections pass.
  void loseNextAnswerAfter(std::uint64_t bytes, std::function<void()> beforeCut) {
    std::lock_guard lock(mutex_);
    armedBytes_ = bytes;
    sinceArmed_ = 0;
    beforeCut_ = std::move(beforeCut);
  }
  // The server's bytes on the connections open now are swallowed from here
  // on (its answers never come), until cut() closes them.
  void holdAnswers() {
    std::lock_guard lock(mutex_);
    held_ = connections_.size();
  }
  // Closes the connections open now (later connections pass).
  void cut() {
    std::lock_guard lock(mutex_);
    cut_ = connections_.size();
  }
  // Called with the client's bytes sent so far (every connection), on the
  // relay's thread, before they are passed on.
  void onClientBytes(std::function<void(std::uint64_t)> hook) {
    std::lock_guard lock(mutex_);
    onUp_ = std::move(hook);
  }

 private:
  void acceptLoop() {
    for (;;) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      if (stopping_) {
        ::close(client);
        return;
      }
      std::lock_guard lock(mutex_);
      connections_.emplace_back([this, client, index = connections_.size()] { relay(client, index); });
    }
  }

  void relay(int client, std::size_t index) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = loopbackAddress(target_);
    if (::connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      ::close(server);
      ::close(client);
      return;
    }
    char buffer[65536];
    for (;;) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(fds, 2, 20) < 0) break;
      if (stopping_) break;
      {
        std::lock_guard lock(mutex_);
        if (index < cut_) break;
      }
      if (fds[0].revents) {
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        std::function<void(std::uint64_t)> hook;
        std::uint64_t total = 0;
        {
          std::lock_guard lock(mutex_);
          up_ += static_cast<std::uint64_t>(n);
          total = up_;
          if (armedBytes_) sinceArmed_ += static_cast<std::uint64_t>(n);
          hook = onUp_;
        }
        if (hook) hook(total);
        if (!writeAll(server, buffer, static_cast<std::size_t>(n))) break;
      }
      if (fds[1].revents) {
        const ssize_t n = ::read(server, buffer, sizeof buffer);
        if (n <= 0) break;
        std::function<void()> cut;
        bool held = false;
        {
          std::lock_guard lock(mutex_);
          held = index < held_;
          if (armedBytes_ && sinceArmed_ >= armedBytes_) {
            armedBytes_ = 0;
            cut = std::move(beforeCut_);
            beforeCut_ = nullptr;
            if (!cut) cut = [] {};
          }
        }
        if (cut) {
          cut();
          break;
        }
        if (held) continue;
        if (!writeAll(client, buffer, static_cast<std::size_t>(n))) break;
      }
    }
    ::close(server);
    ::close(client);
  }

  // A peer gone (a server stopped by the test) fails the write rather than
  // killing the test with SIGPIPE.
  static bool writeAll(int fd, const char* data, std::size_t size) {
    while (size) {
      const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  const std::uint16_t target_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::uint64_t up_ = 0, armedBytes_ = 0, sinceArmed_ = 0;
  std::size_t held_ = 0, cut_ = 0;  // connections below these indexes are held, cut
  std::function<void()> beforeCut_;
  std::function<void(std::uint64_t)> onUp_;
};

}  // namespace qm::test
