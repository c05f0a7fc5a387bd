#include "ui/frame/run_log_dialog.h"

#include <algorithm>
#include <array>
#include <functional>
#include <numeric>
#include <vector>

#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QStyle>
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
  m_view->header()->setStretchLastSection(true);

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
  fitToContent();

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

namespace {

// The widest of one column's cells over every row, not only the rows a view
// samples (the store's path heads the log, a long subject may sit anywhere
// in it).  A scan of a large store logs a hundred thousand rows and laying
// each out would hold the window for a second: every text is first judged by
// the sum of its characters' advances, and only those near the widest judged
// are laid out.  `needed` is the width a row's cell asks for laid out;
// `padding` is what a cell adds to its text.
int widestCell(const QFontMetrics& metrics, int padding, const std::vector<app::LogRow>& rows,
               QString app::LogRow::*field, const std::function<int(int row)>& needed) {
  std::vector<int> advances(0x800, -1);
  QHash<char16_t, int> otherAdvances;
  const auto advance = [&](QChar c) {
    const char16_t u = c.unicode();
    if (u < advances.size()) {
      int& known = advances[u];
      if (known < 0) known = metrics.horizontalAdvance(c);
      return known;
    }
    const auto it = otherAdvances.constFind(u);
    return it != otherAdvances.cend() ? *it : *otherAdvances.insert(u, metrics.horizontalAdvance(c));
  };
  std::vector<int> judged(rows.size(), 0);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    int sum = 0;
    for (const QChar c : rows[i].*field) sum += advance(c);
    judged[i] = sum;
  }
  // Laid out widest judged first.  Kerning and shaping move a text's width
  // from its judged one by a little (a quarter is allowed for); once no text
  // left can beat the widest laid out, or enough have been laid out, the
  // rest are taken as judged.
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return judged[a] > judged[b]; });
  constexpr int kLaidOutAtMost = 500;
  int widest = 0;
  int laidOut = 0;
  for (const std::size_t i : order) {
    if (judged[i] == 0 || judged[i] + judged[i] / 4 + padding < widest) break;
    if (laidOut == kLaidOutAtMost) {
      widest = std::max(widest, judged[i] + padding);
      break;
    }
    widest = std::max(widest, needed(static_cast<int>(i)));
    ++laidOut;
  }
  return widest;
}

}  // namespace

void RunLogDialog::fitToContent() {
  QHeaderView* header = m_view->header();
  m_view->ensurePolished();
  const QFontMetrics metrics(m_view->font());
  const int padding = 2 * (m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 1);
  std::array<int, RunLogModel::ColumnCount> widths{};
  for (int column = 0; column < RunLogModel::ColumnCount; ++column) widths[column] = header->sectionSizeHint(column);
  const std::vector<app::LogRow>& rows = m_model.rows();
  const std::array<QString app::LogRow::*, RunLogModel::ColumnCount> fields{
      &app::LogRow::itemType, &app::LogRow::attachments, &app::LogRow::description, &app::LogRow::status};
  for (int column = 0; column < RunLogModel::ColumnCount; ++column) {
    const auto needed = [&](int row) { return m_view->sizeHintForIndex(m_model.index(row, column)).width(); };
    widths[column] = std::max(widths[column], widestCell(metrics, padding, rows, fields[column], needed));
  }
  int content = 0;
  for (const int w : widths) content += w;
  // Beside the list: its frame, a vertical scroll bar once the rows outgrow
  // it, and the dialog's own margins.
  const QMargins margins = layout()->contentsMargins();
  int chrome = 2 * m_view->frameWidth() + margins.left() + margins.right();
  chrome += m_view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_view);

  // As wide as the columns want where the screen allows; the window frame
  // needs a little room too.
  int width = std::max(kLeastWidth, content + chrome);
  if (const QScreen* shown = screen()) width = std::min(width, shown->availableGeometry().width() - kFrameAllowance);

  // A screen too narrow for them all cuts the description, which then shows
  // whole in its tooltip; the status column stays in view.
  const int room = width - chrome;
  if (content > room) {
    widths[RunLogModel::Description] = std::max(header->sectionSizeHint(RunLogModel::Description),
                                                widths[RunLogModel::Description] - (content - room));
  }
  // The last column's own width too: stretched, it never shrinks below it.
  for (int column = 0; column < RunLogModel::ColumnCount; ++column) header->resizeSection(column, widths[column]);
  resize(width, 520);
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
