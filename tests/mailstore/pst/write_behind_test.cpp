#include "mailstore/pst/write_behind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

using mailstore::pst::WriteBehind;

// An empty file of the test's own folder, open for reading and writing.
UniqueFd scratchFile(const TempDir& dir) {
  return UniqueFd(::open((dir / "scratch").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
}

Bytes filled(std::size_t size, std::uint8_t value) { return Bytes(size, value); }

Bytes fileBytes(int fd) {
  Bytes out(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)));
  if (!out.empty() && ::pread(fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size())) out.clear();
  return out;
}

// Writes land at their offsets in the order handed over (a later write over
// an earlier one wins), whatever their number against the depth.
TEST(WriteBehind, WritesLandInTheOrderHandedOver) {
  TempDir dir;
  UniqueFd fd = scratchFile(dir);
  ASSERT_TRUE(fd);
  Bytes expected(64 * 1000, 0);
  {
    WriteBehind behind(fd.get(), 2);
    for (std::size_t i = 0; i < 64; ++i) {
      Bytes piece = behind.spare();
      piece.assign(1000, static_cast<std::uint8_t>(i + 1));
      behind.write(i * 1000, std::move(piece));
      std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(i * 1000), 1000, static_cast<std::uint8_t>(i + 1));
    }
    behind.write(500, filled(1000, 0xEE));  // over the end of the first and the start of the second
    std::fill_n(expected.begin() + 500, 1000, std::uint8_t{0xEE});
    behind.drain();
    EXPECT_EQ(behind.failure(), 0);
    EXPECT_EQ(fileBytes(fd.get()), expected);
  }
}

// A write's finishing work is done on its bytes before they land, in the
// order of the writes.
TEST(WriteBehind, EachWriteIsFinishedBeforeItLands) {
  TempDir dir;
  UniqueFd fd = scratchFile(dir);
  ASSERT_TRUE(fd);
  std::vector<std::size_t> order;  // written by the writing thread only, read after drain()
  Bytes expected;
  {
    WriteBehind behind(fd.get(), 2);
    for (std::size_t i = 0; i < 12; ++i) {
      WriteBehind::Finish finish;
      if (i % 3 != 2)
        finish = [i, &order](std::span<std::uint8_t> bytes) {
          for (auto& b : bytes) b = static_cast<std::uint8_t>(b + 0x40);
          order.push_back(i);
        };
      behind.write(i * 100, filled(100, static_cast<std::uint8_t>(i)), std::move(finish));
      expected.insert(expected.end(), 100, static_cast<std::uint8_t>(i % 3 != 2 ? i + 0x40 : i));
    }
    behind.drain();
    EXPECT_EQ(behind.failure(), 0);
    EXPECT_EQ(fileBytes(fd.get()), expected);
  }
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 3, 4, 6, 7, 9, 10}));
}

// A write the system refuses is told by failure() with its errno; nothing
// handed over after it is written, and nothing waits for it.
TEST(WriteBehind, AFailedWriteStopsTheRestAndIsTold) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
  WriteBehind behind(writeEnd.get(), 1);  // a pipe has no offsets: pwrite fails with ESPIPE
  for (int i = 0; i < 5; ++i) behind.write(0, filled(100, 1));
  behind.drain();
  EXPECT_EQ(behind.failure(), ESPIPE);
  behind.write(0, filled(100, 2));
  behind.drain();
  EXPECT_EQ(behind.failure(), ESPIPE);
}

// Waits until the flushing thread has flushed at least once after the
// writes (a flush asked for and not yet begun is left to the owner's own by
// settle(), so that is not waited for here).
bool flushedBehind(WriteBehind& behind) {
  behind.drain();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (behind.durableFlushes() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  behind.settle();
  return behind.durableFlushes() > 0;
}

// As the file grows, its data is flushed to the disk behind the writes, so
// the flush that ends it has little left to wait for; the contents are as
// without.  A flush that fails there is told like a failed write: the
// system would tell it to that one flush only, and the owner's last flush
// would then report success.
TEST(WriteBehind, WhatIsWrittenIsFlushedBehindTheWritesAndAFailedFlushIsTold) {
  TempDir dir;
  UniqueFd fd = scratchFile(dir);
  ASSERT_TRUE(fd);
  {
    WriteBehind behind(fd.get(), 2, 4000);
    for (std::size_t i = 0; i < 10; ++i) behind.write(i * 1000, filled(1000, static_cast<std::uint8_t>(i)));
    EXPECT_TRUE(flushedBehind(behind));
    EXPECT_EQ(behind.failure(), 0);
    Bytes expected;
    for (std::size_t i = 0; i < 10; ++i) expected.insert(expected.end(), 1000, static_cast<std::uint8_t>(i));
    EXPECT_EQ(fileBytes(fd.get()), expected);
  }
  {
    WriteBehind behind(fd.get(), 2, 0);  // all flushing left to the owner
    for (std::size_t i = 0; i < 10; ++i) behind.write(i * 1000, filled(1000, 1));
    behind.settle();
    EXPECT_EQ(behind.durableFlushes(), 0u);
  }
  // /dev/null takes writes but cannot be flushed.
  UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(null);
  WriteBehind behind(null.get(), 2, 4000);
  for (std::size_t i = 0; i < 10; ++i) behind.write(i * 1000, filled(1000, 1));
  ASSERT_TRUE(flushedBehind(behind));
  EXPECT_EQ(behind.failure(), EINVAL);
}

}  // namespace
}  // namespace qm::test
