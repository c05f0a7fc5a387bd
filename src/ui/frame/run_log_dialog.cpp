#include "ui/frame/run_log_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSaveFile>
#include <QTreeView>
#include <QVBoxLayout>

#include "ui/dialogs/dialog_common.h"

namespace qm::ui {

RunLogDialog::RunLogDialog(app::RunLog& log, app::MessageService& messages, QWidget* parent)
    : QDialog(parent), m_log(log), m_messages(messages), m_model(log.rows(), this) {
  setObjectName(QStringLiteral("runLogDialog"));
  setWindowTitle(QStringLiteral("Quillmark"));

  m_view = new QTreeView(this);
  m_view->setObjectName(QStringLiteral("logList"));
  m_view->setModel(&m_model);
  m_view->setRootIsDecorated(false);
  m_view->setUniformRowHeights(true);
  m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_view->setAlternatingRowColors(true);
  m_view->header()->setSectionsClickable(false);
  m_view->header()->setStretchLastSection(false);
  m_view->header()->resizeSection(RunLogModel::ItemType, 210);
  m_view->header()->resizeSection(RunLogModel::Attachments, 100);
  m_view->header()->setSectionResizeMode(RunLogModel::Description, QHeaderView::Stretch);
  m_view->header()->resizeSection(RunLogModel::Status, 90);

  m_save = new QPushButton(QStringLiteral("Save Log"), this);
  m_save->setObjectName(QStringLiteral("saveLogButton"));
  m_clear = new QPushButton(QStringLiteral("Clear Log"), this);
  m_clear->setObjectName(QStringLiteral("clearLogButton"));
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("closeButton"));
  connect(m_save, &QPushButton::clicked, this, &RunLogDialog::saveLog);
  connect(m_clear, &QPushButton::clicked, this, &RunLogDialog::clearLog);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_save);
  buttons->addStretch(1);
  buttons->addWidget(m_clear);
  buttons->addStretch(1);
  buttons->addWidget(close);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_view, 1);
  layout->addLayout(buttons);
  resize(720, 520);

  m_chooseFile = [this](const QString& start) {
    QFileDialog dialog(this, QStringLiteral("Save Log"), start);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("Log File (*.TXT)"));
    // The replace question is ours (it must not overwrite on its own).
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().front()
                                                                                   : QString();
  };
}

void RunLogDialog::saveLog() {
  if (m_model.rows().empty()) return;
  const QByteArray text = app::logFileText(m_model.rows());
  for (;;) {
    const QString chosen = m_chooseFile(saveFileStart(FolderPurpose::SaveLog, QString()));
    if (chosen.isEmpty()) return;
    const QString path = app::logFilePath(chosen);
    if (QFileInfo::exists(path)) {
      const QString message = QStringLiteral("The file %1 already exist. Do you want to replace existing file?")
                                  .arg(QFileInfo(chosen).fileName());
      if (m_messages.ask({510, message.toStdString(), app::IconKind::Question, app::Buttons::OkCancel}) !=
          app::Answer::Ok) {
        m_messages.ask({436, "Please choose another file name.", app::IconKind::Error, app::Buttons::Ok});
        continue;
      }
    }
    // Written beside the target and renamed over it only when every byte is
    // on disk: a failed write leaves any old file as it was and says so.
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
    if (!written) {
      m_messages.ask(
          {471, "Error creating file. Please choose another file name.", app::IconKind::Error, app::Buttons::Ok});
      continue;
    }
    rememberFolder(FolderPurpose::SaveLog, path.toStdString());
    m_messages.ask({518, QStringLiteral("Log Report has been saved: %1.").arg(path).toStdString(),
                    app::IconKind::Information, app::Buttons::Ok});
    return;
  }
}

void RunLogDialog::clearLog() {
  m_model.setRows({});
  m_log.clear();
  m_save->setEnabled(false);
  m_clear->setEnabled(false);
  Q_EMIT logCleared();
}

}  // namespace qm::ui
