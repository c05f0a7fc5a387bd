// The one widget every item body is shown in.  Item bodies are untrusted:
// HTML is set from memory and never runs anything (QTextDocument has no
// script engine), the only resources it may load are the item's own inline
// attachments (cid: references); remote, file and relative names load
// nothing.  A clicked link is handed out only for http, https and mailto,
// and only after the user confirms it.
#pragma once

#include <QTextBrowser>
#include <QUrl>
#include <functional>
#include <vector>

#include "preview/bodies.h"

namespace qm::app {
class MessageService;
}

namespace qm::ui {

// Text bodies, in the reading pane and in every popup alike, are set in the
// desktop's general font and wrap at the window's edge.  So is a page that
// is a text body a store wrote out as HTML: set in a fixed-width font
// (<pre>, <tt>) with no formatting of its own besides links.
bool isTextPage(const QTextDocument& document);
void showAsText(QTextDocument& document);

// A tooltip that shows `plain` as it is: Qt reads a tooltip that looks like
// markup as rich text, so item data is escaped inside a rich-text paragraph.
QString plainToolTip(const QString& plain);

class SafeTextBrowser : public QTextBrowser {
  Q_OBJECT

 public:
  using Opener = std::function<bool(const QUrl&)>;

  explicit SafeTextBrowser(QWidget* parent = nullptr);

  // Shows a body: HTML as rich text, RTF rendered through src/rtf, text as
  // plain text (see showAsText), none as an empty page.  `attachments` serve its cid:
  // references.
  void showBody(const preview::PreviewBody& body, std::vector<preview::PreviewAttachment> attachments = {});
  void clearBody();

  // Where link confirmations are asked (no service: links are never opened)
  // and what opens a confirmed link (QDesktopServices by default).
  void setMessageService(app::MessageService* service) { m_messages = service; }
  void setOpener(Opener opener) { m_opener = std::move(opener); }
  // Ctrl+A and Ctrl+C do nothing (the pane and the popups offer no copy).
  void setCopyKeysBlocked(bool blocked) { m_copyBlocked = blocked; }

  // The schemes a clicked link may be handed out with.
  static bool isOpenableLink(const QUrl& url);

  // What the document may load: an inline attachment for a cid: name,
  // nothing for any other.
  QVariant resourceFor(int type, const QUrl& name);

  // Every resource name the document asked for (tests look at them).
  const QList<QUrl>& requestedResources() const { return m_requested; }

 Q_SIGNALS:
  void linkOpened(const QUrl& url);

 protected:
  QVariant loadResource(int type, const QUrl& name) override;
  void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void onAnchorClicked(const QUrl& url);

  std::vector<preview::PreviewAttachment> m_attachments;
  app::MessageService* m_messages = nullptr;
  Opener m_opener;
  bool m_copyBlocked = false;
  QList<QUrl> m_requested;
};

}  // namespace qm::ui
