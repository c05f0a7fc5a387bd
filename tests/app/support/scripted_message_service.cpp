/*
 * Answers each question with the front of the script, or with the declined answer for the
 * message's buttons once the script is empty, and records every message asked. When job questions
 * are held, they wait in a queue instead: answerPending answers the oldest one, and closeFor
 * declines every one of a given owner.
 */
#include "support/scripted_message_service.h"

namespace qm::test {

app::Answer ScriptedMessageService::next(const app::UserMessage& message) {
  asked.push_back(message);
  if (script.empty()) return app::declinedAnswer(message.buttons);
  const app::Answer a = script.front();
  script.pop_front();
  return a;
}

app::Answer ScriptedMessageService::ask(const app::UserMessage& message) { return next(message); }

void ScriptedMessageService::askFor(app::JobId owner, const app::UserMessage& message,
                                    std::function<void(app::Answer)> done) {
  if (holdJobQuestions) {
    asked.push_back(message);
    m_pending.push_back({owner, message, std::move(done)});
    return;
  }
  done(next(message));
}

// Each matching entry is erased before its callback runs, and the loop goes on from the iterator
// erase returns, so the queue is already consistent when the declined answer is delivered.
void ScriptedMessageService::closeFor(app::JobId owner) {
  for (auto it = m_pending.begin(); it != m_pending.end();) {
    if (it->owner != owner) {
      ++it;
      continue;
    }
    auto done = std::move(it->done);
    const auto declined = app::declinedAnswer(it->message.buttons);
    it = m_pending.erase(it);
    done(declined);
  }
}

void ScriptedMessageService::answerPending(app::Answer answer) {
  if (m_pending.empty()) return;
  Held h = std::move(m_pending.front());
  m_pending.pop_front();
  h.done(answer);
}

}  // namespace qm::test
