// A one-way channel from a job's thread to a receiver on the UI thread that
// may be gone by the time a value arrives.  The receiver is set and cleared
// on the UI thread only, and every value is delivered there (postToUiThread),
// so a value sent after the receiver went away is dropped instead of reaching
// a destroyed object.
//
//   UiChannel<std::vector<Row>> channel;
//   channel.connect([this](std::vector<Row> rows) { addRows(rows); });   // UI thread
//   job->channel = channel;                                               // a copy
//   channel.send(std::move(rows));                                        // job thread
//   channel.disconnect();                                                 // UI thread, in the destructor
#pragma once

#include <functional>
#include <memory>

#include "app/ui_thread.h"

namespace qm::app {

template <class T>
class UiChannel {
 public:
  UiChannel() : m_state(std::make_shared<State>()) {}

  // UI thread.
  void connect(std::function<void(T)> receiver) { m_state->receiver = std::move(receiver); }
  void disconnect() { m_state->receiver = nullptr; }

  // Any thread.
  void send(T value) const {
    postToUiThread(nullptr, [state = m_state, v = std::move(value)]() mutable {
      if (state->receiver) state->receiver(std::move(v));
    });
  }

 private:
  struct State {
    std::function<void(T)> receiver;  // read and written on the UI thread only
  };
  std::shared_ptr<State> m_state;
};

}  // namespace qm::app
