// A message service for tests: answers from a script, records every message
// it was asked, and can hold a job's question open until the test answers or
// the job's end closes it.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "app/message_service.h"

namespace qm::test {

class ScriptedMessageService final : public app::MessageService {
 public:
  // Answers given in turn; when the script is empty, the declined answer.
  std::deque<app::Answer> script;
  // Job questions stay open (pending) instead of being answered at once.
  bool holdJobQuestions = false;
  std::vector<app::UserMessage> asked;

  app::Answer ask(const app::UserMessage& message) override;
  void askFor(app::JobId owner, const app::UserMessage& message, std::function<void(app::Answer)> done) override;
  void closeFor(app::JobId owner) override;

  std::size_t pending() const { return m_pending.size(); }
  // Answers the oldest held question.
  void answerPending(app::Answer answer);

 private:
  app::Answer next(const app::UserMessage& message);
  struct Held {
    app::JobId owner;
    app::UserMessage message;
    std::function<void(app::Answer)> done;
  };
  std::deque<Held> m_pending;
};

}  // namespace qm::test
