/*
 * Provides two small dialogs. One is a frameless progress window over a known number of rows:
 * step() is called once per row and finish() closes it. It appears only at its first step, so a
 * fill of zero rows never shows it. The other is a notice that only its OK button closes.
 */
#include "ui/dialogs/loading_progress_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

namespace qm::ui {

LoadingProgressDialog::LoadingProgressDialog(std::uint64_t rows, QWidget* parent)
    : QuietDialog(parent), m_rows(rows) {
  setObjectName(QStringLiteral("loadingProgressDialog"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("Please wait while loading items..."), this);
  label->setObjectName(QStringLiteral("loadingLabel"));
  m_bar = new QProgressBar(this);
  m_bar->setObjectName(QStringLiteral("loadingBar"));
  m_bar->setTextVisible(false);
  // The range ends at the row count, raised to 1 so that an empty fill still gets a valid range,
  // and capped at INT_MAX for the int bar: 5,000,000,000 rows give a maximum of 2,147,483,647.
  m_bar->setRange(0, static_cast<int>(std::min<std::uint64_t>(std::max<std::uint64_t>(rows, 1), INT_MAX)));
  m_bar->setValue(0);
  layout->addWidget(label);
  layout->addWidget(m_bar);
  setFixedWidth(380);
}

void LoadingProgressDialog::step() {
  // A dialog made for zero rows ignores every step, so it stays hidden even if step() is called.
  if (m_rows == 0) return;
  if (!isVisible()) show();
  ++m_done;
  // m_done is capped at the bar's maximum, so steps beyond it, including those past INT_MAX, leave
  // the bar full.
  m_bar->setValue(static_cast<int>(std::min<std::uint64_t>(m_done, static_cast<std::uint64_t>(m_bar->maximum()))));
}

void LoadingProgressDialog::finish() {
  hide();
  done(QDialog::Accepted);
}

ScanNotice::ScanNotice(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("scanNotice"));
  setWindowTitle(QStringLiteral("Quillmark"));
  // A title bar with no close or other window buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(QStringLiteral("Scanning of selected OST file completed."), this);
  text->setObjectName(QStringLiteral("noticeText"));
  layout->addWidget(text);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setAutoDefault(false);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(ok);
  row->addStretch();
  layout->addLayout(row);
}

void ScanNotice::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // OK is the default button.
      event->accept();
      accept();
      return;
    // Escape and Space are swallowed here instead of reaching QDialog's own handling, where Escape
    // would reject.
    case Qt::Key_Escape:
    case Qt::Key_Space:
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

// result() is Accepted only once accept() has run, so any other close request is ignored until
// then.
void ScanNotice::closeEvent(QCloseEvent* event) {
  // Only OK closes it.
  if (result() != QDialog::Accepted) event->ignore();
  else QDialog::closeEvent(event);
}

}  // namespace qm::ui
