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
  explicit TcpRelay(std::uint16_t target) : m_target(target) {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopbackAddress(0);
    socklen_t len = sizeof a;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_listener, 8) == 0 &&
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      m_port = ntohs(a.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
  }
  ~TcpRelay() {
    m_stopping = true;
    ::shutdown(m_listener, SHUT_RDWR);
    ::close(m_listener);
    m_acceptor.join();
    std::lock_guard lock(m_mutex);
    for (auto& t : m_connections) t.join();
  }
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  std::uint16_t port() const { return m_port; }

  // Once the client has sent `bytes` more bytes (on any connection), the
  // server's next bytes are swallowed, `beforeCut` runs (on the relay's
  // thread), and both connections are closed.  Later connections pass.
  void loseNextAnswerAfter(std::uint64_t bytes, std::function<void()> beforeCut) {
    std::lock_guard lock(m_mutex);
    m_armedBytes = bytes;
    m_sinceArmed = 0;
    m_beforeCut = std::move(beforeCut);
  }
  // The server's bytes on the connections open now are swallowed from here
  // on (its answers never come), until cut() closes them.
  void holdAnswers() {
    std::lock_guard lock(m_mutex);
    m_held = m_connections.size();
  }
  // Closes the connections open now (later connections pass).
  void cut() {
    std::lock_guard lock(m_mutex);
    m_cut = m_connections.size();
  }
  // Called with the client's bytes sent so far (every connection), on the
  // relay's thread, before they are passed on.
  void onClientBytes(std::function<void(std::uint64_t)> hook) {
    std::lock_guard lock(m_mutex);
    m_onUp = std::move(hook);
  }

 private:
  void acceptLoop() {
    for (;;) {
      const int client = ::accept(m_listener, nullptr, nullptr);
      if (client < 0) return;
      if (m_stopping) {
        ::close(client);
        return;
      }
      std::lock_guard lock(m_mutex);
      m_connections.emplace_back([this, client, index = m_connections.size()] { relay(client, index); });
    }
  }

  void relay(int client, std::size_t index) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = loopbackAddress(m_target);
    if (::connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      ::close(server);
      ::close(client);
      return;
    }
    char buffer[65536];
    for (;;) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(fds, 2, 20) < 0) break;
      if (m_stopping) break;
      {
        std::lock_guard lock(m_mutex);
        if (index < m_cut) break;
      }
      if (fds[0].revents) {
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        std::function<void(std::uint64_t)> hook;
        std::uint64_t total = 0;
        {
          std::lock_guard lock(m_mutex);
          m_up += static_cast<std::uint64_t>(n);
          total = m_up;
          if (m_armedBytes) m_sinceArmed += static_cast<std::uint64_t>(n);
          hook = m_onUp;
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
          std::lock_guard lock(m_mutex);
          held = index < m_held;
          if (m_armedBytes && m_sinceArmed >= m_armedBytes) {
            m_armedBytes = 0;
            cut = std::move(m_beforeCut);
            m_beforeCut = nullptr;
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

  const std::uint16_t m_target;
  int m_listener = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::thread m_acceptor;
  std::mutex m_mutex;
  std::vector<std::thread> m_connections;
  std::uint64_t m_up = 0, m_armedBytes = 0, m_sinceArmed = 0;
  std::size_t m_held = 0, m_cut = 0;  // connections below these indexes are held, cut
  std::function<void()> m_beforeCut;
  std::function<void(std::uint64_t)> m_onUp;
};

}  // namespace qm::test
