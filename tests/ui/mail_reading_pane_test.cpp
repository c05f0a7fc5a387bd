// The reading pane and the body browser: untrusted HTML loads nothing from
// the network or the disk, inline images come from the item, links leave the
// program only when they are web or mail links the user confirmed; the
// header lines and the attachment strip follow the item; attachments open
// from files made on request.
#include <sys/stat.h>
#include <QBuffer>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

#include "preview/loaders.h"
#include "support/screenshot.h"
#include "support/scripted_message_service.h"
#include "ui/dialogs/dialog_common.h"
#include "ui/views/reading_pane.h"
#include "ui/views/safe_text_browser.h"
#include "ui/views/separator_line.h"

using namespace qm;
using qm::ui::ReadingPane;
using qm::ui::SafeTextBrowser;

namespace {

// A mail record as the pane gets it: through its preview.
preview::MailPreview mailPreviewOf(const store::ItemRecord& record) {
  return std::get<preview::MailPreview>(*preview::itemPreviewOf(record));
}

// Encodes a solid red w×h image as PNG bytes in memory. The tests check only the decoded size, for
// example 7×5, to show that an image came from these bytes, so the colour plays no part.
Bytes pngBytes(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return Bytes(data.begin(), data.end());
}

// Wraps markup as an Html-kind preview body, converting the QString with toStdString.
preview::PreviewBody html(const QString& text) { return {preview::PreviewBody::Kind::Html, text.toStdString()}; }

// Builds an SMTP recipient whose address is the name plus "@example.org". The pane lists
// recipients by display name, so "Bob" and "Cy" read back as "Bob;Cy".
store::RecipientEntry recipient(store::RecipientType type, std::string name) {
  store::RecipientEntry r;
  r.recipientType = type;
  r.addressType = "SMTP";
  r.displayName = name;
  r.emailAddress = name + "@example.org";
  return r;
}

}  // namespace

// Qt Test runs each private slot as a test in turn. A slot ending in _data supplies the rows that
// its namesake fetches with QFETCH. Each test builds its own browser or pane, so no state carries
// from one test to the next.
class MailReadingPaneTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // A real listening socket catches any fetch. The page points a stylesheet link, an img and a CSS
  // background-image at it, so each kind of remote reference is tried.
  void remoteImagesMakeNoConnection() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // The server picks a free port. Every URL in the page shares this base, so any request would
    // arrive as a pending connection.
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
    SafeTextBrowser browser;
    browser.resize(400, 300);
    browser.show();
    browser.showBody(html(QStringLiteral("<html><head><link rel=stylesheet href='%1s.css'></head><body>"
                                         "<img src='%1track.png' width=10 height=10>"
                                         "<p style=\"background-image: url('%1bg.png')\">text</p></body></html>")
                              .arg(base)));
    // Processing events and then waiting 100 ms gives any queued or asynchronous loader a chance
    // to connect before the check.
    QCoreApplication::processEvents();
    QTest::qWait(100);
    QVERIFY(!server.hasPendingConnections());
    // Besides the absence of a connection, the document must hold no cached resource for the image
    // URL. A null QVariant means nothing was loaded under that name.
    QVERIFY(browser.document()->resource(QTextDocument::ImageResource, QUrl(base + "track.png")).isNull());
  }

  // A real PNG sits in a temporary folder that is also a search path. An absolute file URL, a bare
  // name, a parent-relative name and a data: URL could therefore each resolve, and each one must
  // still come back null.
  void fileAndRelativeNamesReadNothing() {
    QTemporaryDir dir;
    const QString imagePath = dir.filePath(QStringLiteral("secret.png"));
    const Bytes png = pngBytes(4, 4);
    QFile file(imagePath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<qint64>(png.size()));
    file.close();

    SafeTextBrowser browser;
    // With this search path, a plain lookup would find "secret.png". The test shows that the
    // browser refuses it all the same.
    browser.setSearchPaths({dir.path()});
    const QList<QUrl> names = {
        QUrl::fromLocalFile(imagePath), QUrl(QStringLiteral("secret.png")), QUrl(QStringLiteral("../secret.png")),
        QUrl(
            QStringLiteral("data:image/png;base64,") +
            QString::fromLatin1(
                QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size())).toBase64()))};
    QString page;
    // The page holds one img tag for each name, so all four are requested from the same document.
    for (const QUrl& u : names) page += QStringLiteral("<img src='%1'>").arg(u.toString());
    browser.showBody(html(page));
    for (const QUrl& u : names) {
      // On failure the message names the URL that produced a resource.
      QVERIFY2(browser.document()->resource(QTextDocument::ImageResource, u).isNull(), qPrintable(u.toString()));
    }
  }

  // The attachment's content id is stored as "<logo@x>", with angle brackets, while the page
  // refers to cid:logo@x without them. A 7×5 decoded size proves the match, and an unknown id
  // resolves to nothing.
  void inlineImagesComeFromTheItem() {
    SafeTextBrowser browser;
    preview::PreviewAttachment image{"logo.png", "image/png", "<logo@x>", pngBytes(7, 5)};
    browser.showBody(html(QStringLiteral("<img src='cid:logo@x'><img src='cid:missing@x'>")), {image});
    const QVariant shown = browser.document()->resource(QTextDocument::ImageResource, QUrl("cid:logo@x"));
    QCOMPARE(shown.value<QImage>().size(), QSize(7, 5));
    QVERIFY(browser.document()->resource(QTextDocument::ImageResource, QUrl("cid:missing@x")).isNull());
  }

  // The script element's text must not reach the shown text, while the paragraph's own text stays.
  // The onclick attribute has nothing to run.
  void scriptsAreNeitherRunNorShown() {
    SafeTextBrowser browser;
    browser.showBody(html(QStringLiteral("<script>document.write('boom')</script><p onclick=\"x()\">hello</p>")));
    QVERIFY(browser.toPlainText().contains(QStringLiteral("hello")));
    QVERIFY(!browser.toPlainText().contains(QStringLiteral("boom")));
  }

  // A Text body is shown character for character, tags included. An empty requestedResources list
  // shows that the img src was never asked for.
  void textIsNeverReadAsMarkup() {
    SafeTextBrowser browser;
    browser.showBody({preview::PreviewBody::Kind::Text, "<b>not bold</b> <img src='http://x/y.png'>"});
    QCOMPARE(browser.toPlainText(), QStringLiteral("<b>not bold</b> <img src='http://x/y.png'>"));
    QVERIFY(browser.requestedResources().isEmpty());
  }

  // Text bodies are shown alike in the pane and the popups: the general
  // font, wrapped lines; so is a page of nothing but preformatted text (a
  // text body written out as HTML).  Other pages keep their own layout.
  void textBodiesInTheGeneralFont_data() {
    // The body kind travels through the data table as an int and is cast back to the enum in the
    // test.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("asText");
    // The names text and html shadow the file's html() helper inside this function only.
    const int text = int(preview::PreviewBody::Kind::Text), html = int(preview::PreviewBody::Kind::Html);
    QTest::newRow("text") << text << "When: Tuesday\r\nWhere: room 4\r\n\r\ntest email" << true;
    QTest::newRow("html, one pre") << html
                                   << "<html><head><meta charset='utf-8'></head><body>\n<pre>When: Tuesday\n"
                                      "see <a href='https://example.org/'>example.org</a></pre>\n</body></html>"
                                   << true;
    // As a mail server writes a text body out.
    QTest::newRow("html, tt and pre") << html
                                      << "<html><head>\n<meta http-equiv='Content-Type' content='text/html'>\n"
                                         "</head>\n<body>\n<tt>\n<pre>When: Tuesday\nWhere: room 4\n\n"
                                         "*~*~*~*~*~*\n</pre>\n</tt>\n<div>test email</div>\n</body>\n</html>"
                                      << true;
    // Formatted text next to a pre block means the page is not plain text, so it keeps its own
    // fonts.
    QTest::newRow("html, formatted text and pre") << html << "<p><b>Hello</b></p><pre>  code  </pre>" << false;
    // A page with no fixed-font block at all is left with its own layout too.
    QTest::newRow("html, no fixed font") << html << "<p>Hello</p><div>there</div>" << false;
  }
  // Walks every block and every fragment of the document. A row passes as text only if every
  // fragment's first font family is the system general family and no block keeps non-breakable
  // lines, which is how pre text stays unwrapped.
  void textBodiesInTheGeneralFont() {
    QFETCH(int, kind);
    QFETCH(QString, content);
    QFETCH(bool, asText);
    ui::SafeTextBrowser browser;
    browser.showBody({static_cast<preview::PreviewBody::Kind>(kind), content.toStdString()});
    const QString general = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    bool allGeneral = true, anyUnwrapped = false;
    for (QTextBlock block = browser.document()->begin(); block.isValid(); block = block.next()) {
      anyUnwrapped = anyUnwrapped || block.blockFormat().nonBreakableLines();
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QStringList families = it.fragment().charFormat().fontFamilies().toStringList();
        // An empty family list counts as not general, so a fragment left in its default font fails
        // an asText row.
        allGeneral = allGeneral && !families.isEmpty() && families.front() == general;
      }
    }
    QCOMPARE(allGeneral, asText);
    if (asText) QVERIFY(!anyUnwrapped);
    // Even after refonting, a link inside the pre block keeps its target in the document's HTML.
    if (content.contains("href")) QVERIFY(browser.document()->toHtml().contains("https://example.org/"));
  }

  // asked means the confirmation box appeared, and opened means the opener received the URL. The
  // javascript, file and relative rows script Yes yet are refused before any question is asked.
  void linksOpenOnlyWhenSafeAndConfirmed_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https yes") << "https://example.org/a" << int(app::Answer::Yes) << true << true;
    QTest::newRow("http no") << "http://example.org/a" << int(app::Answer::No) << true << false;
    QTest::newRow("mailto yes") << "mailto:a@example.org" << int(app::Answer::Yes) << true << true;
    QTest::newRow("javascript") << "javascript:alert(1)" << int(app::Answer::Yes) << false << false;
    QTest::newRow("file") << "file:///etc/passwd" << int(app::Answer::Yes) << false << false;
    QTest::newRow("relative") << "page.html" << int(app::Answer::Yes) << false << false;
  }
  void linksOpenOnlyWhenSafeAndConfirmed() {
    QFETCH(QString, url);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, opened);
    test::ScriptedMessageService messages;
    // Exactly one answer is queued. Rows that are never asked leave it unused.
    messages.script.push_back(static_cast<app::Answer>(answer));
    SafeTextBrowser browser;
    browser.setMessageService(&messages);
    QList<QUrl> handedOut;
    // This opener replaces the system handler. It records each URL it is handed and reports
    // success.
    browser.setOpener([&](const QUrl& u) {
      handedOut.append(u);
      return true;
    });
    browser.showBody(html(QStringLiteral("<a href='%1'>link</a>").arg(url)));
    // Emitting anchorClicked directly stands for a click on the link without needing its on-screen
    // position.
    Q_EMIT browser.anchorClicked(QUrl(url));
    QCOMPARE(messages.asked.size(), asked ? 1u : 0u);
    QCOMPARE(handedOut.size(), opened ? 1 : 0);
    // Every row also checks that the browser offers no context menu.
    QCOMPARE(browser.contextMenuPolicy(), Qt::NoContextMenu);
  }

  // One pane shows a plain mail, then the same record changed to HTML with a Cc and an attachment,
  // then free text, then nothing. Visibility of the header lines and the strip must track each
  // step.
  void headerLinesAndAttachmentStripFollowTheItem() {
    QTemporaryDir temp;
    ReadingPane pane;
    pane.resize(640, 420);
    pane.show();

    store::ItemRecord mail;
    mail.classCode = store::ItemClassCode::Mail;
    auto& e = mail.envelope.emplace();
    // The angle brackets must come back literally in the subject field.
    e.subject = store::SubjectInfo{false, 0, "Quarterly <report>"};
    e.sentRepresentingName = "Ann Sender";
    e.body = "First line of the body.\r\nSecond line.";
    mail.recipients = {recipient(store::RecipientType::To, "Bob"), recipient(store::RecipientType::To, "Cy")};
    // The temporary folder is where attachment files would be written when opened.
    pane.showPreview(mailPreviewOf(mail), temp.path().toStdString());
    QCOMPARE(pane.subjectField()->text(), QStringLiteral("Quarterly <report>"));
    QCOMPARE(pane.fromField()->text(), QStringLiteral("Ann Sender"));
    QCOMPARE(pane.toField()->text(), QStringLiteral("Bob;Cy"));
    // With no Cc recipient, both the Cc field and its label are hidden. With no attachments, the
    // strip is hidden as well.
    QVERIFY(!pane.ccField()->isVisible());
    QVERIFY(!pane.ccLabel()->isVisible());
    QVERIFY(!pane.attachmentList()->isVisible());
    QVERIFY(pane.body()->toPlainText().startsWith(QStringLiteral("First line of the body.")));
    test::saveScreenshot(&pane, QStringLiteral("reading_pane_plain"));

    // The same record is extended and shown again, so the pane must update fields it has already
    // filled.
    mail.recipients.push_back(recipient(store::RecipientType::Cc, "Dee"));
    store::AttachmentEntry a;
    a.longFilename = "notes.txt";
    a.data = Bytes{'h', 'i'};
    mail.attachments.push_back(std::move(a));
    e.bodyHtml = Bytes{};
    const std::string page = "<html><body><h2>Hello</h2><p>An <b>HTML</b> body.</p></body></html>";
    // With HTML present, the body shows the rendered page. The check below finds "An HTML body."
    // without the <b> tags.
    e.bodyHtml = Bytes(page.begin(), page.end());
    pane.showPreview(mailPreviewOf(mail), temp.path().toStdString());
    QVERIFY(pane.ccField()->isVisible());
    QCOMPARE(pane.ccField()->text(), QStringLiteral("Dee"));
    QVERIFY(pane.attachmentList()->isVisible());
    QVERIFY(pane.attachmentsLabel()->isVisible());
    QCOMPARE(pane.attachmentList()->count(), 1);
    QCOMPARE(pane.attachmentList()->item(0)->text(), QStringLiteral("notes.txt"));
    QVERIFY(pane.body()->toPlainText().contains(QStringLiteral("An HTML body.")));
    // The fields reach the right edge of the pane.
    QVERIFY(pane.subjectField()->geometry().right() >= pane.width() - 2);
    test::saveScreenshot(&pane, QStringLiteral("reading_pane_html_attachment"));

    // Select-all and copy keys do nothing in the body.
    QTest::keyClick(pane.body(), Qt::Key_A, Qt::ControlModifier);
    // Ctrl+A sent to the body leaves its cursor without a selection.
    QVERIFY(!pane.body()->textCursor().hasSelection());

    // Free text goes into the body as it is. No header field is filled from a "Subject :" line,
    // and the strip from the previous mail is hidden.
    pane.showText(" Subject : A task\r\n Owner: Ann \r\n");
    QVERIFY(!pane.attachmentList()->isVisible());
    QVERIFY(pane.subjectField()->text().isEmpty());
    QVERIFY(pane.body()->toPlainText().contains(QStringLiteral("Owner: Ann")));

    // Clearing empties the body and hides the strip.
    pane.clearItem();
    QVERIFY(pane.body()->toPlainText().isEmpty());
    QVERIFY(!pane.attachmentList()->isVisible());
  }

  // Empty, the pane says what to do: open a mailbox, or, with one open,
  // pick an item; the header and the line under it are hidden.
  void theEmptyPaneSaysWhatToDo() {
    // A new pane with no mailbox open shows the empty label and hides the separator.
    ReadingPane pane;
    pane.resize(500, 300);
    pane.show();
    QVERIFY(pane.emptyLabel()->isVisible());
    QVERIFY(!pane.separator()->isVisible());
    QCOMPARE(pane.emptyLabel()->text(), QStringLiteral("Open a mailbox with Select Outlook Mailbox"));
    // The empty label's text depends only on the mailbox-open flag.
    pane.setMailboxOpen(true);
    QCOMPARE(pane.emptyLabel()->text(), QStringLiteral("Select an item to read it here"));
    preview::MailPreview mail;
    mail.subject = "Hello";
    // A preview with just a subject and an empty attachment folder is enough to count as an item.
    pane.showPreview(mail, {});
    QVERIFY(!pane.emptyLabel()->isVisible());
    QVERIFY(pane.separator()->isVisible());
    pane.clearItem();
    // After clearing, the label returns with the mailbox-open text, because the flag was not
    // reset.
    QVERIFY(pane.emptyLabel()->isVisible());
    QCOMPARE(pane.emptyLabel()->text(), QStringLiteral("Select an item to read it here"));
    // The mailbox closed.
    pane.setMailboxOpen(false);
    QCOMPARE(pane.emptyLabel()->text(), QStringLiteral("Open a mailbox with Select Outlook Mailbox"));
  }

  // The strip shows its attachments in whole rows: as many rows as they
  // need up to its most, with no scroll bar while they fit; past that it
  // scrolls, and every position of the bar shows whole rows.
  void attachmentStripShowsWholeRows_data() {
    // Each row pairs an attachment count with a pane width. For example, six long names in a
    // 300-pixel pane need more rows than the same names would in a wide pane.
    QTest::addColumn<int>("attachments");
    QTest::addColumn<int>("width");
    QTest::newRow("one") << 1 << 640;
    QTest::newRow("one row") << 3 << 900;
    QTest::newRow("two rows") << 5 << 640;
    QTest::newRow("more than fit") << 24 << 640;
    QTest::newRow("narrow pane") << 6 << 300;
  }
  void attachmentStripShowsWholeRows() {
    QFETCH(int, attachments);
    QFETCH(int, width);
    QTemporaryDir temp;
    ReadingPane pane;
    pane.resize(width, 480);
    pane.show();
    // Measurements below need the final geometry, so the test waits until the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&pane));

    store::ItemRecord mail;
    mail.classCode = store::ItemClassCode::Mail;
    auto& e = mail.envelope.emplace();
    e.subject = store::SubjectInfo{false, 0, "Files"};
    e.body = "See the files.";
    for (int i = 0; i < attachments; ++i) {
      store::AttachmentEntry a;
      // Long names that alternate between .txt and .pdf give items wide enough that the row count
      // depends on the width.
      a.longFilename = "quarterly report part " + std::to_string(i + 1) + (i % 2 ? ".pdf" : ".txt");
      a.data = Bytes{'x'};
      mail.attachments.push_back(std::move(a));
    }
    pane.showPreview(mailPreviewOf(mail), temp.path().toStdString());
    // Lets the strip finish its layout before the viewport is measured.
    QCoreApplication::processEvents();

    QListWidget* list = pane.attachmentList();
    const int rows = pane.attachmentStrip()->rowCount();
    // When the strip has more rows than kMaxRows, the viewport must be exactly kMaxRows row
    // heights tall with a scroll bar. Otherwise it is rows row heights tall with no bar.
    const int shown = std::min(rows, ui::AttachmentStrip::kMaxRows);
    // The first item's height is taken as the height of every row.
    const int rowHeight = list->visualItemRect(list->item(0)).height();
    QVERIFY(rowHeight > 0);
    QCOMPARE(list->viewport()->height(), shown * rowHeight);
    QCOMPARE(list->verticalScrollBar()->isVisible(), rows > shown);
    test::saveScreenshot(&pane,
                         QStringLiteral("reading_pane_attachments_%1").arg(QTest::currentDataTag()).replace(' ', '_'));

    // At every position of the scroll bar each item is either whole in
    // sight or out of it.
    QScrollBar* bar = list->verticalScrollBar();
    // Steps through every scroll value. Each item must lie wholly inside the viewport or wholly
    // outside it.
    for (int value = bar->minimum(); value <= bar->maximum(); ++value) {
      bar->setValue(value);
      int whole = 0;
      for (int i = 0; i < list->count(); ++i) {
        const QRect r = list->visualItemRect(list->item(i));
        if (list->viewport()->rect().contains(r))
          ++whole;
        else
          QVERIFY2(!list->viewport()->rect().intersects(r),
                   qPrintable(QStringLiteral("item %1 cut at %2").arg(i).arg(value)));
      }
      // At least one whole item is visible at every position.
      QVERIFY(whole > 0);
    }
    // The last row can be reached.
    bar->setValue(bar->maximum());
    // At the maximum value, the last item is wholly visible.
    QVERIFY(list->viewport()->rect().contains(list->visualItemRect(list->item(list->count() - 1))));
  }

  // Showing the mail writes nothing, as the empty folder proves. A file appears only when open is
  // called for that attachment.
  void attachmentsOpenFromFilesMadeOnRequest() {
    QTemporaryDir temp;
    test::ScriptedMessageService messages;
    ReadingPane pane;
    pane.setMessageService(&messages);
    std::vector<std::filesystem::path> opened;
    pane.attachmentStrip()->setFileOpener([&](const std::filesystem::path& p) {
      opened.push_back(p);
      return true;
    });
    preview::MailPreview mail;
    mail.subject = "With files";
    // The first name tries to climb out of the folder with "../../". The second is a program that
    // must be confirmed.
    mail.attachments = {{"../../report.txt", "text/plain", "", Bytes{'r'}},
                        {"setup.exe", "application/x-msdownload", "", Bytes{'M', 'Z'}}};
    pane.showPreview(mail, temp.path().toStdString());
    QVERIFY(std::filesystem::is_empty(temp.path().toStdString()));

    // A document opens at once, from a read-only file inside the folder.
    const auto doc = pane.attachmentStrip()->open(0);
    QCOMPARE(opened.size(), 1u);
    QCOMPARE(QString::fromStdString(doc.parent_path().string()), temp.path());
    QCOMPARE(QString::fromStdString(doc.filename().string()), QStringLiteral("0report.txt"));
    struct stat st {};
    QCOMPARE(::stat(doc.c_str(), &st), 0);
    // The mode bits 0400 allow the owner to read and nobody to write.
    QCOMPARE(st.st_mode & 0777, 0400u);
    // A document opens without any question.
    QVERIFY(messages.asked.empty());

    // A program asks first; No (and closing the box) opens nothing.
    messages.script.push_back(app::Answer::No);
    // The No answer is consumed here: the question uses Yes/No buttons and nothing opens.
    QVERIFY(pane.attachmentStrip()->open(1).empty());
    QCOMPARE(messages.asked.size(), 1u);
    QCOMPARE(messages.asked.back().buttons, app::Buttons::YesNo);
    // No scripted answer is left for this call, and it still opens nothing. The opener count stays
    // at 1.
    QVERIFY(pane.attachmentStrip()->open(1).empty());
    QCOMPARE(opened.size(), 1u);
    // With Yes queued, the program is written and handed to the opener, which brings its count to
    // 2.
    messages.script.push_back(app::Answer::Yes);
    QVERIFY(!pane.attachmentStrip()->open(1).empty());
    QCOMPARE(opened.size(), 2u);
  }

  // "Save As…" starts on the attachment's name in the folder an attachment
  // was last saved to, else the open store's folder, else home; never in the
  // working folder, and a name with slashes picks no other folder.
  void saveAsStartsWhereAttachmentsWereLastSaved() {
    // The working folder is switched to an empty temporary one, so a start path there would be
    // noticed. It is restored at the end of the test.
    QTemporaryDir temp, store, other, working;
    const QString workingBefore = QDir::currentPath();
    QVERIFY(QDir::setCurrent(working.path()));
    // Clears remembered folders before and after, so other tests neither affect this one nor are
    // affected by it.
    ui::forgetRememberedFolders();
    test::ScriptedMessageService messages;
    ReadingPane pane;
    pane.setMessageService(&messages);
    preview::MailPreview mail;
    // The slashes in "../notes/report.txt" are dropped, and each start path ends in "/report.txt".
    mail.attachments = {{"../notes/report.txt", "text/plain", "", Bytes{'r'}}};
    pane.showPreview(mail, temp.path().toStdString());
    QStringList starts;
    std::filesystem::path answer;
    // The chooser records each start path and returns answer. An empty path stands for a cancelled
    // dialog, and saveAs then returns empty.
    pane.attachmentStrip()->setSavePathChooser([&](const QString& start) {
      starts << start;
      return answer;
    });
    QVERIFY(pane.attachmentStrip()->saveAs(0).empty());  // no store open; cancelled
    ui::setOpenStore(store.filePath(QStringLiteral("mail.ost")).toStdString());
    // With a store open and nothing saved yet, the start is the store's folder.
    QVERIFY(pane.attachmentStrip()->saveAs(0).empty());
    answer = other.filePath(QStringLiteral("kept.txt")).toStdString();
    // Returning a path writes the attachment there, and that folder becomes the remembered one.
    QCOMPARE(pane.attachmentStrip()->saveAs(0), answer);
    answer.clear();
    // This cancelled call starts in the folder last saved to, which gives the fourth expected
    // start.
    QVERIFY(pane.attachmentStrip()->saveAs(0).empty());
    QVERIFY(QDir::setCurrent(workingBefore));
    ui::forgetRememberedFolders();

    const QString name = QStringLiteral("/report.txt");
    QCOMPARE(starts,
             QStringList({QDir::homePath() + name, store.path() + name, store.path() + name, other.path() + name}));
    QFile kept(other.filePath(QStringLiteral("kept.txt")));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The saved file holds the attachment's single byte "r".
    QCOMPARE(kept.readAll(), QByteArray("r"));
    QVERIFY(messages.asked.empty());
  }

  // With no program for the file the user is told where it was written.
  void anAttachmentWithNoHandlerSaysWhereItIs() {
    QTemporaryDir temp;
    test::ScriptedMessageService messages;
    ReadingPane pane;
    pane.setMessageService(&messages);
    // An opener that returns false stands for a file type with no program.
    pane.attachmentStrip()->setFileOpener([](const std::filesystem::path&) { return false; });
    preview::MailPreview mail;
    mail.subject = "With a file";
    mail.attachments = {{"notes.xyz", "application/octet-stream", "", Bytes{'n'}}};
    pane.showPreview(mail, temp.path().toStdString());
    // The failed open returns an empty path. The single message names the file, gives the folder
    // it was written to, and carries a warning icon.
    QVERIFY(pane.attachmentStrip()->open(0).empty());
    QCOMPARE(messages.asked.size(), 1u);
    const QString text = QString::fromStdString(messages.asked[0].text);
    QVERIFY2(text.contains(QStringLiteral("No program is set up to open \"notes.xyz\"")), qPrintable(text));
    QVERIFY2(text.contains(temp.path()), qPrintable(text));
    QCOMPARE(messages.asked[0].icon, app::IconKind::Warning);
  }
};

// Builds the application object and runs every test slot of the class.
QTEST_MAIN(MailReadingPaneTest)
#include "mail_reading_pane_test.moc"
