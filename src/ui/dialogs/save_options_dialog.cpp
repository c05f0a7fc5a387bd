/*
 * Builds the save options dialog, which turns the user's choice of output kind, PST options, file
 * naming and destination folder into a jobs::SaveRequest. Every output radio, file format or
 * mailbox export, sits in one button group whose ids are SaveTarget values, so a click goes to
 * chooseOutput and the checked id is read back on OK. chooseOutput switches which option boxes
 * show. For a mailbox export it hands a fresh request to the RemoteTargetDialogs and keeps the
 * filled request until OK. The constructor restores the previous request's choices, and
 * acceptIfValid builds the final request only once the destination folder passes the write check.
 */
#include "ui/dialogs/save_options_dialog.h"

#include <unistd.h>
#include <QButtonGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/dialogs/split_dialog.h"

namespace qm::ui {

namespace {

using jobs::SaveTarget;
using PstMode = SaveOptionsDialog::PstMode;

// The output radios, in the order they are laid out; a radio's id in the
// button group is its target.
struct OutputRadio {
  // Row and column place the radio in its group box's grid; name is the object name the widget
  // gets.
  SaveTarget output;
  const char* name;
  const char* text;
  int row, column;
};
constexpr OutputRadio kFormats[] = {
    {SaveTarget::Pst, "pstRadio", "PST", 0, 0},    {SaveTarget::Msg, "msgRadio", "MSG", 0, 1},
    {SaveTarget::Eml, "emlRadio", "EML", 0, 2},    {SaveTarget::Rtf, "rtfRadio", "RTF", 0, 3},
    {SaveTarget::Html, "htmlRadio", "HTML", 1, 0}, {SaveTarget::Pdf, "pdfRadio", "PDF", 1, 1},
    {SaveTarget::Dbx, "dbxRadio", "DBX", 1, 2},    {SaveTarget::Mbox, "mboxRadio", "MBOX", 1, 3},
};
constexpr OutputRadio kExports[] = {
    {SaveTarget::Exchange, "exchangeRadio", "Export to Live Exchange Server", 0, 0},
    {SaveTarget::Office365, "office365Radio", "Export to Office365", 0, 1},
    {SaveTarget::ExistingPst, "profileRadio", "Export to Existing Outlook Profile", 1, 0},
};

struct NamingRadio {
  jobs::NamingConvention naming;
  const char* name;
  const char* text;
  int row, column;
};
constexpr NamingRadio kNamings[] = {
    {jobs::NamingConvention::Subject, "namingSubject", "Subject", 0, 0},
    {jobs::NamingConvention::SubjectDateDmy, "namingSubjectDateDmy", "Subject + Date(DD-MM-YYYY)", 1, 0},
    {jobs::NamingConvention::DateYmdSubject, "namingDateYmdSubject", "Date(YYYY-MM-DD) + Subject", 2, 0},
    {jobs::NamingConvention::FromSubjectDateYmd, "namingFromSubjectDateYmd", "From + Subject + Date(YYYY-MM-DD)", 3, 0},
    {jobs::NamingConvention::DateDmyFromSubject, "namingDateDmyFromSubject", "Date(DD-MM-YYYY) + From + Subject", 0, 1},
    {jobs::NamingConvention::DateYmdFromSubject, "namingDateYmdFromSubject", "Date(YYYY-MM-DD) + From + Subject", 1, 1},
    {jobs::NamingConvention::DateMdySubjectFrom, "namingDateMdySubjectFrom", "Date(MM-DD-YYYY) + Subject + From", 2, 1},
};

// Looks in the exports first, then the formats. A target with no radio gives an empty string,
// which would leave the "%1 is not available yet." message with no name in it.
const char* radioText(SaveTarget output) {
  for (const auto& r : kExports)
    if (r.output == output) return r.text;
  for (const auto& r : kFormats)
    if (r.output == output) return r.text;
  return "";
}

}  // namespace

// For example, folder "/out" and base name "Inbox" give "/out/Inbox Converted.pst".
std::filesystem::path composeDestinationPath(const std::filesystem::path& folder, const std::string& baseName) {
  return folder / std::filesystem::path(baseName + " Converted.pst");
}

// A folder of only spaces fails before any file system call. The access check needs both write and
// search permission, because files must be created inside the folder, not just listed.
bool isWritableFolder(const QString& folder) {
  if (folder.trimmed().isEmpty()) return false;
  const QFileInfo info(folder);
  if (!info.isDir()) return false;
  return ::access(QFile::encodeName(info.absoluteFilePath()).constData(), W_OK | X_OK) == 0;
}

// All three must hold: a plain PST target, the ANSI layout, and a source at least
// kAnsiOversizeBytes in size. A source exactly that size already warns.
bool needsAnsiOversizeWarning(const jobs::SaveRequest& request, std::uint64_t sourceSize) {
  return request.target == jobs::SaveTarget::Pst && request.layout == jobs::PstLayout::Ansi &&
         sourceSize >= kAnsiOversizeBytes;
}

// The opening destination is computed once here. chooseOutput and restorePrevious reset the edit
// box to it, and browse compares the box's text with it to tell whether the user typed a folder.
SaveOptionsDialog::SaveOptionsDialog(const SaveOptionsInput& input, app::MessageService& messages,
                                     RemoteTargetDialogs* remote, QWidget* parent)
    : ProgramDialog(parent),
      m_input(input),
      m_messages(messages),
      m_remote(remote),
      m_openingDestination(QString::fromStdString(startFolderOf(input.destination).string())),
      m_outputs(new QButtonGroup(this)),
      m_pstModes(new QButtonGroup(this)),
      m_namings(new QButtonGroup(this)) {
  setObjectName(QStringLiteral("saveOptionsDialog"));
  // The three runners are members assigned before any widget exists. choosePstMode and browse call
  // through them, so whatever is assigned after construction is what those calls use.
  compactionRunner = [](QWidget* p) { return CompactionDialog::ask(p); };
  // Captures this, so the split dialog sees the scan's addresses and source path as they are when
  // the split mode is clicked.
  splitRunner = [this](QWidget* p) {
    return SplitDialog::ask(p, m_input.scanAddresses, m_input.sourcePath, m_messages);
  };
  folderPicker = [](QWidget* p, const QString& start) {
    return QFileDialog::getExistingDirectory(p, QStringLiteral("Select Destination:"), start);
  };

  auto* layout = new QVBoxLayout(this);

  auto* formatBox = new QGroupBox(QStringLiteral("Save Options"), this);
  auto* formatGrid = new QGridLayout(formatBox);
  for (const auto& r : kFormats) {
    auto* radio = new QRadioButton(QString::fromUtf8(r.text), formatBox);
    radio->setObjectName(QString::fromUtf8(r.name));
    // The SaveTarget value is the button id, which is why idClicked can be cast straight back to a
    // target.
    m_outputs->addButton(radio, static_cast<int>(r.output));
    formatGrid->addWidget(radio, r.row, r.column);
  }
  layout->addWidget(formatBox);

  auto* exportBox = new QGroupBox(QStringLiteral("Export Options"), this);
  auto* exportGrid = new QGridLayout(exportBox);
  for (const auto& r : kExports) {
    auto* radio = new QRadioButton(QString::fromUtf8(r.text), exportBox);
    radio->setObjectName(QString::fromUtf8(r.name));
    m_outputs->addButton(radio, static_cast<int>(r.output));
    exportGrid->addWidget(radio, r.row, r.column);
  }
  layout->addWidget(exportBox);

  m_pstModeBox = new QGroupBox(QStringLiteral("Advance Options"), this);
  m_pstModeBox->setObjectName(QStringLiteral("pstModeBox"));
  auto* modeLayout = new QVBoxLayout(m_pstModeBox);
  const struct {
    PstMode mode;
    const char* name;
    const char* text;
  } modes[] = {{PstMode::Normal, "pstNormalRadio", "Save PST Normally"},
               {PstMode::Compact, "pstCompactRadio", "Compact and Save PST"},
               {PstMode::Split, "pstSplitRadio", "Split and Save PST"}};
  for (const auto& m : modes) {
    auto* radio = new QRadioButton(QString::fromUtf8(m.text), m_pstModeBox);
    radio->setObjectName(QString::fromUtf8(m.name));
    m_pstModes->addButton(radio, static_cast<int>(m.mode));
    modeLayout->addWidget(radio);
  }
  layout->addWidget(m_pstModeBox);

  m_layoutBox = new QGroupBox(QStringLiteral("PST Format"), this);
  m_layoutBox->setObjectName(QStringLiteral("pstFormatBox"));
  auto* layoutRow = new QHBoxLayout(m_layoutBox);
  m_unicode = new QRadioButton(QStringLiteral("Unicode"), m_layoutBox);
  m_unicode->setObjectName(QStringLiteral("unicodeRadio"));
  m_ansi = new QRadioButton(QStringLiteral("ANSI"), m_layoutBox);
  m_ansi->setObjectName(QStringLiteral("ansiRadio"));
  m_unicode->setChecked(true);
  layoutRow->addWidget(m_unicode);
  layoutRow->addWidget(m_ansi);
  layoutRow->addStretch();
  layout->addWidget(m_layoutBox);

  m_namingBox = new QGroupBox(QStringLiteral("Naming Convention"), this);
  m_namingBox->setObjectName(QStringLiteral("namingBox"));
  auto* namingGrid = new QGridLayout(m_namingBox);
  for (const auto& n : kNamings) {
    auto* radio = new QRadioButton(QString::fromUtf8(n.text), m_namingBox);
    radio->setObjectName(QString::fromUtf8(n.name));
    m_namings->addButton(radio, static_cast<int>(n.naming));
    namingGrid->addWidget(radio, n.row, n.column);
  }
  layout->addWidget(m_namingBox);

  auto* destinationLabel = new QLabel(QStringLiteral("Destination Path:"), this);
  // The label stays on its box when the naming options make the dialog taller.
  destinationLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  layout->addWidget(destinationLabel);
  auto* destinationRow = new QHBoxLayout;
  m_destination = new QLineEdit(this);
  m_destination->setObjectName(QStringLiteral("destinationEdit"));
  m_browse = new QPushButton(QStringLiteral("Browse"), this);
  m_browse->setObjectName(QStringLiteral("browseButton"));
  destinationRow->addWidget(m_destination, 1);
  destinationRow->addWidget(m_browse);
  layout->addLayout(destinationRow);

  QPushButton* ok = addOkRow(*this, *layout);

  // idClicked fires on clicks only, not on setChecked. Code that checks a radio itself, as
  // fallBackToPst and restorePrevious do, must also call chooseOutput.
  connect(m_outputs, &QButtonGroup::idClicked, this, [this](int id) { chooseOutput(static_cast<SaveTarget>(id)); });
  connect(m_pstModes, &QButtonGroup::idClicked, this, [this](int id) { choosePstMode(static_cast<PstMode>(id)); });
  connect(m_namings, &QButtonGroup::idClicked, this, [this](int id) { m_naming = id; });
  connect(m_browse, &QPushButton::clicked, this, &SaveOptionsDialog::browse);
  // OK goes through acceptIfValid rather than accept, so a destination that fails the write check
  // leaves the dialog open.
  connect(ok, &QPushButton::clicked, this, &SaveOptionsDialog::acceptIfValid);

  // Restoring runs last, because it checks radios and calls chooseOutput, which needs every box
  // and edit created above.
  restorePrevious();
  // The width never drops below 560 pixels; the height is the layout's own.
  resize(qMax(sizeHint().width(), 560), sizeHint().height());
}

void SaveOptionsDialog::showPstControls(bool enabled) {
  // DBX and MBOX pass false here. The PST boxes then stay in view but greyed, and the naming box
  // is hidden.
  m_pstModeBox->setVisible(true);
  m_pstModeBox->setEnabled(enabled);
  m_layoutBox->setVisible(true);
  m_layoutBox->setEnabled(enabled);
  m_namingBox->setVisible(false);
}

void SaveOptionsDialog::showNamingControls() {
  m_pstModeBox->setVisible(false);
  m_layoutBox->setVisible(false);
  m_namingBox->setVisible(true);
}

void SaveOptionsDialog::fallBackToPst() {
  // Checks the PST radio directly, then runs chooseOutput because checking alone emits no click.
  // chooseOutput resets the destination and selects the Normal PST mode.
  m_outputs->button(static_cast<int>(SaveTarget::Pst))->setChecked(true);
  chooseOutput(SaveTarget::Pst);
}

void SaveOptionsDialog::restorePrevious() {
  // Kept for the run, as the destination is. A mailbox export would ask
  // for its server again, and the contacts' CSV has no choice here: both
  // start from a plain PST; so do the PST's compaction and split, which
  // need their own dialogs.
  const jobs::SaveRequest& last = m_input.previous;
  // button() gives null for a target with no radio, which also leads to the PST fallback.
  QAbstractButton* radio = m_outputs->button(static_cast<int>(last.target));
  if (!radio || jobs::isRemoteTarget(last.target)) {
    fallBackToPst();
    return;
  }
  radio->setChecked(true);
  // chooseOutput resets the naming to Subject, so the saved naming has to be restored after this
  // call, not before.
  chooseOutput(last.target);
  // For PST, chooseOutput has already set this text; for other kinds it has not, so it is set here
  // for them.
  m_destination->setText(m_openingDestination);
  (last.layout == jobs::PstLayout::Ansi ? m_ansi : m_unicode)->setChecked(true);
  // A saved naming is used only when the last target was a mail file target; otherwise the Subject
  // default set by chooseOutput, if any, stays.
  if (QAbstractButton* naming = m_namings->button(static_cast<int>(last.naming));
      naming && jobs::isMailFileTarget(last.target)) {
    naming->setChecked(true);
    m_naming = static_cast<int>(last.naming);
  }
}

void SaveOptionsDialog::chooseOutput(SaveTarget output) {
  m_destination->setEnabled(true);
  m_browse->setEnabled(true);
  // Choosing PST always resets the mode to Normal. A compaction or split chosen earlier stays
  // stored but is not used unless its mode is picked again.
  if (output == SaveTarget::Pst) {
    // A folder picked for another kind is dropped.
    m_destination->setText(m_openingDestination);
    m_pstModes->button(static_cast<int>(PstMode::Normal))->setChecked(true);
    showPstControls(true);
    return;
  }
  if (jobs::isMailFileTarget(output)) {
    m_namings->button(static_cast<int>(jobs::NamingConvention::Subject))->setChecked(true);
    m_naming = static_cast<int>(jobs::NamingConvention::Subject);
    showNamingControls();
    return;
  }
  // DBX and MBOX, once past the mail file check, keep the destination typed before and have no
  // naming choice.
  if (output == SaveTarget::Dbx || output == SaveTarget::Mbox) {
    showPstControls(false);
    return;
  }
  // The mailbox exports.
  m_pstModeBox->setEnabled(false);
  m_layoutBox->setEnabled(false);
  m_namingBox->setVisible(false);
  // Without a remote dialog provider, the user is told the export is unavailable and the choice
  // goes back to PST.
  if (!m_remote) {
    askUser(m_messages, 0, QStringLiteral("%1 is not available yet.").arg(QString::fromUtf8(radioText(output))),
            app::IconKind::Information, app::Buttons::Ok);
    fallBackToPst();
    return;
  }
  // Only what no dialog asks for comes from the last request: its PST
  // rules (emptied folders, split dates and addresses) would leave items
  // out of the export.
  jobs::SaveRequest request;
  request.unicodeMsg = m_input.previous.unicodeMsg;
  request.dataFolder = m_input.previous.dataFolder;
  // The remote dialogs fill the target, account and secret. The text they return stands in for a
  // folder in the destination box.
  const auto shown = m_remote->chooseRemoteTarget(this, output, request);
  if (!shown) {
    // The export's own dialog was cancelled: so is the save.
    reject();
    return;
  }
  // Kept until OK. acceptIfValid copies it as it is and skips the folder check for mailbox
  // exports.
  m_remoteRequest = std::move(request);
  m_destination->setText(QString::fromStdString(*shown));
  m_destination->setEnabled(false);
  m_browse->setEnabled(false);
}

void SaveOptionsDialog::choosePstMode(PstMode mode) {
  if (mode == PstMode::Compact) {
    auto choice = compactionRunner(this);
    // Cancelling the compaction or split dialog goes back to PST Normal. This also resets the
    // destination to the opening folder.
    if (!choice) return fallBackToPst();
    m_compaction = *choice;
  } else if (mode == PstMode::Split) {
    auto rule = splitRunner(this);
    if (!rule) return fallBackToPst();
    m_split = std::move(*rule);
  }
  m_destination->setEnabled(true);
  m_browse->setEnabled(true);
}

void SaveOptionsDialog::browse() {
  // A folder the user typed is where to look; the opening one gives way to the last folder browsed to.
  const bool edited = m_destination->text() != m_openingDestination;
  const QString folder =
      folderPicker(this, browseStartFolder(FolderPurpose::SaveDestination, edited ? m_destination->text() : QString(),
                                           m_input.destination));
  // An empty result is a cancelled picker, which leaves the box and the remembered folder as they
  // were.
  if (folder.isEmpty()) return;
  m_destination->setText(folder);
  rememberFolder(FolderPurpose::SaveDestination, folder.toStdString());
}

void SaveOptionsDialog::acceptIfValid() {
  const auto output = static_cast<SaveTarget>(m_outputs->checkedId());
  if (jobs::isRemoteTarget(output)) {
    m_request = m_remoteRequest;
    accept();
    return;
  }

  const QString folder = m_destination->text().trimmed();
  if (!isWritableFolder(folder)) {
    askUser(m_messages, 0, QStringLiteral("Please select a destination folder you can write to."),
            app::IconKind::Warning, app::Buttons::Ok);
    return;
  }

  jobs::SaveRequest request;
  // What the dialog does not choose comes from the last request.
  request.unicodeMsg = m_input.previous.unicodeMsg;
  request.dataFolder = m_input.previous.dataFolder;
  // m_naming holds the last naming picked or restored. It is copied for every target, including
  // PST, whose naming box is hidden.
  request.naming = static_cast<jobs::NamingConvention>(m_naming);
  const std::filesystem::path folderPath = folder.toStdString();
  if (output == SaveTarget::Pst) {
    request.target = jobs::SaveTarget::Pst;
    // For PST the destination is the file path built from the folder; for other kinds it is the
    // folder itself.
    request.destination = composeDestinationPath(folderPath, m_input.baseName);
    request.layout = m_ansi->isChecked() ? jobs::PstLayout::Ansi : jobs::PstLayout::Unicode;
    const auto mode = static_cast<PstMode>(m_pstModes->checkedId());
    // Compaction settings are applied only when Compact is checked and its dialog returned a
    // choice earlier.
    if (mode == PstMode::Compact && m_compaction) {
      request.compaction = m_compaction->compaction;
      request.emptyDeletedItems = m_compaction->emptyDeletedItems;
      request.emptyJunkEmail = m_compaction->emptyJunkEmail;
    }
    if (mode == PstMode::Split && m_split) request.split = *m_split;
  } else {
    request.target = output;
    request.destination = folderPath;
  }
  // The folder is remembered only after it passes the write check, so a failed OK does not change
  // the next browse's start.
  rememberFolder(FolderPurpose::SaveDestination, folderPath);
  m_request = std::move(request);
  accept();
}

}  // namespace qm::ui
