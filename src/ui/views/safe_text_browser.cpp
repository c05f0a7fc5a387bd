/*
 * Shows item bodies in a QTextBrowser. Its document, through SafeDocument, and the browser's own
 * loadResource send every resource request to resourceFor, which answers only cid: names, from the
 * attachments given to showBody. showBody clears the page, stores the attachments, then sets the
 * body according to its kind. Text bodies, and HTML that isTextPage finds to be fixed-width text
 * with no formatting of its own, get the general font and wrapping from showAsText. Clicked links
 * go to onAnchorClicked, which needs a Yes from the message service before the opener gets them.
 */
#include "ui/views/safe_text_browser.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QImage>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextList>

#include "app/message_service.h"
#include "preview/bodies.h"

namespace qm::ui {

namespace {

// QTextDocument falls back to reading local files (and data: URLs) itself
// when the widget's loader gives nothing; this document asks the widget
// only.
class SafeDocument final : public QTextDocument {
 public:
  // The document is parented to the browser and keeps a plain pointer back to it.
  SafeDocument(SafeTextBrowser* browser) : QTextDocument(browser), m_browser(browser) {}

 protected:
  // Every load goes to the browser's resourceFor, so QTextDocument's own fallback for files and
  // data: URLs is never reached.
  QVariant loadResource(int type, const QUrl& name) override { return m_browser->resourceFor(type, name); }

 private:
  SafeTextBrowser* m_browser;
};

}  // namespace

namespace {

// Text counts as fixed-width by the fixed-pitch flag, or by a family named courier new, courier or
// monospace, compared trimmed and case-insensitively.
bool fixedWidth(const QTextCharFormat& format) {
  if (format.fontFixedPitch()) return true;
  for (const QString& family : format.fontFamilies().toStringList()) {
    const QString f = family.trimmed().toLower();
    if (f == QLatin1String("courier new") || f == QLatin1String("courier") || f == QLatin1String("monospace"))
      return true;
  }
  return false;
}

// Formatting of the text's own: emphasis, sizes, colours, faces other
// than a fixed-width one.  Links (their colour and underline) are not.
bool ownFormatting(const QTextCharFormat& format) {
  // These are tested before the anchor check, so bold, italics, strike-out, an explicit size or a
  // background count as the page's own formatting even on a link.
  if (format.isImageFormat() || format.fontWeight() > QFont::Normal || format.fontItalic() || format.fontStrikeOut() ||
      format.hasProperty(QTextFormat::FontPointSize) || format.hasProperty(QTextFormat::FontSizeAdjustment) ||
      format.hasProperty(QTextFormat::BackgroundBrush))
    return true;
  // A link's underline and colour belong to the link, not to the page.
  if (format.isAnchor()) return false;
  if (format.fontUnderline() || format.hasProperty(QTextFormat::ForegroundBrush)) return true;
  // A family set on the text counts only when it is not fixed-width.
  return format.hasProperty(QTextFormat::FontFamilies) && !fixedWidth(format);
}

}  // namespace

bool isTextPage(const QTextDocument& document) {
  bool anyFixed = false;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    // A list, or any frame in the root frame such as a table, means a laid-out page.
    if (block.textList() || document.rootFrame()->childFrames().size() > 0) return false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      // Blank fragments carry no visible formatting, so they are skipped.
      if (it.fragment().text().trimmed().isEmpty()) continue;
      if (ownFormatting(format)) return false;
      // A <pre> block has non-breakable lines, so it counts as fixed-width even without a fixed
      // font.
      anyFixed = anyFixed || fixedWidth(format) || block.blockFormat().nonBreakableLines();
    }
  }
  // True only when some non-blank text is fixed-width: "<pre>Hi</pre>" is a text page, while
  // "<p>Hi</p>" and "<pre><b>Hi</b></pre>" are not.
  return anyFixed;
}

void showAsText(QTextDocument& document) {
  // The desktop's general font, as mail programs show text; lines wrap at
  // the window's edge.  Links and emphasis the page had are kept.
  const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  QTextCharFormat font;
  font.setFontFamilies(QStringList{general.family()});
  font.setFontFixedPitch(false);
  QTextBlockFormat wrapping;
  wrapping.setNonBreakableLines(false);
  QTextCursor all(&document);
  all.select(QTextCursor::Document);
  // Merging rather than setting keeps each fragment's other properties, such as link anchors and
  // bold.
  all.mergeCharFormat(font);
  // Turning non-breakable lines off lets <pre> lines wrap.
  all.mergeBlockFormat(wrapping);
}

QString plainToolTip(const QString& plain) {
  // An empty string gives an empty tooltip, so no tooltip is shown.
  if (plain.isEmpty()) return {};
  // "<b>x</b>" is escaped and shown as those characters; pre-wrap keeps its spaces and line
  // breaks.
  return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(plain.toHtmlEscaped());
}

SafeTextBrowser::SafeTextBrowser(QWidget* parent) : QTextBrowser(parent) {
  setDocument(new SafeDocument(this));
  // Because links are not followed, a click only emits anchorClicked, which onAnchorClicked
  // handles.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setContextMenuPolicy(Qt::NoContextMenu);
  // With no search paths, relative names have no folder to resolve against.
  setSearchPaths({});
  m_opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  connect(this, &QTextBrowser::anchorClicked, this, &SafeTextBrowser::onAnchorClicked);
}

void SafeTextBrowser::clearBody() {
  // Dropping the attachments as well means cid: names load nothing until the next showBody.
  m_attachments.clear();
  clear();
}

void SafeTextBrowser::showBody(const preview::PreviewBody& body, std::vector<preview::PreviewAttachment> attachments) {
  // The attachments are stored before the body is set, so cid: images the document asks for while
  // the markup is set or laid out can find them.
  clear();
  m_attachments = std::move(attachments);
  // No auto-detection: text is set as text, markup as markup.
  switch (body.kind) {
    case preview::PreviewBody::Kind::Html:
      setHtml(QString::fromStdString(body.content));
      // A text body a store wrote out as HTML: shown as text is.
      if (isTextPage(*document())) showAsText(*document());
      break;
    case preview::PreviewBody::Kind::Rtf:
      // RTF is converted to HTML and is not checked by isTextPage.
      setHtml(QString::fromStdString(preview::rtfAsHtml(body.content)));
      break;
    case preview::PreviewBody::Kind::Text:
      setPlainText(QString::fromStdString(body.content));
      showAsText(*document());
      break;
    case preview::PreviewBody::Kind::None:
      break;
  }
  // Each body starts scrolled to its top.
  moveCursor(QTextCursor::Start);
}

bool SafeTextBrowser::isOpenableLink(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  // The scheme is compared lowercased, so "HTTPS:" passes; ftp and file links never do.
  return url.isValid() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}

QVariant SafeTextBrowser::loadResource(int type, const QUrl& name) { return resourceFor(type, name); }

QVariant SafeTextBrowser::resourceFor(int type, const QUrl& name) {
  // Every name is recorded, including the ones that load nothing.
  m_requested.append(name);
  if (name.scheme().compare(QLatin1String("cid"), Qt::CaseInsensitive) != 0) return {};
  QString id = name.path();
  // "cid:<img1@x>" and "cid:img1@x" both give the id img1@x. Each attachment's content ID is
  // stripped the same way and compared case-insensitively.
  if (id.startsWith(QLatin1Char('<')) && id.endsWith(QLatin1Char('>'))) id = id.mid(1, id.size() - 2);
  for (const auto& a : m_attachments) {
    QString cid = QString::fromStdString(a.contentId);
    if (cid.startsWith(QLatin1Char('<')) && cid.endsWith(QLatin1Char('>'))) cid = cid.mid(1, cid.size() - 2);
    // An attachment without a content ID never matches.
    if (cid.isEmpty() || cid.compare(id, Qt::CaseInsensitive) != 0) continue;
    const QByteArray bytes(reinterpret_cast<const char*>(a.bytes.data()), static_cast<qsizetype>(a.bytes.size()));
    if (type == QTextDocument::ImageResource) {
      QImage image;
      // The first matching attachment decides. If its bytes do not decode as an image, nothing is
      // returned and no later attachment is tried.
      if (image.loadFromData(bytes)) return image;
      return {};
    }
    return {};  // style sheets and other inline parts are not applied
  }
  return {};
}

void SafeTextBrowser::doSetSource(const QUrl&, QTextDocument::ResourceType) {
  // Never navigates: bodies come from memory only.
}

void SafeTextBrowser::keyPressEvent(QKeyEvent* event) {
  if (m_copyBlocked && (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll))) {
    // Accepted so that the key does not reach the parent either.
    event->accept();
    return;
  }
  QTextBrowser::keyPressEvent(event);
}

void SafeTextBrowser::onAnchorClicked(const QUrl& url) {
  // Without a message service, no link is ever opened.
  if (!isOpenableLink(url) || !m_messages) return;
  app::UserMessage question;
  question.text = "Open this link outside Quillmark?\n\n" + url.toDisplayString().toStdString();
  question.icon = app::IconKind::Question;
  question.buttons = app::Buttons::YesNo;
  if (m_messages->ask(question) != app::Answer::Yes) return;
  // linkOpened is emitted only when the opener reports success.
  if (m_opener && m_opener(url)) Q_EMIT linkOpened(url);
}

}  // namespace qm::ui
