#include "ui/views/item_popup.h"

#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPointer>
#include <QTimer>

#include "app/job_runner.h"
#include "ui/views/reading_pane.h"
#include "ui/views/safe_text_browser.h"
#include "ui/views/separator_line.h"
#include "ui/views/task_journal_form.h"

namespace qm::ui {

ItemPopup::ItemPopup(app::JobRunner* runner, jobs::StoreSession session, std::uint64_t nodeId,
                     std::filesystem::path tempDir, QWidget* parent)
    : PreviewPopup(parent), m_tempDir(std::move(tempDir)) {
  setWindowTitle(QString());
  resize(860, 500);
  setSizeGripEnabled(true);
  // The page colours of the theme: white with dark text in the light
  // themes, dark with light text in the dark ones.
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Base));
  pal.setColor(QPalette::WindowText, pal.color(QPalette::Text));
  setPalette(pal);
  setAutoFillBackground(true);

  m_form = new ItemFieldsForm(this);
  m_attachmentsLabel = new QLabel(tr("Attachments:"), this);
  QFont bold = m_attachmentsLabel->font();
  bold.setBold(true);
  m_attachmentsLabel->setFont(bold);
  m_attachmentList = new QListWidget(this);
  m_strip = new AttachmentStrip(m_attachmentList, this);
  m_strip->setLabel(m_attachmentsLabel);
  // The body has no frame of its own: a line sets it off from the fields
  // and the attachments above it.
  m_separator = new SeparatorLine(this);
  m_body = new SafeTextBrowser(this);
  m_body->setCopyKeysBlocked(true);
  m_body->setFrameShape(QFrame::NoFrame);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->addWidget(m_form, 0, 0, 1, 2);
  grid->addWidget(m_attachmentsLabel, 1, 0, Qt::AlignTop);
  grid->addWidget(m_attachmentList, 1, 1);
  grid->addWidget(m_separator, 2, 0, 1, 2);
  grid->addWidget(m_body, 3, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(3, 1);
  m_attachmentsLabel->setContentsMargins(8, 4, 12, 4);
  m_attachmentsLabel->hide();
  m_attachmentList->hide();
  m_separator->hide();
  m_form->clearValues();
  guard(m_body);
  guard(m_attachmentList);
  for (int row = 0; row < ItemFieldsForm::kRows; ++row) guard(m_form->valueLabel(row));

  // Without an item (node 0) there is nothing to read: the window stays
  // empty and closes at once.
  if (runner && nodeId != 0) {
    jobStarted();
    QPointer<ItemPopup> self(this);
    QTimer::singleShot(0, this, [self, runner, session = std::move(session), nodeId]() mutable {
      if (self) self->startPreview(*runner, std::move(session), nodeId);
    });
  }
}

void ItemPopup::setMessageService(app::MessageService* service) {
  m_strip->setMessageService(service);
  m_body->setMessageService(service);
}

void ItemPopup::showAttachments(std::vector<preview::PreviewAttachment> attachments) {
  const bool any = !attachments.empty();
  m_strip->setAttachments(std::move(attachments), m_tempDir);
  m_attachmentsLabel->setVisible(any);
  m_attachmentList->setVisible(any);
}

void ItemPopup::showPreview(const preview::ItemPreview& item) {
  setWindowTitle(QString::fromStdString(previewCaption(item)));
  m_form->setVisible(true);
  std::visit(
      [this](const auto& p) {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, preview::AppointmentPreview>) {
          m_form->showAppointment(appointmentFields(p));
        } else if constexpr (std::is_same_v<T, preview::TaskPreview>) {
          m_form->showTask(taskFields(p));
        } else if constexpr (std::is_same_v<T, preview::JournalPreview>) {
          m_form->showJournal(journalFields(p));
        } else {
          // A contact shows its summary lines; a mail or a note has no form here.
          m_form->setVisible(false);
        }
        if constexpr (std::is_same_v<T, preview::ContactPreview>) {
          showAttachments(p.attachments);
          m_body->showBody({preview::PreviewBody::Kind::Text, previewText(p)});
        } else if constexpr (std::is_same_v<T, preview::NotePreview>) {
          showAttachments({});
          m_body->showBody(p.body);
        } else {
          showAttachments(p.attachments);
          m_body->showBody(p.body, p.attachments);
        }
      },
      item);
  m_separator->setVisible(m_form->isVisibleTo(this) || m_attachmentList->isVisibleTo(this));
  // Lay the new texts out now, not on the next pass of the event loop: the
  // captions were empty when the window first showed.
  m_form->layout()->activate();
  layout()->activate();
}

void openItemPopup(const ItemOpenContext& context, std::uint64_t nodeId, QWidget* parent) {
  if (!context.runner || !context.session) return;
  std::optional<jobs::StoreSession> session = context.session();
  if (!session) return;
  ItemPopup popup(context.runner, std::move(*session), nodeId,
                  context.tempDir ? context.tempDir() : std::filesystem::path(), parent);
  popup.setMessageService(context.messages);
  popup.exec();
}

}  // namespace qm::ui
