// How responsive the window stays: a 10 ms timer on the UI thread notes the
// longest time the event loop was kept from it.  A gap is the time between
// two ticks; the stall is what a gap took beyond the timer's 10 ms.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace qm::bench {

class UiStallProbe {
 public:
  // `onTick` runs on every tick, after the gap was noted.
  explicit UiStallProbe(std::function<void()> onTick = {}) : onTick_(std::move(onTick)) {
    timer_.setInterval(kIntervalMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.elapsed();
      longestGap_ = std::max(longestGap_, now - lastTick_);
      lastTick_ = now;
      if (onTick_) onTick_();
    });
  }

  void start() {
    clock_.start();
    lastTick_ = 0;
    timer_.start();
  }
  void stop() { timer_.stop(); }

  qint64 longestGapMs() const { return longestGap_; }
  qint64 longestStallMs() const { return std::max<qint64>(0, longestGap_ - kIntervalMs); }

 private:
  static constexpr int kIntervalMs = 10;
  std::function<void()> onTick_;
  QElapsedTimer clock_;
  QTimer timer_;
  qint64 longestGap_ = 0;
  qint64 lastTick_ = 0;
};

}  // namespace qm::bench
