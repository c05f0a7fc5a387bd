#include "app/ui_thread.h"

#include <QCoreApplication>
#include <QPointer>
#include <deque>
#include <mutex>
#include <utility>

namespace qm::app {

namespace {

class UiTaskQueue final : public QObject {
  Q_OBJECT
 public:
  void post(const QObject* context, std::function<void()> task) {
    {
      const std::lock_guard lock(m_mutex);
      m_tasks.push_back({context != nullptr, QPointer<const QObject>(context), std::move(task)});
    }
    QMetaObject::invokeMethod(this, "runOne", Qt::QueuedConnection);
  }

 private:
  Q_INVOKABLE void runOne() {
    Task task;
    {
      const std::lock_guard lock(m_mutex);
      if (m_tasks.empty()) return;
      task = std::move(m_tasks.front());
      m_tasks.pop_front();
    }
    if (!task.watched || task.context) task.run();
  }

  struct Task {
    bool watched = false;
    QPointer<const QObject> context;
    std::function<void()> run;
  };
  std::mutex m_mutex;
  std::deque<Task> m_tasks;
};

// One for the process, made on the application's thread as the application
// object is made, before any job's thread can post; it lives as long as the
// process.
UiTaskQueue* g_queue = nullptr;

void makeQueue() {
  if (!g_queue) g_queue = new UiTaskQueue;
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(makeQueue)

void postToUiThread(const QObject* context, std::function<void()> task) { g_queue->post(context, std::move(task)); }

}  // namespace qm::app

#include "ui_thread.moc"
