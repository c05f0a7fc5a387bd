// Acts on the modal dialogs a window opens, in the order expected.  An act
// never blocks: what opens the next dialog is queued, so the code that waits
// in the dialog's exec() carries on.
//
//   ModalDriver modals;
//   modals.expect<SaveOptionsDialog>("save options", [](SaveOptionsDialog* d) { d->accept(); });
//   ... trigger the command ...
//   QTRY_VERIFY2(modals.done(), qPrintable(modals.waitingFor()));
#pragma once

#include <QApplication>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <utility>

namespace qm::test {

class ModalDriver {
 public:
  using Act = std::function<void(QWidget*)>;
  // Called with each expected dialog, under its name, before it is acted on
  // (a screenshot, say).
  std::function<void(QWidget*, const QString&)> shoot;

  ModalDriver() {
    m_timer.setInterval(20);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    m_timer.start();
  }
  template <class T>
  void expect(const QString& what, std::function<void(T*)> act) {
    m_queue.push_back({what, [](QWidget* w) { return qobject_cast<T*>(w) != nullptr; },
                       [act](QWidget* w) { act(qobject_cast<T*>(w)); }});
  }
  // Every expected dialog came.
  bool done() const { return m_queue.empty(); }
  QString waitingFor() const { return m_queue.empty() ? QString() : m_queue.front().what; }
  void clear() { m_queue.clear(); }

 private:
  struct Expected {
    QString what;
    std::function<bool(QWidget*)> matches;
    Act act;
  };
  void tick() {
    if (m_queue.empty()) return;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !m_queue.front().matches(modal) || !modal->isVisible()) return;
    Expected next = std::move(m_queue.front());
    m_queue.pop_front();
    if (!next.what.isEmpty() && shoot) shoot(modal, next.what);
    next.act(modal);
  }
  QTimer m_timer;
  std::deque<Expected> m_queue;
};

}  // namespace qm::test
