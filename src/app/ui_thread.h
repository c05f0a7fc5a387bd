// Hands work from any thread to the application's (UI) thread.
//
// The task travels through a queue behind a std::mutex, and only a bare
// wake-up goes through Qt's event queue: every hand-over is then one the
// thread checker sees, which Qt's own queue (not built for it) is not.  Each
// task has its own wake-up, so tasks run one per event, in the order they were
// posted, as queued calls do, nested event loops included.
//
//   postToUiThread(this, [this, rows] { addRows(rows); });   // a job thread
#pragma once

#include <QObject>
#include <functional>

namespace qm::app {

// Runs `task` on the application's thread, unless `context` (an object of
// that thread, or null for none) is gone by then.  Any thread; needs a
// QCoreApplication.
void postToUiThread(const QObject* context, std::function<void()> task);

}  // namespace qm::app
