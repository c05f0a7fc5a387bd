#include "ui/views/preview_popup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QAbstractScrollArea>
#include <QPointer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "app/job_runner.h"
#include "app/store_jobs.h"
#include "preview/loaders.h"
#include "ui/views/reading_pane.h"
#include "ui/views/safe_text_browser.h"

namespace qm::ui {

PreviewPopup::PreviewPopup(QWidget* parent) : QDialog(parent) {
  setModal(true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setContextMenuPolicy(Qt::NoContextMenu);
}

void PreviewPopup::guard(QWidget* widget) {
  widget->installEventFilter(this);
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) area->viewport()->installEventFilter(this);
}

void PreviewPopup::jobStarted() {
  m_running = true;
  setCursor(Qt::BusyCursor);
}

void PreviewPopup::startPreview(app::JobRunner& runner, jobs::StoreSession session, std::uint64_t nodeId) {
  m_nodeId = nodeId;
  auto job = std::make_unique<app::PreviewItemJob>(std::move(session), nodeId);
  QPointer<PreviewPopup> self(this);
  job->onFinished = [self](app::Job& done) {
    if (!self) return;
    auto& preview = static_cast<app::PreviewItemJob&>(done);
    self->jobEnded(std::move(preview.record));
  };
  jobStarted();
  runner.start(std::move(job));
}

void PreviewPopup::jobEnded(std::optional<store::ItemRecord> record) {
  m_running = false;
  unsetCursor();
  if (!record) {
    if (logError) logError("The item " + std::to_string(m_nodeId) + " could not be read for its preview.");
    return;
  }
  showRecord(*record);
  Q_EMIT recordShown();
}

void PreviewPopup::closeEvent(QCloseEvent* event) {
  if (m_running) {
    event->ignore();
    return;
  }
  QDialog::done(QDialog::Rejected);
  event->accept();
}

void PreviewPopup::reject() {
  // Escape reaches reject(); only the window's close box closes the popup.
}

void PreviewPopup::accept() {}

void PreviewPopup::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->accept();
      return;
    default:
      break;
  }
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
      if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) return true;
      break;
    case QEvent::ContextMenu:
      return true;
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->matches(QKeySequence::Copy)) return true;
      if (key->key() == Qt::Key_Escape) return true;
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
    jobStarted();
    QPointer<FoundMailPopup> self(this);
    QTimer::singleShot(0, this, [self, runner, session = std::move(session), nodeId]() mutable {
      if (self) self->startPreview(*runner, std::move(session), nodeId);
    });
  }
}

void FoundMailPopup::setMessageService(app::MessageService* service) { m_pane->setMessageService(service); }

void FoundMailPopup::showRecord(const store::ItemRecord& record) {
  auto preview = preview::itemPreviewOf(record);
  if (preview && std::holds_alternative<preview::MailPreview>(*preview)) {
    const auto& mail = std::get<preview::MailPreview>(*preview);
    setWindowTitle(QString::fromStdString(mail.subject));
    m_pane->showPreview(mail, m_tempDir);
    return;
  }
  setWindowTitle(QString::fromStdString(preview::mailSubjectOf(record)));
  m_pane->showText(preview::summaryOf(record));
}

}  // namespace qm::ui
