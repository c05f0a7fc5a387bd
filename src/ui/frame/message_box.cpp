/*
 * Builds the application's modal message boxes and the service that shows them. A box draws its
 * icon, shows its text and two buttons, or one OK button, and records the answer. It starts with
 * the declined answer and changes only when the accept button is pressed. The service has two
 * paths. `ask` blocks in a nested event loop until the box ends. Job questions from `askFor` wait
 * in a queue and open one at a time, without blocking. The queue advances when the open job box
 * finishes or is destroyed, and whenever the last blocking `ask` returns. `closeFor` drops a job's
 * queued questions and declines its open one.
 */
#include "ui/frame/message_box.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialogs/dialog_common.h"

namespace qm::ui {

using app::Answer;
using app::Buttons;

// Paints inside a square inset by 6% of `size` on each side. For size 64 the square spans 3.84 to
// 60.16. Kind 3 gets a filled, outlined triangle with a black "!". Kinds 1 and 2 get one filled
// circle with a white "i" or "?". Kind 4 gets a circle in another fill with a white cross.
QPixmap messagePicture(int kind, int size) {
  // Any other kind returns a null pixmap, which the box uses to hide its picture.
  if (kind < 1 || kind > 4) return {};
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(size * 0.06, size * 0.06, size * 0.88, size * 0.88);
  QColor glyph = Qt::white;
  if (kind == 3) {
    QPainterPath triangle;
    triangle.moveTo(box.center().x(), box.top());
    triangle.lineTo(box.right(), box.bottom());
    triangle.lineTo(box.left(), box.bottom());
    triangle.closeSubpath();
    p.fillPath(triangle, QColor(0xF5, 0xC2, 0x11));
    p.setPen(QPen(QColor(0x9A, 0x7A, 0x00), size * 0.03));
    p.drawPath(triangle);
    glyph = Qt::black;
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(kind == 4 ? QColor(0xD3, 0x2F, 0x2F) : QColor(0xF0, 0x8A, 0x24));
    p.drawEllipse(box);
  }
  QFont f = p.font();
  f.setBold(true);
  // At size 64 this gives 38 px for the circle glyphs and 32 px for the smaller "!" in the
  // triangle.
  f.setPixelSize(static_cast<int>(size * (kind == 3 ? 0.5 : 0.6)));
  p.setFont(f);
  p.setPen(glyph);
  const QString text = kind == 1   ? QStringLiteral("i")
                       : kind == 2 ? QStringLiteral("?")
                       : kind == 3 ? QStringLiteral("!")
                                   : QString();
  // Kind 4 has no text glyph. Its cross runs between 32% and 68% of the size, which is 20.48 to
  // 43.52 at size 64.
  if (kind == 4) {
    p.setPen(QPen(glyph, size * 0.1, Qt::SolidLine, Qt::RoundCap));
    const qreal a = size * 0.32, b = size * 0.68;
    p.drawLine(QPointF(a, a), QPointF(b, b));
    p.drawLine(QPointF(b, a), QPointF(a, b));
  } else {
    QRectF textBox = box;
    // Moving the text box's top down by 22% of the size centres the "!" lower, in the wide part of
    // the triangle.
    if (kind == 3) textBox.setTop(box.top() + size * 0.22);
    p.drawText(textBox, Qt::AlignCenter, text);
  }
  return pm;
}

MessageBox::MessageBox(const app::UserMessage& message, QWidget* parent)
    : QDialog(parent), m_message(message), m_answer(app::declinedAnswer(message.buttons)) {
  setObjectName(QStringLiteral("messageBox"));
  setWindowTitle(QStringLiteral("Quillmark"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(true);
  // Off here because `ask` deletes its box itself. `showNext` turns it back on for queued boxes.
  setAttribute(Qt::WA_DeleteOnClose, false);

  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("messagePicture"));
  const QPixmap pm = messagePicture(static_cast<int>(message.icon), 64);
  picture->setPixmap(pm);
  // An icon kind outside 1..4 yields a null pixmap, so the picture takes no room.
  picture->setVisible(!pm.isNull());
  picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

  auto* text = new QLabel(this);
  text->setObjectName(QStringLiteral("messageText"));
  text->setTextFormat(Qt::PlainText);
  text->setText(QString::fromStdString(message.text));
  text->setWordWrap(true);
  text->setMinimumWidth(320);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* buttons = new QDialogButtonBox(this);
  // Only the lone OK button is centred. Two-button boxes keep the platform's button order.
  buttons->setCenterButtons(message.buttons == Buttons::Ok);
  if (message.buttons == Buttons::Ok) {
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("singleOkButton"));
    ok->setDefault(true);
  } else {
    const bool yesNo = message.buttons == Buttons::YesNo;
    const bool goOn = message.buttons == Buttons::ContinueAbort;
    QPushButton* ok = buttons->addButton(yesNo  ? QStringLiteral("Yes")
                                         : goOn ? QStringLiteral("Continue")
                                                : QStringLiteral("OK"),
                                         QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(yesNo  ? QStringLiteral("No")
                                             : goOn ? QStringLiteral("Abort")
                                                    : QStringLiteral("Cancel"),
                                             QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
  }
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // The accept role means Yes for a Yes/No box and OK for every other set, including
    // Continue/Abort.
    m_answer = m_message.buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
    accept();
  });
  // Routed through the `reject` override so that the No, Abort or Cancel button also stores the
  // declined answer.
  connect(buttons, &QDialogButtonBox::rejected, this, &MessageBox::reject);

  auto* top = new QHBoxLayout;
  top->addWidget(picture, 0, Qt::AlignTop);
  top->addSpacing(12);
  top->addWidget(text, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addSpacing(8);
  layout->addWidget(buttons);

  // The texts stand on the theme's field colour (white in the light themes),
  // in its text colour.
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Base));
  pal.setColor(QPalette::WindowText, pal.color(QPalette::Text));
  setPalette(pal);
  setAutoFillBackground(true);
  fixDialogSize(*this);
}

void MessageBox::reject() {
  // Esc, the close box, the reject button and `decline` all pass through here. Each leaves the
  // declined answer, even if an answer was set earlier.
  m_answer = app::declinedAnswer(m_message.buttons);
  QDialog::reject();
}

// A public way into the protected `reject`, so the service can end a job's box.
void MessageBox::decline() { reject(); }

DialogMessageService::DialogMessageService(QWidget* parent) : QObject(parent), m_parent(parent) {}

DialogMessageService::~DialogMessageService() {
  // Queued questions that were never shown are answered with their declined answer before the
  // queue goes.
  for (auto& p : m_queue)
    if (p.done) p.done(app::declinedAnswer(p.message.buttons));
  m_queue.clear();
}

QWidget* DialogMessageService::boxParent() const {
  // A box asked from an open dialog goes over that dialog, not behind it.
  QWidget* modal = QApplication::activeModalWidget();
  // A hidden modal widget is skipped so the box does not get an invisible parent. `m_parent` is a
  // guarded pointer and becomes null once its window is gone.
  if (modal && modal->isVisible()) return modal;
  return m_parent;
}

Answer DialogMessageService::ask(const app::UserMessage& message) {
  // On the heap: the dialog it belongs to may go while the box is open (a
  // job's end closing it), and takes the box with it.
  QPointer<MessageBox> box = new MessageBox(message, boxParent());
  // Saving and restoring the previous box lets `ask` nest. A box asked while another `ask` waits
  // leaves the outer one as `m_asked` when it returns.
  const QPointer<MessageBox> previous = m_asked;
  m_asked = box;
  Q_EMIT boxOpened(box);
  // Runs a nested event loop. Meanwhile `showNext` holds queued job questions back because
  // `m_asked` is set.
  box->exec();
  m_asked = previous;
  // A null guarded pointer means the box's parent dialog deleted it during `exec`, so the declined
  // answer is used. Deleting the null pointer is then a no-op.
  const Answer answer = box ? box->answer() : app::declinedAnswer(message.buttons);
  delete box;
  // Only the outermost `ask` releases the queue. While an outer `ask` still waits, job questions
  // stay queued.
  if (!m_asked) showNext();
  return answer;
}

void DialogMessageService::askFor(app::JobId owner, const app::UserMessage& message,
                                  std::function<void(app::Answer)> done) {
  m_queue.push_back({owner, message, std::move(done)});
  // Shows the question at once if no box is open. Otherwise it waits its turn.
  showNext();
}

void DialogMessageService::closeFor(app::JobId owner) {
  for (auto it = m_queue.begin(); it != m_queue.end();) {
    if (it->owner == owner) {
      // The callback is moved out and the entry erased before the call. The callback then runs on
      // a queue that no longer holds its entry.
      auto done = std::move(it->done);
      const Answer declined = app::declinedAnswer(it->message.buttons);
      it = m_queue.erase(it);
      if (done) done(declined);
    } else {
      ++it;
    }
  }
  // A null `m_openDone` means the open box has already reported. Declining goes through `reject`,
  // so `finished` fires and `finish` delivers the decline and opens the next question.
  if (m_open && m_openOwner == owner && m_openDone) m_open->decline();
}

void DialogMessageService::showNext() {
  // Keeps the rule of one job box at a time, never while a blocking `ask` waits.
  if (m_open || m_asked || m_queue.empty()) return;
  Pending next = std::move(m_queue.front());
  m_queue.pop_front();
  auto* box = new MessageBox(next.message, boxParent());
  // The queued box deletes itself once it closes, so nothing here deletes it.
  box->setAttribute(Qt::WA_DeleteOnClose);
  m_open = box;
  m_openOwner = next.owner;
  m_openDone = std::move(next.done);
  // Both the `finished` and the `destroyed` handlers land here. The first one clears `m_open`, so
  // the second sees a mismatch and returns. State is cleared before `done` runs, so the callback
  // may call `askFor` or `closeFor`, and `showNext` sees no open box.
  auto finish = [this](MessageBox* ended, Answer answer) {
    if (m_open != ended) return;
    auto done = std::move(m_openDone);
    m_openDone = nullptr;
    m_open = nullptr;
    m_openOwner = 0;
    if (done) done(answer);
    showNext();
  };
  connect(box, &QDialog::finished, this, [box, finish] { finish(box, box->answer()); });
  // Gone with the dialog it belonged to, unanswered.
  const app::Buttons buttons = next.message.buttons;
  connect(box, &QObject::destroyed, this, [box, finish, buttons] { finish(box, app::declinedAnswer(buttons)); });
  // `open` does not block, unlike `exec` in `ask`. The answer arrives later through `finish`.
  box->open();
  Q_EMIT boxOpened(box);
}

}  // namespace qm::ui
