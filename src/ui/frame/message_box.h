// The message box window: a picture for the kind (information, question,
// warning, error; none for other kinds), the text shown as plain text, and
// OK/Cancel, Yes/No or one OK.  Esc and the close box answer Cancel or No.
// The box is a dialog of the window it is asked over, centred on it, of one
// size: a title with a close box, nothing to minimise or maximise.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <deque>
#include <memory>

#include "app/message_service.h"

class QLabel;
class QPushButton;

namespace qm::ui {

class MessageBox final : public QDialog {
  Q_OBJECT
 public:
  explicit MessageBox(const app::UserMessage& message, QWidget* parent = nullptr);
  // The answer once the box has finished (declined until a button is pressed).
  app::Answer answer() const { return m_answer; }
  const app::UserMessage& message() const { return m_message; }
  // Ends the box declined (its job ended).
  void decline();

 protected:
  void reject() override;

 private:
  app::UserMessage m_message;
  app::Answer m_answer;
};

// The picture of an icon kind; a null pixmap for kinds outside 1..4.
QPixmap messagePicture(int kind, int size);

// The message service of the running program: real boxes, one at a time.
// A box belongs to the dialog open over the window when it is asked (it
// stays above that dialog), else to the window the service was given.
class DialogMessageService final : public QObject, public app::MessageService {
  Q_OBJECT
 public:
  explicit DialogMessageService(QWidget* parent = nullptr);
  ~DialogMessageService() override;

  // The window boxes belong to when no dialog is open (the service is made
  // before the main window, to say that another instance runs).
  void setWindow(QWidget* window) { m_parent = window; }
  // The widget a box asked now belongs to.
  QWidget* boxParent() const;

  app::Answer ask(const app::UserMessage& message) override;
  void askFor(app::JobId owner, const app::UserMessage& message, std::function<void(app::Answer)> done) override;
  void closeFor(app::JobId owner) override;

  // The box on screen, if any (tests): the one asked last.
  MessageBox* openBox() const { return m_asked ? m_asked.data() : m_open; }

 Q_SIGNALS:
  void boxOpened(qm::ui::MessageBox* box);

 private:
  struct Pending {
    app::JobId owner;
    app::UserMessage message;
    std::function<void(app::Answer)> done;
  };
  void showNext();

  QPointer<QWidget> m_parent;
  // The job question on screen, and the box `ask` waits on (cleared when the
  // dialog it belongs to takes it along).
  MessageBox* m_open = nullptr;
  QPointer<MessageBox> m_asked;
  app::JobId m_openOwner = 0;
  std::function<void(app::Answer)> m_openDone;
  std::deque<Pending> m_queue;
};

}  // namespace qm::ui
