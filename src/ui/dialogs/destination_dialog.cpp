/*
 * FolderDialog holds the destination box, Browse and OK validation shared by two dialogs. Each
 * subclass constructor creates its own widgets and then calls build, which lays out the
 * destination row, the optional middle widget and OK. Browse opens the replaceable folderPicker at
 * the folder browseStartFolder chooses, puts the pick in the box and remembers it for
 * SaveDestination. OK goes through acceptIfValid. DestinationDialog adds a naming combo whose item
 * data is the NamingConvention integer, which destination() reads back with the trimmed folder.
 */
#include "ui/dialogs/destination_dialog.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialogs/save_options_dialog.h"

namespace qm::ui {

namespace {
// The combo's order is the options dialog's radio order.
constexpr std::pair<jobs::NamingConvention, const char*> kNamings[] = {
    {jobs::NamingConvention::Subject, "Subject"},
    {jobs::NamingConvention::SubjectDateDmy, "Subject + Date(DD-MM-YYYY)"},
    {jobs::NamingConvention::DateYmdSubject, "Date(YYYY-MM-DD) + Subject"},
    {jobs::NamingConvention::FromSubjectDateYmd, "From + Subject + Date(YYYY-MM-DD)"},
    {jobs::NamingConvention::DateDmyFromSubject, "Date(DD-MM-YYYY) + From + Subject"},
    {jobs::NamingConvention::DateYmdFromSubject, "Date(YYYY-MM-DD) + From + Subject"},
    {jobs::NamingConvention::DateMdySubjectFrom, "Date(MM-DD-YYYY) + Subject + From"},
};
}  // namespace

// The box is created in the initialiser list, parented to the dialog. It starts at
// startFolderOf(start), so a start that names a file shows the folder holding it.
FolderDialog::FolderDialog(const std::filesystem::path& start, app::MessageService& messages, QWidget* parent)
    : ProgramDialog(parent), m_messages(messages), m_destination(new QLineEdit(this)), m_start(start) {
  m_destination->setObjectName(QStringLiteral("destinationEdit"));
  // The last save's destination may name a file (the store it was added to).
  m_destination->setText(QString::fromStdString(startFolderOf(start).string()));
  // This is the default picker. The member is public, so it can be replaced any time before Browse
  // is pressed.
  folderPicker = [](QWidget* p, const QString& from) {
    return QFileDialog::getExistingDirectory(p, QStringLiteral("Select Destination:"), from);
  };
}

// Creates the dialog's top layout, so each subclass constructor calls it once, after building its
// own middle widget.
void FolderDialog::build(QWidget* middle) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Destination Path :"), this));
  auto* row = new QHBoxLayout;
  auto* browse = new QPushButton(QStringLiteral("Browse"), this);
  browse->setObjectName(QStringLiteral("browseButton"));
  row->addWidget(m_destination, 1);
  row->addWidget(browse);
  layout->addLayout(row);
  if (middle) layout->addWidget(middle);
  QPushButton* ok = addOkRow(*this, *layout);
  connect(browse, &QPushButton::clicked, this, [this] {
    // editedText is empty while the box still shows the opening folder, so the browse then starts
    // in the remembered SaveDestination folder, else in m_start's folder. An edited absolute
    // folder wins. Example: opened with /data/out.pst, the box shows /data. Left unchanged, Browse
    // opens in the last remembered save folder if there is one, otherwise in /data.
    const QString picked = folderPicker(this, browseStartFolder(FolderPurpose::SaveDestination, editedText(), m_start));
    // A cancelled picker leaves both the box and the remembered folder as they were.
    if (picked.isEmpty()) return;
    m_destination->setText(picked);
    rememberFolder(FolderPurpose::SaveDestination, picked.toStdString());
  });
  connect(ok, &QPushButton::clicked, this, &FolderDialog::acceptIfValid);
  // The width is at least 520 pixels and the height comes from the size hint. Unlike
  // fixDialogSize, this does not lock the size.
  resize(qMax(sizeHint().width(), 520), sizeHint().height());
}

QString FolderDialog::editedText() const {
  const QString text = m_destination->text();
  // Compares against the same startFolderOf text the constructor put in the box, so any edit, even
  // one naming the same folder differently, counts.
  return text == QString::fromStdString(startFolderOf(m_start).string()) ? QString() : text;
}

// Surrounding spaces are dropped. A relative text stays relative.
std::filesystem::path FolderDialog::folder() const { return m_destination->text().trimmed().toStdString(); }

void FolderDialog::acceptIfValid() {
  // Both the check and folder() trim, so the folder that passes here is the one folder() returns.
  if (!isWritableFolder(m_destination->text().trimmed())) {
    askUser(m_messages, 0, QStringLiteral("Please select a destination folder you can write to."),
            app::IconKind::Warning, app::Buttons::Ok);
    return;
  }
  // The folder is remembered only on a successful OK, after the write check.
  rememberFolder(FolderPurpose::SaveDestination, folder());
  accept();
}

DestinationDialog::DestinationDialog(const std::filesystem::path& start, app::MessageService& messages, QWidget* parent)
    : FolderDialog(start, messages, parent) {
  setObjectName(QStringLiteral("destinationDialog"));
  auto* box = new QGroupBox(QStringLiteral("Naming Convention Options"), this);
  auto* boxLayout = new QVBoxLayout(box);
  m_naming = new QComboBox(box);
  m_naming->setObjectName(QStringLiteral("namingCombo"));
  m_naming->setEditable(false);
  // Each item's data is the enum value as an int, and the items follow kNamings' order, with the
  // first one (Subject) preselected.
  for (const auto& [naming, text] : kNamings) m_naming->addItem(QString::fromUtf8(text), static_cast<int>(naming));
  m_naming->setCurrentIndex(0);
  boxLayout->addWidget(m_naming);
  // The naming group is passed as the middle widget, so it sits between the destination row and
  // OK.
  build(box);
}

ItemDestination DestinationDialog::destination() const {
  return {folder(), static_cast<jobs::NamingConvention>(m_naming->currentData().toInt())};
}

CsvDestinationDialog::CsvDestinationDialog(const std::filesystem::path& start, app::MessageService& messages,
                                           QWidget* parent)
    : FolderDialog(start, messages, parent) {
  setObjectName(QStringLiteral("csvDestinationDialog"));
  // No middle widget: only the destination row and OK.
  build(nullptr);
}

}  // namespace qm::ui
