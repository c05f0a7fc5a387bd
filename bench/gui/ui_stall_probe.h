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
  explicit UiStallProbe(std::function<void()> onTick = {}) : m_onTick(std::move(onTick)) {
    m_timer.setInterval(kIntervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      const qint64 now = m_clock.elapsed();
      m_longestGap = std::max(m_longestGap, now - m_lastTick);
      m_lastTick = now;
      if (m_onTick) m_onTick();
    });
  }

  void start() {
    m_clock.start();
    m_lastTick = 0;
    m_timer.start();
  }
  void stop() { m_timer.stop(); }

  qint64 longestGapMs() const { return m_longestGap; }
  qint64 longestStallMs() const { return std::max<qint64>(0, m_longestGap - kIntervalMs); }

 private:
  static constexpr int kIntervalMs = 10;
  std::function<void()> m_onTick;
  QElapsedTimer m_clock;
  QTimer m_timer;
  qint64 m_longestGap = 0;
  qint64 m_lastTick = 0;
};

}  // namespace qm::bench
