/*
 * Reads one store item on a job thread and shows its preview in a modal dialog that cannot be
 * closed while the read runs. startPreview marks the popup busy and starts the job. When the job
 * finishes, its result comes back through jobEnded, which hands it to the subclass's showPreview
 * and emits recordShown. On the widgets passed to guard, right clicks, context menus and copy keys
 * are swallowed and Escape closes the popup. FoundMailPopup holds a ReadingPane and starts its
 * read from a zero timer after construction.
 */
#include "ui/views/preview_popup.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "app/job.h"
#include "app/job_runner.h"
#include "preview/records.h"
#include "ui/views/reading_pane.h"
#include "ui/views/safe_text_browser.h"

namespace qm::ui {

PreviewPopup::PreviewPopup(QWidget* parent) : QDialog(parent) {
  setModal(true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setContextMenuPolicy(Qt::NoContextMenu);
}

// A scroll area's mouse events arrive at its viewport, so the viewport is filtered as well.
void PreviewPopup::guard(QWidget* widget) {
  widget->installEventFilter(this);
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) area->viewport()->installEventFilter(this);
}

// While m_running is set, closeEvent ignores close requests; jobEnded clears it.
void PreviewPopup::jobStarted() {
  m_running = true;
  setCursor(Qt::BusyCursor);
}

namespace {

// Reads one item and builds its preview, both on the job's thread: the UI
// thread gets plain values only.
class ItemPreviewJob final : public app::Job {
 public:
  ItemPreviewJob(jobs::StoreSession session, std::uint64_t nodeId) : m_session(std::move(session)), m_nodeId(nodeId) {}
  void run() override {
    // shown stays empty when previewItem yields nothing, which jobEnded treats as a failed read.
    if (auto item = m_session.previewItem(m_nodeId)) shown = std::move(item->preview);
  }
  std::optional<preview::ItemPreview> shown;

 private:
  jobs::StoreSession m_session;
  std::uint64_t m_nodeId;
};

}  // namespace

// Contacts carry a title, every other preview kind a subject.
std::string previewCaption(const preview::ItemPreview& preview) {
  return std::visit(
      [](const auto& p) -> std::string {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, preview::ContactPreview>)
          return p.title;
        else
          return p.subject;
      },
      preview);
}

std::string previewText(const preview::ItemPreview& preview) {
  return std::visit(
      [](const auto& p) -> std::string {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, preview::ContactPreview>) {
          // The summary's lines end in CR LF; as text, a line break each.
          std::string text;
          // Dropping each CR keeps the LF, so "a\r\nb" becomes "a\nb".
          for (char c : p.summary)
            if (c != '\r') text += c;
          return text;
        } else
          return p.body.kind == preview::PreviewBody::Kind::Text ? p.body.content : std::string();
      },
      preview);
}

void PreviewPopup::startPreview(app::JobRunner& runner, jobs::StoreSession session, std::uint64_t nodeId) {
  m_nodeId = nodeId;
  auto job = std::make_unique<ItemPreviewJob>(std::move(session), nodeId);
  // The QPointer lets the finish callback skip a popup that was destroyed while the job ran.
  QPointer<PreviewPopup> self(this);
  job->onFinished = [self](app::Job& done) {
    if (!self) return;
    self->jobEnded(std::move(static_cast<ItemPreviewJob&>(done).shown));
  };
  jobStarted();
  runner.start(std::move(job));
}

void PreviewPopup::jobEnded(std::optional<preview::ItemPreview> preview) {
  m_running = false;
  unsetCursor();
  // On a failed read the popup stays open with its cursor restored, and the failure is logged only
  // when logError is set.
  if (!preview) {
    if (logError) logError("The item " + std::to_string(m_nodeId) + " could not be read for its preview.");
    return;
  }
  showPreview(*preview);
  Q_EMIT recordShown();
}

void PreviewPopup::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the dialog open until the read has ended.
  if (m_running) {
    event->ignore();
    return;
  }
  QDialog::done(QDialog::Rejected);
  event->accept();
}

void PreviewPopup::reject() {
  // Escape closes the popup as its close box does: once the read has ended.
  close();
}

// Left empty, so Enter or a default button never ends the dialog as accepted.
void PreviewPopup::accept() {}

void PreviewPopup::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      event->accept();
      close();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->accept();
      return;
    default:
      break;
  }
  // Copy is swallowed here as well as in eventFilter.
  if (event->matches(QKeySequence::Copy)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool PreviewPopup::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      // Right-button presses, releases and double clicks are consumed; other buttons pass on.
      if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) return true;
      break;
    case QEvent::ContextMenu:
      return true;
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      // Copy keys on the guarded widgets are consumed, so their text cannot be copied by keyboard.
      if (key->matches(QKeySequence::Copy)) return true;
      if (key->key() == Qt::Key_Escape) {
        close();
        return true;
      }
      break;
    }
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}

// --- FoundMailPopup --------------------------------------------------------------

FoundMailPopup::FoundMailPopup(app::JobRunner* runner, jobs::StoreSession session, std::uint64_t nodeId,
                               std::filesystem::path tempDir, QWidget* parent)
    : PreviewPopup(parent), m_tempDir(std::move(tempDir)) {
  setWindowTitle(tr("Message"));
  resize(760, 560);
  m_pane = new ReadingPane(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_pane);
  guard(m_pane->body());
  guard(m_pane->subjectField());
  guard(m_pane->fromField());
  guard(m_pane->toField());
  guard(m_pane->ccField());
  if (runner) {
    // Marked busy at once, so the popup cannot be closed before the timer starts the read.
    jobStarted();
    QPointer<FoundMailPopup> self(this);
    // The read starts from the event loop after the constructor returns; self skips it if the
    // popup is gone by then.
    QTimer::singleShot(0, this, [self, runner, session = std::move(session), nodeId]() mutable {
      if (self) self->startPreview(*runner, std::move(session), nodeId);
    });
  }
}

void FoundMailPopup::setMessageService(app::MessageService* service) { m_pane->setMessageService(service); }

void FoundMailPopup::showPreview(const preview::ItemPreview& preview) {
  // A mail goes to the reading pane with the temp folder; any other kind shows its caption as the
  // title and its text.
  if (const auto* mail = std::get_if<preview::MailPreview>(&preview)) {
    setWindowTitle(QString::fromStdString(mail->subject));
    m_pane->showPreview(*mail, m_tempDir);
    return;
  }
  // Searches find mails; anything else shows its caption and its text.
  setWindowTitle(QString::fromStdString(previewCaption(preview)));
  m_pane->showText(previewText(preview));
}

}  // namespace qm::ui
