// A job: one long piece of work on a thread of its own (a store's traverse,
// its scan, a save, one item's save or preview).  The job holds copies of
// everything it reads (options, the store's shared pointer) and its own stop
// flag; it reports only through events and questions, which the runner
// brings to the UI thread.  Subclasses implement run() and, on the UI thread,
// finish().
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "app/message_service.h"
#include "app/report_event.h"
#include "jobs/cancel_token.h"

namespace qm::app {

class JobRunner;

// One question of a job, answered once: by the user, or declined when the
// job is stopped or the program closes.
class PendingQuestion {
 public:
  explicit PendingQuestion(UserMessage message) : m_message(std::move(message)) {}
  const UserMessage& message() const { return m_message; }
  // The first answer wins; later ones are ignored.
  void answer(Answer a) {
    std::call_once(m_once, [&] { m_promise.set_value(a); });
  }
  void decline() { answer(declinedAnswer(m_message.buttons)); }
  std::future<Answer> future() { return m_promise.get_future(); }

 private:
  UserMessage m_message;
  std::promise<Answer> m_promise;
  std::once_flag m_once;
};

class Job {
 public:
  virtual ~Job() = default;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  JobId id() const { return m_id; }
  // The job's own stop request: set by JobRunner::stop(), watched by the
  // front door's steps.
  jobs::CancelToken& cancelToken() { return m_cancel; }
  bool stopping() const { return m_cancel.cancelled(); }

  // On the job's thread: the whole work.
  virtual void run() = 0;
  // On the UI thread after run() returned and every event was delivered.
  virtual void finish() {}

  // Where the job's event batches go, on the UI thread (set before start).
  std::function<void(const ReportBatch&)> onEvents;
  // Runs on the UI thread once the job has finished (after finish()).
  std::function<void(Job&)> onFinished;

 protected:
  Job() = default;

  // From run(): hands a batch to the UI thread.
  void post(ReportBatch batch);
  // From run(): asks the user and waits for the answer (declined when the
  // job is stopped meanwhile).
  Answer ask(const UserMessage& message);

 private:
  friend class JobRunner;
  void requestStop();

  JobId m_id = 0;
  JobRunner* m_runner = nullptr;
  jobs::CancelToken m_cancel;
  std::mutex m_questionsMutex;
  std::vector<std::shared_ptr<PendingQuestion>> m_questions;
};

}  // namespace qm::app
