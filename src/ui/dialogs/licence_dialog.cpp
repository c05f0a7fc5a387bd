#include "ui/dialogs/licence_dialog.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace qm::ui {

QStringList readLicenceLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  QStringList lines;
  qsizetype start = 0;
  while (start < bytes.size()) {
    qsizetype end = bytes.indexOf('\n', start);
    if (end < 0) end = bytes.size();
    QByteArray line = bytes.mid(start, end - start);
    if (line.endsWith('\r')) line.chop(1);
    lines.push_back(QString::fromUtf8(line));  // bad bytes become U+FFFD
    start = end + 1;
  }
  return lines;
}

QStringList missingLicenceText(const QString& file) {
  if (file.isEmpty())
    return {QStringLiteral("The licence agreement cannot be shown: the program's data folder was not found."),
            QStringLiteral("Installed, it is share/quillmark beside the folder of the program.")};
  return {QStringLiteral("The licence agreement cannot be shown: its file was not found."),
          QStringLiteral("It was looked for at %1.").arg(file)};
}

LicenceDialog::LicenceDialog(const QString& dataFolder, QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("End User License Agreement"));
  setObjectName("licenceDialog");
  auto* layout = new QVBoxLayout(this);
  m_list = new QListWidget(this);
  m_list->setObjectName("licenceList");
  m_list->setMinimumSize(560, 340);
  m_list->setSelectionMode(QAbstractItemView::NoSelection);
  m_list->setWordWrap(false);
  // Black on grey, the rows and the list behind them alike: an empty or
  // short licence shows grey, not a white page.
  QPalette grey = m_list->palette();
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    grey.setColor(group, QPalette::Base, QColor(170, 170, 170));
    grey.setColor(group, QPalette::Text, Qt::black);
  }
  m_list->setPalette(grey);
  // Installed, the licence is the data folder's eula.dat; run from a build
  // tree, the data folder is the source tree's, and the licence is its LICENSE.
  const QDir folder(dataFolder);
  QString file = folder.filePath(QStringLiteral("eula.dat"));
  if (!QFileInfo::exists(file) && QFileInfo::exists(folder.filePath(QStringLiteral("../LICENSE"))))
    file = QDir::cleanPath(folder.filePath(QStringLiteral("../LICENSE")));
  QStringList lines = readLicenceLines(file);
  // Not found: say so, and where it was looked for, instead of an empty list.
  if (lines.isEmpty() && !QFileInfo(file).isReadable())
    lines = missingLicenceText(dataFolder.isEmpty() ? QString() : file);
  for (const QString& line : lines) {
    auto* row = new QListWidgetItem(line, m_list);
    row->setForeground(QColor(Qt::black));
    row->setBackground(QColor(170, 170, 170));
  }
  // As wide as the longest line, so that no line needs the sideways scroll
  // bar (a line wider than most of the screen still may).
  const int lineWidth = m_list->sizeHintForColumn(0) + 2 * m_list->frameWidth() +
                        m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list);
  const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  const int widest = screen ? screen->availableGeometry().width() * 3 / 4 : lineWidth;
  m_list->setMinimumWidth(std::clamp(lineWidth, 560, std::max(560, widest)));
  layout->addWidget(m_list);
  auto* close = new QPushButton(tr("Close"), this);
  close->setObjectName("closeButton");
  close->setDefault(true);
  close->setFocus();  // the list shows no focused row
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(close);
  row->addStretch();
  layout->addLayout(row);
}

}  // namespace qm::ui
