/*
 * A one-line notice with OK: reject() is turned into accept(), so the dialog always ends as
 * Accepted.
 */
#include "ui/dialogs/scan_notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialogs/dialog_common.h"

namespace qm::ui {

ScanNotice::ScanNotice(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("scanNotice"));
  setWindowTitle(QStringLiteral("Quillmark"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(QStringLiteral("Scanning of selected OST file completed."), this);
  text->setObjectName(QStringLiteral("noticeText"));
  layout->addWidget(text);
  QPushButton* ok = addOkRow(*this, *layout);
  // Without auto-default, OK does not become the default button just by taking focus.
  ok->setAutoDefault(false);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  fixDialogSize(*this);
}

// Escape and the close box both reach reject(); forwarding it to accept() gives them the same
// result as OK.
void ScanNotice::reject() { accept(); }

}  // namespace qm::ui
