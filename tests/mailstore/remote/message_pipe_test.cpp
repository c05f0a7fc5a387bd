// The hand-over of a message between the thread that makes it and the one
// that sends it, with a sender that reads from the pipe as the upload's
// does; run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "mailstore/remote/message_pipe.h"

namespace qm::test {
namespace {

using mailstore::remote::MessagePipe;
using mailstore::remote::PipedSend;
using mailstore::remote::sendWhileMade;

std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 23 + i / 7919 % 3);
  return s;
}

// Hands `text` over in pieces of `piece` bytes, the first `count` bytes only.
auto maker(const std::string& text, std::size_t piece, std::size_t count, std::size_t* given = nullptr) {
  return [&text, piece, count, given](const std::function<void(std::string_view)>& sink) {
    for (std::size_t at = 0; at < count; at += piece) {
      sink(std::string_view(text).substr(at, std::min(piece, count - at)));
      if (given) *given = std::min(count, at + piece);
    }
  };
}

TEST(PipedSend, TheSenderGetsTheBytesAsMade) {
  struct Case {
    std::size_t size, piece, read;
  };
  for (const Case c :
       {Case{0, 1, 1}, Case{1, 1, 1}, Case{2, 1, 7}, Case{3'000'001, 8192, 65536}, Case{3'000'001, 100'000, 1000}}) {
    SCOPED_TRACE(std::to_string(c.size) + " in pieces of " + std::to_string(c.piece) + ", read by " +
                 std::to_string(c.read));
    const std::string text = pattern(c.size);
    std::string got;
    const PipedSend outcome = sendWhileMade(
        c.size,
        [&](MessagePipe& pipe) {
          std::vector<std::uint8_t> buffer(c.read);
          while (got.size() < c.size) {
            const std::size_t n = pipe.read(buffer.data(), std::min(c.read, c.size - got.size()));
            ASSERT_GT(n, 0u);
            got.append(reinterpret_cast<const char*>(buffer.data()), n);
          }
        },
        maker(text, c.piece, c.size), [] { FAIL() << "cut"; });
    EXPECT_FALSE(outcome.makeError);
    EXPECT_FALSE(outcome.sendError);
    EXPECT_TRUE(got == text);
  }
}

// A maker that fails: the cut comes before the sender learns of it, and the
// sender never gets the last byte, so no message is ever complete.
TEST(PipedSend, AFailedMakingIsCutBeforeTheSenderHearsAndNeverCompletes) {
  const std::string text = pattern(3'000'001);
  for (const std::size_t count : {std::size_t{0}, text.size() / 2, text.size()}) {
    SCOPED_TRACE("fails after " + std::to_string(count) + " bytes");
    std::atomic<bool> cut = false;
    bool cutFirst = false;
    std::size_t received = 0;
    const auto makeThenFail = [&](const std::function<void(std::string_view)>& sink) {
      maker(text, 8192, count)(sink);
      throw std::runtime_error("source failed");
    };
    const PipedSend outcome = sendWhileMade(
        text.size(),
        [&](MessagePipe& pipe) {
          std::uint8_t buffer[32768];
          try {
            for (;;) received += pipe.read(buffer, sizeof buffer);
          } catch (const MessagePipe::Broken&) {
            cutFirst = cut;
            throw;
          }
        },
        makeThenFail, [&] { cut = true; });
    ASSERT_TRUE(outcome.makeError);
    EXPECT_THROW(std::rethrow_exception(outcome.makeError), std::runtime_error);
    EXPECT_THROW(std::rethrow_exception(outcome.sendError), MessagePipe::Broken);
    EXPECT_TRUE(cutFirst);
    EXPECT_LE(received, count);
    EXPECT_LT(received, text.size());
  }
}

// A sender that ends early, failing or not, lets the maker go at its next
// piece however much is left to make; the outcome says the sending failed.
TEST(PipedSend, ASenderThatEndsEarlyLetsTheMakerGo) {
  const std::string text = pattern(3'000'001);
  struct Case {
    const char* what;
    std::size_t reads;  // bytes the sender takes before it ends
    bool throws;
  };
  for (const Case c : {Case{"refused at once", 0, true}, Case{"dropped after 100 KB", 100'000, true},
                       Case{"ends quietly after 100 KB", 100'000, false}}) {
    SCOPED_TRACE(c.what);
    std::size_t given = 0;
    const PipedSend outcome = sendWhileMade(
        text.size(),
        [&](MessagePipe& pipe) {
          std::uint8_t buffer[1000];
          for (std::size_t taken = 0; taken < c.reads;) taken += pipe.read(buffer, sizeof buffer);
          if (c.throws) throw std::runtime_error("refused");
        },
        maker(text, 8192, text.size(), &given), [] { FAIL() << "cut"; });
    EXPECT_FALSE(outcome.makeError);
    EXPECT_TRUE(outcome.sendError);
    EXPECT_LT(given, text.size());
  }
}

}  // namespace
}  // namespace qm::test
