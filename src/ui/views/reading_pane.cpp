/*
 * Builds the reading pane and its attachment strip. ReadingPane lays out a grid of header rows,
 * the strip, a separator and a body browser, with a centred empty-state label over the whole grid;
 * clearItem, showPreview and showText switch between the two through setEmptyShown.
 * AttachmentStrip drives the pane's QListWidget: setAttachments fills it, and fitRows sizes it to
 * at most kMaxRows rows and runs again whenever the list's width changes. open and saveAs write an
 * attachment's bytes only when the user asks. Both classes warn and ask through the message
 * service passed to setMessageService.
 */
#include "ui/views/reading_pane.h"

#include "ui/views/empty_state.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QUrl>
#include <algorithm>
#include <fstream>
#include <memory>
#include <set>

#include "app/message_service.h"
#include "app/services.h"
#include "preview/attachment_files.h"
#include "preview/loaders.h"
#include "ui/dialogs/dialog_common.h"
#include "ui/views/safe_text_browser.h"
#include "ui/views/separator_line.h"

namespace qm::ui {

namespace {

// Shown once an item has been shown or setMailboxOpen(true) was called; kNoMailboxText is shown
// before either.
constexpr const char* kNoItemText = "Select an item to read it here";

// The name's last dot and what follows it, used to pick the attachment's icon: "report.final.pdf"
// gives ".pdf", and "README" gives an empty string.
QString extensionOf(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? QString() : QString::fromStdString(name.substr(dot));
}

// Plain-text format, so the label's text is never read as markup.
QLabel* boldLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

// Read-only and frameless, so header values look like text rather than input boxes.
QLineEdit* headerField(QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setReadOnly(true);
  field->setFrame(false);
  return field;
}

}  // namespace

// --- AttachmentStrip -----------------------------------------------------------

AttachmentStrip::AttachmentStrip(QListWidget* list, QWidget* dialogParent)
    : QObject(list), m_list(list), m_dialogParent(dialogParent) {
  // Items flow left to right; with the wrapping below they fill rows, and Adjust lays them out
  // again when the list is resized.
  m_list->setViewMode(QListView::ListMode);
  m_list->setFlow(QListView::LeftToRight);
  // Attachments run in rows; the strip grows to show up to kMaxRows of them
  // whole and past that scrolls a row at a time.
  m_list->setWrapping(true);
  m_list->setResizeMode(QListView::Adjust);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  // There is never a horizontal bar, because fitRows narrows a name that is too wide instead.
  // Scrolling per item moves a whole row at a time.
  m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  // No box of its own: the line under the header sets it off from the body.
  m_list->setFrameShape(QFrame::NoFrame);
  // Watches the list's resizes so that fitRows can run again when its width changes.
  m_list->installEventFilter(this);
  m_list->setContextMenuPolicy(Qt::CustomContextMenu);
  // The default opener hands the written file to the desktop; setFileOpener replaces it. A false
  // result makes open report that nothing could open the file.
  m_opener = [](const std::filesystem::path& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())));
  };
  // A cancelled dialog gives an empty string, which becomes the empty path that saveAs reads as
  // Cancel.
  m_chooseSavePath = [this](const QString& start) {
    const QString chosen = QFileDialog::getSaveFileName(m_dialogParent, tr("Save Attachment"), start);
    return std::filesystem::path(chosen.toStdString());
  };
  // Activating an item, by double-click or Enter, opens that attachment.
  connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { open(m_list->row(item)); });
  connect(m_list, &QWidget::customContextMenuRequested, this, &AttachmentStrip::showMenu);
}

void AttachmentStrip::setAttachments(std::vector<preview::PreviewAttachment> attachments,
                                     std::filesystem::path tempDir) {
  // Clearing first drops the old items and refits, so an empty vector leaves an empty strip one
  // row high.
  clear();
  m_attachments = std::move(attachments);
  m_tempDir = std::move(tempDir);
  for (const auto& a : m_attachments) {
    // The tooltip holds the full name, escaped, because fitRows may cut a long name short.
    auto* item = new QListWidgetItem(app::attachmentIcon(extensionOf(a.name)), QString::fromStdString(a.name));
    item->setToolTip(plainToolTip(QString::fromStdString(a.name)));
    m_list->addItem(item);
  }
  fitRows();
}

void AttachmentStrip::clear() {
  m_list->clear();
  m_attachments.clear();
  fitRows();
}

int AttachmentStrip::rowCount() const {
  std::set<int> tops;
  // Items in the same row share a top edge, so the distinct tops are the rows. Rects topping at 0,
  // 0, 0, 22 and 22 make 2 rows, and an empty list gives 0.
  for (int i = 0; i < m_list->count(); ++i) tops.insert(m_list->visualItemRect(m_list->item(i)).top());
  return static_cast<int>(tops.size());
}

void AttachmentStrip::fitRows() {
  // The list lays its items out within the width it has, keeping room for
  // the scroll bar, so the rows found here stay the same whether the bar
  // shows or not.
  // A name too long for the strip's width takes a row of its own, cut short
  // with an ellipsis (its tooltip holds it whole), not clipped at the edge.
  const int width = m_list->maximumViewportSize().width() -
                    m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list->verticalScrollBar());
  // Invalid size hints let each item take its natural width again, so an item narrowed at an
  // earlier, smaller width can widen when the strip grows.
  for (int i = 0; i < m_list->count(); ++i) m_list->item(i)->setSizeHint(QSize());
  m_list->doItemsLayout();
  bool narrowed = false;
  for (int i = 0; i < m_list->count(); ++i) {
    QListWidgetItem* item = m_list->item(i);
    const QRect r = m_list->visualItemRect(item);
    // While the width is 0 or less, as before the list is laid out, nothing is narrowed.
    if (width > 0 && r.width() > width) {
      item->setSizeHint(QSize(width, r.height()));
      narrowed = true;
    }
  }
  // A second layout runs only when a hint changed, so the rows are counted on the final positions.
  if (narrowed) m_list->doItemsLayout();
  // An empty strip still keeps one row of height, and rows past kMaxRows scroll. For example, 5
  // rows of height 22 with a frame width of 0 give min(5, 3) * 22 = 66 pixels.
  const int rows = std::clamp(rowCount(), 1, kMaxRows);
  // With no items there is no row to measure, so the row height is taken as the taller of the
  // font's line and the icon.
  const int rowHeight = m_list->count() > 0 ? m_list->visualItemRect(m_list->item(0)).height()
                                            : std::max(m_list->fontMetrics().height(), m_list->iconSize().height());
  m_list->setFixedHeight(rows * rowHeight + 2 * m_list->frameWidth());
  // The caption beside the strip stands level with the first row's names.
  if (m_label) {
    QMargins margins = m_label->contentsMargins();
    margins.setTop(m_list->frameWidth() + std::max(0, (rowHeight - m_label->fontMetrics().height()) / 2));
    m_label->setContentsMargins(margins);
  }
}

bool AttachmentStrip::eventFilter(QObject* watched, QEvent* event) {
  // Only a width change refits. fitRows sets the height itself, and the resize that follows keeps
  // the width, so it does not call fitRows again.
  if (watched == m_list && event->type() == QEvent::Resize) {
    const auto* resize = static_cast<QResizeEvent*>(event);
    if (resize->size().width() != resize->oldSize().width()) fitRows();
  }
  // The event is never consumed, so the list still handles its own resize.
  return QObject::eventFilter(watched, event);
}

void AttachmentStrip::tell(const std::string& text) {
  // With no message service the warning is dropped.
  if (!m_messages) return;
  app::UserMessage message;
  message.text = text;
  message.icon = app::IconKind::Warning;
  m_messages->ask(message);
}

std::filesystem::path AttachmentStrip::open(int index) {
  // An out-of-range index, or no temporary folder, writes and opens nothing.
  if (index < 0 || static_cast<std::size_t>(index) >= m_attachments.size() || m_tempDir.empty()) return {};
  const preview::PreviewAttachment& a = m_attachments[static_cast<std::size_t>(index)];
  // Program-like names or types need a Yes. With no service to ask, they are never opened.
  if (preview::isExecutableAttachment(a.name, a.mime)) {
    if (!m_messages) return {};
    app::UserMessage question;
    question.text = "\"" + a.name + "\" may be a program or a script. Opening it may run it.\n\nOpen it anyway?";
    question.icon = app::IconKind::Warning;
    question.buttons = app::Buttons::YesNo;
    if (m_messages->ask(question) != app::Answer::Yes) return {};
  }
  std::filesystem::path path;
  try {
    // Writing may throw; the message shows the exception's text.
    path = preview::writeAttachmentFile(m_tempDir, a);
  } catch (const std::exception& e) {
    tell("The attachment could not be written: " + std::string(e.what()));
    return {};
  }
  // With no opener set, the file is only written and its path returned. When the opener fails, the
  // file stays in the temporary folder and the user is told its path, but an empty path is
  // returned.
  if (m_opener && !m_opener(path)) {
    tell("No program is set up to open \"" + a.name + "\".\n\nThe attachment was written to:\n" + path.string() +
         "\n\nUse \"Save As\" to keep it, or open it from there.");
    return {};
  }
  return path;
}

std::filesystem::path AttachmentStrip::saveAs(int index) {
  // Needs a valid index and a chooser. The dialog starts from the file that saveFileStart suggests
  // for the attachment's name.
  if (index < 0 || static_cast<std::size_t>(index) >= m_attachments.size() || !m_chooseSavePath) return {};
  const preview::PreviewAttachment& a = m_attachments[static_cast<std::size_t>(index)];
  const std::filesystem::path target =
      m_chooseSavePath(saveFileStart(FolderPurpose::SaveAttachment, QString::fromStdString(a.name)));
  if (target.empty()) return {};
  // An existing file at the chosen path is truncated, and the bytes are written as they are.
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(a.bytes.data()), static_cast<std::streamsize>(a.bytes.size()));
  out.close();
  // The check comes after close, so a failure to open, write or close the file ends up here.
  if (!out) {
    tell("The attachment could not be saved to " + target.string() + ".");
    return {};
  }
  // Only a successful save changes the folder the next save dialog starts in.
  rememberFolder(FolderPurpose::SaveAttachment, target);
  return target;
}

QMenu* AttachmentStrip::buildMenu(int index, QWidget* parent) {
  if (index < 0 || index >= static_cast<int>(m_attachments.size())) return nullptr;
  auto* menu = new QMenu(parent);
  // The strip is the actions' context, so they do nothing once the strip is gone. Each action
  // keeps the index the menu was built for.
  connect(menu->addAction(tr("Open")), &QAction::triggered, this, [this, index] { open(index); });
  connect(menu->addAction(tr("Save As…")), &QAction::triggered, this, [this, index] { saveAs(index); });
  return menu;
}

void AttachmentStrip::showMenu(const QPoint& at) {
  QListWidgetItem* item = m_list->itemAt(at);
  // A right-click on empty space between items shows no menu.
  if (!item) return;
  // The menu is deleted once exec returns, even though the list is its parent.
  std::unique_ptr<QMenu> menu(buildMenu(m_list->row(item), m_list));
  // The request's position is in viewport coordinates, as itemAt also expects, so it is mapped to
  // global from the viewport.
  if (menu) menu->exec(m_list->viewport()->mapToGlobal(at));
}

// --- ReadingPane ----------------------------------------------------------------

ReadingPane::ReadingPane(QWidget* parent) : QWidget(parent) {
  // The page colour of the theme, as the lists have.
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);

  auto* grid = new QGridLayout(this);
  // No right or bottom margin, so the body reaches the pane's edges.
  grid->setContentsMargins(6, 6, 0, 0);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(2);
  m_subject = headerField(this);
  m_from = headerField(this);
  m_to = headerField(this);
  m_cc = headerField(this);
  m_ccLabel = boldLabel(tr("Cc:"), this);
  m_attachmentsLabel = boldLabel(tr("Attachments:"), this);
  m_attachmentList = new QListWidget(this);
  // setLabel lets fitRows keep the "Attachments:" caption level with the strip's first row.
  m_strip = new AttachmentStrip(m_attachmentList, this);
  m_strip->setLabel(m_attachmentsLabel);
  // A line between the header and the body, which has no frame.
  m_separator = new SeparatorLine(this);
  m_body = new SafeTextBrowser(this);
  m_body->setCopyKeysBlocked(true);
  m_body->setFrameShape(QFrame::NoFrame);

  // Rows 0 to 6 hold Subject, From, To, Cc, Attachments, the separator line and the body. Captions
  // sit in column 0 and values in column 1, while the separator and the body span both columns.
  grid->addWidget(boldLabel(tr("Subject:"), this), 0, 0);
  grid->addWidget(m_subject, 0, 1);
  grid->addWidget(boldLabel(tr("From:"), this), 1, 0);
  grid->addWidget(m_from, 1, 1);
  grid->addWidget(boldLabel(tr("To:"), this), 2, 0);
  grid->addWidget(m_to, 2, 1);
  grid->addWidget(m_ccLabel, 3, 0);
  grid->addWidget(m_cc, 3, 1);
  grid->addWidget(m_attachmentsLabel, 4, 0, Qt::AlignTop);
  grid->addWidget(m_attachmentList, 4, 1);
  grid->addWidget(m_separator, 5, 0, 1, 2);
  grid->addWidget(m_body, 6, 0, 1, 2);
  // The captions and fields of Subject, From and To (rows 0 to 2, six widgets) are hidden and
  // shown with the empty state. The Cc and attachment rows follow their own content instead.
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 2; ++column) m_headerRows.push_back(grid->itemAtPosition(row, column)->widget());
  // Before anything is shown: what to do, instead of empty header rows.
  m_empty = new QLabel(QString::fromLatin1(kNoMailboxText), this);
  m_empty->setObjectName(QStringLiteral("readingPaneEmpty"));
  m_empty->setAlignment(Qt::AlignCenter);
  m_empty->setWordWrap(true);
  // The line wraps to the pane's width and never holds the pane wider.
  m_empty->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  m_empty->setForegroundRole(QPalette::PlaceholderText);
  // Spans all seven rows and both columns, over the other widgets; setEmptyShown shows either this
  // label or them.
  grid->addWidget(m_empty, 0, 0, 7, 2);
  // The labels keep one column width whether the strip shows or not.
  grid->setColumnMinimumWidth(0, m_attachmentsLabel->sizeHint().width());
  // Column 1 takes the spare width, and row 6, the body, takes the spare height.
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(6, 1);
  // The pane starts in the empty state, with the Cc and attachment rows hidden.
  clearItem();
}

void ReadingPane::setMessageService(app::MessageService* service) {
  // The strip asks before opening a program-like attachment, and the body asks before opening a
  // link.
  m_strip->setMessageService(service);
  m_body->setMessageService(service);
}

void ReadingPane::setHeader(const std::string& subject, const std::string& from, const std::string& to,
                            const std::string& cc) {
  // The cursor goes to 0 so that a value longer than its field shows its start. The tooltip holds
  // the whole value, escaped.
  const auto set = [](QLineEdit* field, const std::string& text) {
    field->setText(QString::fromStdString(text));
    field->setCursorPosition(0);
    field->setToolTip(plainToolTip(QString::fromStdString(text)));
  };
  set(m_subject, subject);
  set(m_from, from);
  set(m_to, to);
  set(m_cc, cc);
  // An empty Cc hides both its caption and its field.
  m_cc->setVisible(!cc.empty());
  m_ccLabel->setVisible(!cc.empty());
}

void ReadingPane::setAttachmentsShown(bool shown) {
  m_attachmentsLabel->setVisible(shown);
  m_attachmentList->setVisible(shown);
}

void ReadingPane::clearItem() {
  // The empty strings also hide the Cc row.
  setHeader({}, {}, {}, {});
  m_strip->clear();
  setAttachmentsShown(false);
  m_body->clearBody();
  setEmptyShown(true);
}

void ReadingPane::setMailboxOpen(bool open) {
  // Changes only the empty label's text, not whether it shows.
  m_empty->setText(open ? QString::fromLatin1(kNoItemText) : QString::fromLatin1(kNoMailboxText));
}

void ReadingPane::setEmptyShown(bool shown) {
  // After the first item the pane waits for a choice in the list.
  if (!shown && m_empty->isVisibleTo(this)) m_empty->setText(QString::fromLatin1(kNoItemText));
  m_empty->setVisible(shown);
  for (QWidget* widget : m_headerRows) widget->setVisible(!shown);
  m_separator->setVisible(!shown);
  m_body->setVisible(!shown);
}

void ReadingPane::showPreview(const preview::MailPreview& mail, const std::filesystem::path& tempDir) {
  // Leaves the empty state first, which shows the header rows before they are filled.
  setEmptyShown(false);
  setHeader(mail.subject, mail.from, mail.to, mail.cc);
  // The strip gets the temporary folder it writes to on Open, and the body gets the same
  // attachments to answer its cid: images.
  m_strip->setAttachments(mail.attachments, tempDir);
  setAttachmentsShown(!mail.attachments.empty());
  m_body->showBody(mail.body, mail.attachments);
}

void ReadingPane::showText(const std::string& text) {
  // Clearing first leaves the header fields empty and hides the Cc and attachment rows, so only
  // the text shows.
  clearItem();
  setEmptyShown(false);
  m_body->showBody({preview::PreviewBody::Kind::Text, text});
}

}  // namespace qm::ui
