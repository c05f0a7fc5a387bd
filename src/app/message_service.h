// The program's one message box, as a service: commands ask and wait for the
// answer; a job's question is shown when no other box is open and answered
// through a callback, and it closes declined when its job ends.  UI thread
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qm::app {

enum class IconKind : int { Information = 1, Question = 2, Warning = 3, Error = 4 };
// ContinueAbort: OK and Cancel captioned "Continue" and "Abort" (answers Ok
// and Cancel).
enum class Buttons : int { Ok, OkCancel, YesNo, ContinueAbort };
enum class Answer : int { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

// A message box: the resource string's number (0 for none) and its text.
struct UserMessage {
  int stringId = 0;
  std::string text;
  IconKind icon = IconKind::Information;
  Buttons buttons = Buttons::Ok;
};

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
