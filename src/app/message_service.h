// The program's one message box, as a service: commands ask and wait for the
// answer; a job's question is shown when no other box is open and answered
// through a callback, and it closes declined when its job ends.  UI thread
// only.
#pragma once

#include <cstdint>
#include <functional>

#include "convert/reporter.h"

namespace qm::app {

using convert::Answer;
using convert::Buttons;
using convert::IconKind;
using convert::UserMessage;

using JobId = std::uint64_t;

// What a box answers when it is closed without a choice (Esc, the close box,
// its job ending): Cancel (Abort) or No; OK for a box with one OK button.
constexpr Answer declinedAnswer(Buttons buttons) {
  switch (buttons) {
    case Buttons::YesNo:
      return Answer::No;
    case Buttons::OkCancel:
    case Buttons::ContinueAbort:
      return Answer::Cancel;
    case Buttons::Ok:
      break;
  }
  return Answer::Ok;
}

class MessageService {
 public:
  virtual ~MessageService() = default;
  // Shows the box and returns the answer.
  virtual Answer ask(const UserMessage& message) = 0;
  // A job's question: `done` runs once with the answer, on the UI thread.
  virtual void askFor(JobId owner, const UserMessage& message, std::function<void(Answer)> done) = 0;
  // The job ended: its box (open or waiting) answers declined.  Other boxes
  // stay.
  virtual void closeFor(JobId owner) = 0;
};

}  // namespace qm::app
