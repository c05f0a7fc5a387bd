#include "convert/read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace qm::test {
namespace {

using convert::ReadAhead;
using convert::ReadAheadItem;

std::string subjectOf(const ReadAheadItem& item) {
  return item.record && item.record->displayName ? *item.record->displayName : std::string();
}

// Step s reads as a record named after it, `bytes(s)` large.
ReadAhead::ReadStep named(std::function<std::uint64_t(std::size_t)> bytes, std::atomic<std::size_t>* reads = nullptr) {
  return [bytes = std::move(bytes), reads](ReadAheadItem& item) {
    item.record = std::make_unique<store::ItemRecord>();
    item.record->displayName = "step " + std::to_string(item.step);
    item.bytes = bytes(item.step);
    item.read = true;
    if (reads) reads->fetch_add(1);
  };
}

TEST(ReadAhead, GivesEveryStepInOrderWithinTheByteBound) {
  constexpr std::uint64_t kLimit = 1u << 20;
  std::atomic<std::size_t> reads{0};
  ReadAhead ahead(200, named([](std::size_t) { return kLimit / 4; }, &reads), nullptr, kLimit);
  // Let the reader run ahead as far as it may before anything is taken.
  while (reads.load() < 5) std::this_thread::yield();
  for (std::size_t step = 0; step < 200; ++step) {
    const auto item = ahead.take(step);
    ASSERT_TRUE(item) << step;
    EXPECT_EQ(subjectOf(*item), "step " + std::to_string(step));
  }
  EXPECT_EQ(ahead.peakBytes(), kLimit);  // four records waited, never a fifth
  EXPECT_FALSE(ahead.take(200));
}

// Several readers end their reads in any order (here each read takes a
// varying time); the consumer still gets every step in order, and the queue
// goes past its bound only by records the consumer waits for.
TEST(ReadAhead, SeveralReadersGiveEveryStepInOrder) {
  constexpr std::uint64_t kLimit = 1u << 20;
  constexpr unsigned kReaders = 4;
  std::atomic<std::size_t> reads{0};
  auto step = named([](std::size_t) { return kLimit / 4; }, &reads);
  ReadAhead ahead(
      300,
      [&step](ReadAheadItem& item) {
        std::this_thread::sleep_for(std::chrono::microseconds((item.step * 7919) % 5 * 100));
        step(item);
      },
      nullptr, kLimit, kReaders);
  for (std::size_t s = 0; s < 300; ++s) {
    if (s % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // let the readers fill the queue
    const auto item = ahead.take(s);
    ASSERT_TRUE(item) << s;
    EXPECT_EQ(subjectOf(*item), "step " + std::to_string(s));
  }
  EXPECT_FALSE(ahead.take(300));
  EXPECT_EQ(reads.load(), 300u);
  EXPECT_LE(ahead.peakBytes(), kLimit + (kReaders - 1) * (kLimit / 4));
}

// What the consumer is done with goes back to the readers, which free it
// before their next read: the first full batch is freed on a reader thread
// (the reader cannot have read every step by then), each prepared item
// while its record still exists, and everything given back is freed once.
TEST(ReadAhead, WhatIsGivenBackIsFreedByTheReaders) {
  constexpr std::uint64_t kLimit = 1u << 20;
  struct Freed {
    std::mutex lock;
    std::size_t count = 0, offConsumer = 0, recordGone = 0;
  } freed;
  const std::thread::id consumer = std::this_thread::get_id();
  struct Made final : convert::PreparedItem {
    Made(Freed& f, const store::ItemRecord& r, std::thread::id c) : freed(f), record(r), consumer(c) {}
    ~Made() override {
      const std::lock_guard guard(freed.lock);
      ++freed.count;
      if (std::this_thread::get_id() != consumer) ++freed.offConsumer;
      if (!record.displayName || !record.displayName->starts_with("step ")) ++freed.recordGone;
    }
    Freed& freed;
    const store::ItemRecord& record;
    std::thread::id consumer;
  };
  auto step = named([](std::size_t) { return kLimit / 4; });
  {
    ReadAhead ahead(
        100,
        [&](ReadAheadItem& item) {
          step(item);
          item.prepared = std::make_unique<Made>(freed, *item.record, consumer);
        },
        nullptr, kLimit);
    for (std::size_t s = 0; s < 100; ++s) {
      auto item = ahead.take(s);
      ASSERT_TRUE(item) << s;
      ahead.giveBack(std::move(item->prepared), std::move(item->record));
    }
  }
  EXPECT_EQ(freed.count, 100u);
  EXPECT_GE(freed.offConsumer, 16u);
  EXPECT_EQ(freed.recordGone, 0u);
}

TEST(ReadAhead, ARecordLargerThanTheBoundStillGoesThroughAlone) {
  constexpr std::uint64_t kLimit = 1u << 20;
  ReadAhead ahead(6, named([](std::size_t s) { return s == 3 ? 3 * kLimit : 1024; }), nullptr, kLimit);
  for (std::size_t step = 0; step < 6; ++step) ASSERT_TRUE(ahead.take(step)) << step;
  EXPECT_EQ(ahead.peakBytes(), 3 * kLimit);
}

TEST(ReadAhead, StepsPassedOverOrNotTakenComeBackEmpty) {
  ReadAhead ahead(
      8,
      [](ReadAheadItem& item) {
        if (item.step % 2) return;  // passed over: the consumer reads it itself
        item.record = std::make_unique<store::ItemRecord>();
        item.record->displayName = "step " + std::to_string(item.step);
        item.read = true;
      },
      nullptr);
  EXPECT_EQ(subjectOf(*ahead.take(0)), "step 0");
  EXPECT_FALSE(ahead.take(1));
  EXPECT_EQ(subjectOf(*ahead.take(4)), "step 4");  // 2 and 3 are dropped
  EXPECT_FALSE(ahead.take(7));
}

TEST(ReadAhead, AReadThatThrowsThrowsAtItsStep) {
  ReadAhead ahead(
      4,
      [](ReadAheadItem& item) {
        if (item.step == 2) throw std::runtime_error("bad block");
        item.read = true;
        item.record = std::make_unique<store::ItemRecord>();
      },
      nullptr);
  EXPECT_TRUE(ahead.take(0));
  EXPECT_TRUE(ahead.take(1));
  EXPECT_THROW(ahead.take(2), std::runtime_error);
  EXPECT_TRUE(ahead.take(3));
}

// A stop ends the reading (the consumer finds nothing more), and a consumer
// that leaves while the reader waits for room does not wait for the rest.
TEST(ReadAhead, AStopOrAConsumerThatLeavesEndsTheReader) {
  for (const unsigned readers : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(readers) + " readers");
    std::atomic<bool> stop{false};
    {
      ReadAhead ahead(
          1'000'000, named([](std::size_t) { return 1; }), [&stop] { return stop.load(); }, 64, readers);
      ASSERT_TRUE(ahead.take(0));
      stop = true;
      EXPECT_FALSE(ahead.take(999'999));
    }
    std::atomic<std::size_t> reads{0};
    {
      ReadAhead ahead(1'000'000, named([](std::size_t) { return 1u << 20; }, &reads), nullptr, 1u << 20, readers);
      ASSERT_TRUE(ahead.take(0));
      while (reads.load() < readers + 2) std::this_thread::yield();  // one queued, the readers waiting for room
    }
    EXPECT_LT(reads.load(), 10u);
  }
}

}  // namespace
}  // namespace qm::test
