#include "ui/dialogs/save_result_notice.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/help_topic.h"
#include "app/services.h"
#include "ui/frame/message_box.h"

namespace qm::ui {

namespace {
// What a file save left out because its format cannot hold it, and why.
QString fileLeftOutText(jobs::SaveTarget target, std::uint64_t leftOut) {
  if (target == jobs::SaveTarget::ContactsCsv)
    return QStringLiteral("%1 contacts left out: they hold no contact fields (see the log).").arg(leftOut);
  QString format;
  switch (target) {
    case jobs::SaveTarget::Msg:
      format = QStringLiteral("MSG files");
      break;
    case jobs::SaveTarget::Eml:
      format = QStringLiteral("EML files");
      break;
    case jobs::SaveTarget::Rtf:
      format = QStringLiteral("RTF files");
      break;
    case jobs::SaveTarget::Html:
      format = QStringLiteral("HTML files");
      break;
    case jobs::SaveTarget::Pdf:
      format = QStringLiteral("PDF files");
      break;
    case jobs::SaveTarget::Mbox:
      format = QStringLiteral("an mbox file");
      break;
    case jobs::SaveTarget::Dbx:
      format = QStringLiteral("an Outlook Express store");
      break;
    default:
      format = QStringLiteral("this format");
      break;
  }
  return QStringLiteral(
             "%1 items left out: only mails can be saved as %2; calendar items, contacts, tasks, notes, "
             "journal entries and distribution lists are not (see the log).")
      .arg(leftOut)
      .arg(format);
}

QString partText(const jobs::SavedPart& part) {
  return QStringLiteral("File saved at : \n\n%1 \n\n Converted file size : %2 ")
      .arg(QString::fromStdString(part.path.string()), app::formatFileSize(part.size));
}
}  // namespace

QString SaveNotice::linkText() const {
  switch (link) {
    case Link::ImportHelp:
      return QStringLiteral("How to import PST file?");
    case Link::OpenFolder:
      return QStringLiteral("Open containing folder");
    case Link::None:
      break;
  }
  return {};
}

std::optional<SaveNotice> saveNoticeOf(const jobs::SaveRequest& request, const jobs::SaveSummary& summary) {
  const bool cancelled = summary.outcome == jobs::SaveOutcome::Cancelled;
  if (summary.outcome == jobs::SaveOutcome::Failed && summary.written == 0) return std::nullopt;

  // An existing store that took none of the run: its items were not lost,
  // they were not added, and the store is as it was.
  const bool unchanged = request.target == jobs::SaveTarget::ExistingPst && summary.targetUnchanged;

  QStringList lines;
  if (cancelled) lines << QStringLiteral("Saving aborted by user.");
  if (unchanged)
    lines << QStringLiteral("Nothing was added: %1 is as it was.")
                 .arg(QString::fromStdString(request.destination.string()));
  else if (summary.failed > 0 || summary.outcome == jobs::SaveOutcome::Failed)
    lines << QStringLiteral("Saving finished with errors: %1 item(s) written, %2 failed. See the log for details.")
                 .arg(summary.written)
                 .arg(summary.failed);

  // Damage met in the source: what was lost beside the failed items.
  const bool damaged = summary.recoveredInPart > 0 || summary.damagedFolders > 0 || !summary.storeLosses.empty();
  if (damaged)
    lines << QStringLiteral(
                 "The source store is damaged: %1 item(s) recovered in part, %2 damaged folder(s), "
                 "%3 loss(es) of the store as a whole. See the log for details.")
                 .arg(summary.recoveredInPart)
                 .arg(summary.damagedFolders)
                 .arg(summary.storeLosses.size());

  SaveNotice notice;
  if (request.target == jobs::SaveTarget::Office365 || request.target == jobs::SaveTarget::Exchange) {
    // The mailbox's own words; a save that broke off keeps the count line above.
    if (cancelled || summary.outcome != jobs::SaveOutcome::Failed) {
      lines.clear();
      lines << QString::fromStdString(
          jobs::remoteResultNotice(request.target, {summary.written, summary.failed, summary.leftOut, cancelled}));
    }
  } else if (request.target == jobs::SaveTarget::ExistingPst) {
    // The store the items went into, measured as it is now.
    std::error_code ec;
    const auto size = std::filesystem::file_size(request.destination, ec);
    if (!unchanged && !ec) {
      lines << partText({request.destination, size});
      notice.link = SaveNotice::Link::ImportHelp;
    }
  } else if (request.target == jobs::SaveTarget::Pst) {
    for (const auto& part : summary.parts) lines << partText(part);
    if (!summary.parts.empty()) notice.link = SaveNotice::Link::ImportHelp;
  } else {
    // A store without contacts still gets its CSV files, with the headings
    // only: that is no success to report.
    const bool noContacts = request.target == jobs::SaveTarget::ContactsCsv && summary.written == 0 &&
                            summary.leftOut == 0 && summary.outcome == jobs::SaveOutcome::Saved;
    if (noContacts)
      lines << QStringLiteral("No contacts found: the CSV files hold the column headings only.");
    else if (!cancelled && summary.failed == 0 && !damaged)
      lines << (summary.leftOut == 0 ? QStringLiteral("Selected messages saved successfully.")
                                     : QStringLiteral("%1 items saved.").arg(summary.written));
    if (summary.leftOut > 0) lines << fileLeftOutText(request.target, summary.leftOut);
    const auto folder = !summary.outputRoot.empty() ? summary.outputRoot : request.destination;
    if (!folder.empty()) {
      notice.link = SaveNotice::Link::OpenFolder;
      notice.folder = folder;
    }
  }
  // What the user's own split choices (a date range, addresses) kept out of
  // the store.  Without them the items left out are those of the source's
  // internal folders, or of classes a file save does not hold: no choice of
  // the user's.
  const bool chosen = request.target == jobs::SaveTarget::Pst && request.split.filters();
  if (summary.filtered > 0 && chosen && !lines.isEmpty())
    lines << QStringLiteral("%1 items left out by the split or compaction options chosen.").arg(summary.filtered);
  if (lines.isEmpty()) return std::nullopt;
  notice.text = lines.join(QStringLiteral("\n\n"));
  return notice;
}

SaveResultNotice::SaveResultNotice(SaveNotice notice, QWidget* parent)
    : ProgramDialog(parent), m_notice(std::move(notice)) {
  setObjectName(QStringLiteral("saveResultNotice"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  folderOpener = [](const std::filesystem::path& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
  };

  auto* layout = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("noticePicture"));
  picture->setPixmap(messagePicture(1, 48));
  picture->setAlignment(Qt::AlignTop);
  // Every line starts at the text's left edge: the spaces some notices put
  // at the start or end of a line are not shown.
  QStringList shownLines = m_notice.text.split(QLatin1Char('\n'));
  for (QString& line : shownLines) line = line.trimmed();
  auto* text = new QLabel(shownLines.join(QLatin1Char('\n')), this);
  text->setObjectName(QStringLiteral("noticeText"));
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text->setMinimumWidth(380);
  body->addWidget(picture);
  body->addWidget(text, 1);
  layout->addLayout(body);

  if (m_notice.link != SaveNotice::Link::None) {
    auto* link = new LinkLabel(m_notice.linkText(), this);
    link->setObjectName(QStringLiteral("noticeLink"));
    connect(link, &LinkLabel::clicked, this, [this] {
      if (m_notice.link == SaveNotice::Link::ImportHelp) {
        showHelpTopic(this, 115);  // the notice stays
      } else {
        folderOpener(m_notice.folder);
        accept();
      }
    });
    layout->addWidget(link, 0, Qt::AlignRight);
  }
  connect(addOkRow(*this, *layout), &QPushButton::clicked, this, &QDialog::accept);
  fixDialogSize(*this);
}

std::optional<app::UserMessage> setUpFailureOf(const jobs::SaveRequest& request, const jobs::SaveSummary& summary) {
  if (!jobs::isRemoteTarget(request.target) || summary.outcome != jobs::SaveOutcome::Failed || summary.written > 0)
    return std::nullopt;
  const jobs::SaveTarget type = request.target;
  const std::string signIn = jobs::signInFailureText(type);
  // The sign-in's own reason follows in the error and the log.
  if (summary.error.empty() || summary.error.rfind(signIn, 0) == 0)
    return app::UserMessage{jobs::signInFailureId(type), signIn, app::IconKind::Error, app::Buttons::Ok};
  return app::UserMessage{0, summary.error, app::IconKind::Error, app::Buttons::Ok};
}

void showSaveResult(QWidget* parent, const jobs::SaveRequest& request, const jobs::SaveSummary& summary) {
  auto notice = saveNoticeOf(request, summary);
  if (!notice) return;
  SaveResultNotice dialog(std::move(*notice), parent);
  dialog.exec();
}

}  // namespace qm::ui
