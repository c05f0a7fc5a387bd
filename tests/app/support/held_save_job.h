// A save job for dialog tests: reports what the test scripted, then waits
// until the test releases it (or it is stopped), and ends with the summary
// the test gave.
#pragma once

#include <condition_variable>
#include <mutex>

#include "app/job.h"
#include "jobs/save_job.h"

namespace qm::test {

class HeldSaveJob final : public app::Job {
 public:
  // Shared with the test, which keeps it after the runner took the job.
  struct Control {
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    bool stopSeen = false;
    void release() {
      std::lock_guard lock(mutex);
      released = true;
      cv.notify_all();
    }
  };

  HeldSaveJob(std::shared_ptr<Control> control, app::ReportBatch events, jobs::SaveSummary outcome)
      : m_control(std::move(control)), m_events(std::move(events)), summary(std::move(outcome)) {}

  void run() override {
    if (!m_events.empty()) post(m_events);
    std::unique_lock lock(m_control->mutex);
    while (!m_control->released && !stopping()) m_control->cv.wait_for(lock, std::chrono::milliseconds(5));
    if (stopping()) {
      m_control->stopSeen = true;
      summary.outcome = jobs::SaveOutcome::Cancelled;
    }
  }

  static jobs::SaveSummary summaryOf(app::Job& job) { return static_cast<HeldSaveJob&>(job).summary; }

 private:
  std::shared_ptr<Control> m_control;
  app::ReportBatch m_events;

 public:
  jobs::SaveSummary summary;
};

}  // namespace qm::test
