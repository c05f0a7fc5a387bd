// Owns every running job: each on a QThread of its own, known by its id.
// UI thread only.  The UI thread never waits for a worker: stop() and
// stopAll() only ask, and whenIdle() runs its callback once the last job has
// ended.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/job.h"

class QThread;

namespace qm::app {

class JobRunner final : public QObject {
  Q_OBJECT
 public:
  explicit JobRunner(QObject* parent = nullptr);
  // Stops what still runs and waits for it: only reached when the program
  // ends without shutting its jobs down first.
  ~JobRunner() override;

  // Questions of jobs go to this service (none: they are declined).
  void setMessageService(MessageService* messages) { m_messages = messages; }

  JobId start(std::unique_ptr<Job> job);
  void stop(JobId id);
  void stopAll();
  bool running(JobId id) const { return m_jobs.count(id) != 0; }
  bool idle() const { return m_jobs.empty(); }
  std::size_t count() const { return m_jobs.size(); }
  // `callback` runs on the UI thread once no job runs (at once when idle).
  void whenIdle(std::function<void()> callback);

 Q_SIGNALS:
  void jobFinished(qm::app::JobId id);

 private:
  friend class Job;
  struct Entry {
    std::unique_ptr<Job> job;
    QThread* thread = nullptr;
  };
  // Called from job threads.
  void postBatch(JobId id, ReportBatch batch);
  void postQuestion(JobId id, std::shared_ptr<PendingQuestion> question);
  // UI thread.
  void deliver(JobId id, const ReportBatch& batch);
  void showQuestion(JobId id, const std::shared_ptr<PendingQuestion>& question);
  void finished(JobId id);

  std::map<JobId, Entry> m_jobs;
  JobId m_nextId = 1;
  MessageService* m_messages = nullptr;
  std::vector<std::function<void()>> m_idleCallbacks;
};

}  // namespace qm::app
