/*
 * Runs each job on a QThread of its own and carries its reports and questions to the UI thread.
 * From run(), a job posts batches and asks questions; the runner queues both to the UI thread,
 * where batches reach onEvents and questions reach the message service. Stopping sets the job's
 * token and declines its listed questions, so a job blocked in ask() wakes up. When the thread
 * ends, finished() removes the entry, calls finish() and onFinished, and then runs the idle
 * callbacks once no job is left.
 */
#include "app/job_runner.h"

#include <QThread>

#include "app/ui_thread.h"

namespace qm::app {

void Job::post(ReportBatch batch) {
  if (!batch.empty()) m_runner->postBatch(m_id, std::move(batch));
}

// The question is listed under the mutex before the stop flag is read, and requestStop() sets the
// flag before declining what is listed. Whichever of the two runs first, a stop ends the blocking
// get() below.
Answer Job::ask(const UserMessage& message) {
  auto question = std::make_shared<PendingQuestion>(message);
  std::future<Answer> answer = question->future();
  {
    const std::lock_guard lock(m_questionsMutex);
    m_questions.push_back(question);
  }
  // A stop that came before the question was listed still declines it.
  if (stopping())
    question->decline();
  else
    m_runner->postQuestion(m_id, question);
  const Answer a = answer.get();
  const std::lock_guard lock(m_questionsMutex);
  std::erase(m_questions, question);
  return a;
}

void Job::requestStop() {
  m_cancel.cancel();
  const std::lock_guard lock(m_questionsMutex);
  for (auto& q : m_questions) q->decline();
}

JobRunner::JobRunner(QObject* parent) : QObject(parent) {}

JobRunner::~JobRunner() {
  stopAll();
  for (auto& [id, entry] : m_jobs) {
    entry.thread->wait();
    delete entry.thread;
  }
}

JobId JobRunner::start(std::unique_ptr<Job> job) {
  const JobId id = m_nextId++;
  job->m_id = id;
  job->m_runner = this;
  Job* raw = job.get();
  QThread* thread = QThread::create([raw] { raw->run(); });
  thread->setObjectName(QStringLiteral("job-%1").arg(id));
  // Queued: runs on the UI thread after every batch the job posted.
  connect(
      thread, &QThread::finished, this, [this, id] { finished(id); }, Qt::QueuedConnection);
  m_jobs.emplace(id, Entry{std::move(job), thread});
  thread->start();
  return id;
}

void JobRunner::stop(JobId id) {
  const auto it = m_jobs.find(id);
  if (it == m_jobs.end()) return;
  it->second.job->requestStop();
  if (m_messages) m_messages->closeFor(id);
}

void JobRunner::stopAll() {
  for (auto& [id, entry] : m_jobs) {
    entry.job->requestStop();
    if (m_messages) m_messages->closeFor(id);
  }
}

void JobRunner::whenIdle(std::function<void()> callback) {
  if (m_jobs.empty())
    callback();
  else
    m_idleCallbacks.push_back(std::move(callback));
}

void JobRunner::postBatch(JobId id, ReportBatch batch) {
  postToUiThread(this, [this, id, b = std::move(batch)] { deliver(id, b); });
}

void JobRunner::postQuestion(JobId id, std::shared_ptr<PendingQuestion> question) {
  postToUiThread(this, [this, id, q = std::move(question)] { showQuestion(id, q); });
}

void JobRunner::deliver(JobId id, const ReportBatch& batch) {
  const auto it = m_jobs.find(id);
  if (it != m_jobs.end() && it->second.job->onEvents) it->second.job->onEvents(batch);
}

void JobRunner::showQuestion(JobId id, const std::shared_ptr<PendingQuestion>& question) {
  const auto it = m_jobs.find(id);
  if (it == m_jobs.end() || it->second.job->stopping() || !m_messages) {
    question->decline();
    return;
  }
  m_messages->askFor(id, question->message(), [question](Answer a) { question->answer(a); });
}

void JobRunner::finished(JobId id) {
  const auto it = m_jobs.find(id);
  if (it == m_jobs.end()) return;
  // Erasing the entry before finish() and onFinished means running(id) is false and idle() is
  // current while they run.
  Entry entry = std::move(it->second);
  m_jobs.erase(it);
  entry.thread->wait();  // has returned from run(): `finished` was its last act
  delete entry.thread;
  // A box the job left open closes declined.
  if (m_messages) m_messages->closeFor(id);
  entry.job->finish();
  if (entry.job->onFinished) entry.job->onFinished(*entry.job);
  Q_EMIT jobFinished(id);
  entry.job.reset();
  if (m_jobs.empty()) {
    // The callbacks are moved out first, so a callback that starts a job and calls whenIdle() adds
    // to a fresh list, not to the one being run.
    auto callbacks = std::move(m_idleCallbacks);
    m_idleCallbacks.clear();
    for (auto& cb : callbacks) cb();
  }
}

}  // namespace qm::app
