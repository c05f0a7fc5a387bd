/*
 * Runs one save job behind a small modal dialog and shows how it ended. The constructor builds a
 * hidden picture, result line, folder link and OK button beside the wait line. `run` starts the
 * job and enters the modal loop, and `jobFinished` swaps the wait line for the outcome read
 * through `m_resultOf`. `makeJob` and `summaryOf` form the default pair of job factory and result
 * reader: the second casts back to the job type the first creates. `closeWhileRunning` asks a
 * question and stops the job only on OK while it still runs.
 */
#include "ui/dialogs/selected_save_dialog.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/store_jobs.h"
#include "ui/frame/message_box.h"

namespace qm::ui {

SelectedSaveDialog::SelectedSaveDialog(app::JobRunner& runner, app::MessageService& messages,
                                       std::unique_ptr<app::Job> job,
                                       std::function<jobs::SaveSummary(app::Job&)> resultOf, QWidget* parent)
    : JobDialog(runner, messages, std::move(job), parent), m_resultOf(std::move(resultOf)) {
  setObjectName(QStringLiteral("selectedSaveDialog"));
  // The default opener hands the folder to the desktop as a local-file URL. The member is public,
  // so it can be replaced after construction.
  folderOpener = [](const std::filesystem::path& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
  };
  auto* outer = new QVBoxLayout(this);
  auto* layout = new QHBoxLayout;
  m_picture = new QLabel(this);
  m_picture->setObjectName(QStringLiteral("savedPicture"));
  m_picture->setPixmap(messagePicture(1, 48));
  m_picture->hide();
  auto* texts = new QVBoxLayout;
  m_waitLine = new QLabel(QStringLiteral("Please wait while saving message..."), this);
  m_waitLine->setObjectName(QStringLiteral("waitLine"));
  m_resultLine = new QLabel(this);
  m_resultLine->setObjectName(QStringLiteral("resultLine"));
  m_resultLine->setTextFormat(Qt::PlainText);
  m_resultLine->setWordWrap(true);
  m_resultLine->hide();
  auto* link = new LinkLabel(QStringLiteral("Open containing folder"), this);
  link->setObjectName(QStringLiteral("openFolderLink"));
  link->hide();
  m_link = link;
  // The link stays hidden until `jobFinished` has stored `m_summary`, so `outputRoot` is already
  // filled when it can be clicked; after opening the folder the dialog is accepted.
  connect(link, &LinkLabel::clicked, this, [this] {
    folderOpener(m_summary.outputRoot);
    accept();
  });
  texts->addWidget(m_waitLine);
  texts->addWidget(m_resultLine);
  texts->addWidget(link);
  texts->addStretch();
  layout->addWidget(m_picture, 0, Qt::AlignTop);
  layout->addLayout(texts, 1);
  outer->addLayout(layout, 1);
  // Shown once the job has ended: while it runs, a close asks to stop it.
  m_ok = new QPushButton(QStringLiteral("OK"), this);
  m_ok->setObjectName(QStringLiteral("okButton"));
  m_ok->hide();
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* okRow = new QHBoxLayout;
  okRow->addStretch();
  okRow->addWidget(m_ok);
  okRow->addStretch();
  outer->addLayout(okRow);
  setMinimumSize(420, 110);
}

// The request names a single item, the given node id, and hands destination and naming through
// unchanged.
std::unique_ptr<app::Job> SelectedSaveDialog::makeJob(const jobs::StoreSession& session, std::uint64_t nodeId,
                                                      jobs::SaveTarget target, const std::filesystem::path& folder,
                                                      jobs::NamingConvention naming) {
  jobs::SaveRequest request;
  request.target = target;
  request.destination = folder;
  request.naming = naming;
  request.items = {nodeId};
  return std::make_unique<app::StoreSaveJob>(session, std::move(request));
}

// Unchecked downcast: it is valid only for jobs made by `makeJob`, which builds a `StoreSaveJob`;
// any other `Job` type here is undefined behaviour.
jobs::SaveSummary SelectedSaveDialog::summaryOf(app::Job& job) { return static_cast<app::StoreSaveJob&>(job).summary; }

void SelectedSaveDialog::run() {
  startJob();
  exec();
}

void SelectedSaveDialog::jobFinished(app::Job& job) {
  m_summary = m_resultOf(job);
  m_waitLine->hide();
  // Success is judged only by `written`: zero written items is a failure whatever the outcome
  // field says.
  const bool saved = m_summary.written > 0;
  m_state = saved ? State::Saved : State::Failed;
  if (saved) {
    m_picture->show();
    m_resultLine->setText(QStringLiteral("Selected messages saved successfully."));
    m_link->setVisible(!m_summary.outputRoot.empty());
  } else {
    // The reason is chosen in order: the summary's error, then the first failure's reason, then
    // that failure's kind. A cancelled outcome overrides all of them with the abort text.
    QString reason = QString::fromStdString(m_summary.error);
    if (reason.isEmpty() && !m_summary.failures.empty())
      reason = QString::fromStdString(m_summary.failures.front().reason.empty() ? m_summary.failures.front().kind
                                                                                : m_summary.failures.front().reason);
    if (m_summary.outcome == jobs::SaveOutcome::Cancelled) reason = QStringLiteral("Saving aborted by user.");
    m_resultLine->setText(QStringLiteral("The message could not be saved: %1").arg(reason));
  }
  m_resultLine->show();
  // OK becomes the default, focused button, so Enter closes the finished dialog.
  m_ok->setDefault(true);
  m_ok->show();
  m_ok->setFocus();
}

void SelectedSaveDialog::closeWhileRunning() {
  askToStop({135, stopQuestionText().toStdString(), app::IconKind::Question, app::Buttons::OkCancel},
            [this](app::Answer answer) {
              // `jobRunning` is checked again because the job may end while the question is open;
              // an OK given after that does nothing.
              if (answer == app::Answer::Ok && jobRunning()) {
                m_waitLine->setText(QStringLiteral("Wait while stopping process..."));
                stopJob();
              }
            });
}

}  // namespace qm::ui
