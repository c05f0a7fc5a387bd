/*
 * Builds the About box as one column: a bold heading with the program's name, two grid groups with
 * the product's and the system's name and version, an underlined support label, a maker line, and
 * a centred row with the licence and Close buttons. The support label is a plain QLabel. The
 * dialog filters its mouse releases and routes them to openSupportLink. That method hands the
 * address to the replaceable opener m_open and, when the opener reports success, marks the link
 * visited and repaints it through paintLink. The size is fixed last, after a 440-pixel strut.
 */
#include "ui/dialogs/about_dialog.h"

#include <QDesktopServices>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>

#include "app/services.h"
#include "ui/dialogs/dialog_common.h"
#include "ui/dialogs/licence_dialog.h"

namespace qm::ui {

namespace {

// Row 0 holds `firstName` and `firstValue`, and row 1 holds a fixed "Version :" caption and
// `secondValue`. Column 0 is at least 80 pixels wide and column 1 takes all the extra width, so
// the values of both groups line up. The value labels are plain text, so a version or system
// string that holds markup shows literally, and they are named so they can be found by object
// name.
QGroupBox* infoGroup(QWidget* parent, const QString& title, const QString& firstName, const QString& firstValue,
                     const QString& secondValue, const char* firstObject, const char* secondObject) {
  auto* box = new QGroupBox(title, parent);
  auto* grid = new QGridLayout(box);
  grid->setColumnMinimumWidth(0, 80);
  grid->setColumnStretch(1, 1);
  grid->addWidget(new QLabel(firstName, box), 0, 0);
  auto* first = new QLabel(firstValue, box);
  first->setObjectName(firstObject);
  first->setTextFormat(Qt::PlainText);
  grid->addWidget(first, 0, 1);
  grid->addWidget(new QLabel(QObject::tr("Version :"), box), 1, 0);
  auto* second = new QLabel(secondValue, box);
  second->setObjectName(secondObject);
  second->setTextFormat(Qt::PlainText);
  grid->addWidget(second, 1, 1);
  return box;
}

}  // namespace

// Everything below reads m_info, not `info`, which has been moved from by then.
AboutDialog::AboutDialog(AboutInfo info, QWidget* parent) : QDialog(parent), m_info(std::move(info)) {
  const QString name = QString::fromUtf8(app::build::kAppName);
  setWindowTitle(name);
  setObjectName("aboutDialog");
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(name, this);
  heading->setObjectName("heading");
  QFont big = heading->font();
  big.setBold(true);
  // The heading is 1.4 times the default size: a 10-point font becomes 14 points.
  big.setPointSizeF(big.pointSizeF() * 1.4);
  heading->setFont(big);
  heading->setAlignment(Qt::AlignHCenter);
  layout->addWidget(heading);
  layout->addWidget(
      infoGroup(this, tr("Product Information"), tr("Name :"), name, m_info.version, "productName", "productVersion"));
  layout->addWidget(infoGroup(this, tr("System Information"), tr("O.S. :"), QSysInfo::prettyProductName(),
                              QSysInfo::kernelVersion(), "systemName", "systemVersion"));

  m_link = new QLabel(m_info.supportText, this);
  m_link->setObjectName("supportLink");
  m_link->setTextFormat(Qt::PlainText);
  m_link->setCursor(Qt::PointingHandCursor);
  m_link->setAlignment(Qt::AlignHCenter);
  QFont underlined = m_link->font();
  underlined.setUnderline(true);
  m_link->setFont(underlined);
  // This filter is what makes the plain label clickable: eventFilter turns its mouse releases into
  // openSupportLink.
  m_link->installEventFilter(this);
  // Shown only with a text and a web address to go to.
  m_link->setVisible(!m_info.supportText.isEmpty() && app::isWebLink(m_info.supportLink));
  // Painted before it is ever shown, so the link starts blue because m_visited is still false.
  paintLink();
  layout->addWidget(m_link);

  auto* maker = new QLabel(tr("Quillmark is developed by the Quillmark project."), this);
  maker->setObjectName("makerLine");
  maker->setAlignment(Qt::AlignHCenter);
  layout->addWidget(maker);

  auto* buttons = new QHBoxLayout;
  auto* licence = new QPushButton(tr("View User License"), this);
  licence->setObjectName("viewLicenseButton");
  auto* close = new QPushButton(tr("Close"), this);
  close->setObjectName("closeButton");
  close->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(licence);
  buttons->addWidget(close);
  buttons->addStretch();
  layout->addLayout(buttons);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  // A shower set with setLicenceShower replaces the viewer entirely. Otherwise the viewer runs
  // modally on the stack and is destroyed when it closes.
  connect(licence, &QPushButton::clicked, this, [this] {
    if (m_showLicence) return m_showLicence();
    LicenceDialog viewer(m_info.dataFolder, this);
    viewer.exec();
  });
  // Installed after the connections. A later setUrlOpener replaces it, and an empty opener makes
  // openSupportLink do nothing.
  m_open = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  // 440 pixels wide at least, of one size: nothing to stretch or maximise.
  const QMargins margins = layout->contentsMargins();
  // Taking off the side margins makes the whole column 440 wide: margins of 11 and 11 give a
  // 418-pixel strut. fixDialogSize may then add a wider strut for the title before it locks the
  // size.
  layout->addStrut(440 - margins.left() - margins.right());
  fixDialogSize(*this);
}

void AboutDialog::paintLink() {
  QPalette p = m_link->palette();
  // Only the label's WindowText colour changes: purple after a successful open, blue before.
  p.setColor(QPalette::WindowText, m_visited ? QColor(128, 0, 128) : QColor(0, 0, 255));
  m_link->setPalette(p);
}

void AboutDialog::openSupportLink() {
  // This repeats the visibility test, so a direct call on a hidden link does nothing. A missing
  // opener also stops it.
  if (m_info.supportText.isEmpty() || !app::isWebLink(m_info.supportLink) || !m_open) return;
  // Only a reported success marks the link visited. A failed open leaves it blue, and a later
  // click tries again.
  if (m_open(QUrl(m_info.supportLink))) {
    m_visited = true;
    paintLink();
  }
}

bool AboutDialog::eventFilter(QObject* watched, QEvent* event) {
  // Any button's release on the label counts. The base filter's answer is returned, so the click
  // is not consumed here.
  if (watched == m_link && event->type() == QEvent::MouseButtonRelease) openSupportLink();
  return QDialog::eventFilter(watched, event);
}

}  // namespace qm::ui
