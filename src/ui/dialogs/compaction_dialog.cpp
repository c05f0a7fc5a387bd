/*
 * Builds the "Compact and Save PST" options: one radio per kOptions entry in a QButtonGroup, each
 * beside a hover help button for its help topic, two checkboxes for emptying Deleted Items and
 * Junk E-mail, a relink help link, and an OK row. Each radio's group id is the integer of its
 * jobs::Compaction value, so choice() recovers the selection by casting checkedId back. ask runs
 * the dialog modally and returns choice() only when it was accepted.
 */
#include "ui/dialogs/compaction_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/help_topic.h"
#include "ui/dialogs/hover_button.h"

namespace qm::ui {

namespace {
// One radio row per compaction. The enum value doubles as the radio's group id. `name` becomes the
// radio's object name, and the help button's object name with "Help" appended. `text` is the
// caption, and `helpTopic` goes to showHelpTopic.
struct Option {
  jobs::Compaction compaction;
  const char* name;
  const char* text;
  int helpTopic;
};
// The radios appear in this array's order, top to bottom.
constexpr Option kOptions[] = {
    {jobs::Compaction::CompressAttachments, "compressAttachments", "Compress all attachments in new PST", 105},
    {jobs::Compaction::ExtractAttachments, "extractAttachments",
     "Extract and save attachments to a folder (No interlinking is lost)", 106},
    {jobs::Compaction::ExtractCompressAttachments, "extractCompressAttachments",
     "Extract, compress and save attachments to a folder (No interlinking is lost)", 107},
    {jobs::Compaction::RemoveAttachments, "removeAttachments", "Remove all attachments in new PST", 108},
};
}  // namespace

CompactionDialog::CompactionDialog(QWidget* parent) : ProgramDialog(parent), m_options(new QButtonGroup(this)) {
  setObjectName(QStringLiteral("compactionDialog"));
  auto* layout = new QVBoxLayout(this);

  auto* optionsBox = new QGroupBox(QStringLiteral("Compact Options"), this);
  optionsBox->setObjectName(QStringLiteral("compactOptionsBox"));
  auto* rows = new QVBoxLayout(optionsBox);
  for (const auto& option : kOptions) {
    auto* radio = new QRadioButton(QString::fromUtf8(option.text), optionsBox);
    radio->setObjectName(QString::fromUtf8(option.name));
    // The group id is the enum value itself, which is what lets choice() map a checked radio
    // straight back to a Compaction.
    m_options->addButton(radio, static_cast<int>(option.compaction));
    auto* help = new HoverButton(optionsBox);
    help->setObjectName(QString::fromUtf8(option.name) + QStringLiteral("Help"));
    // The help lambda captures the topic number by value, so each button opens its own row's
    // topic.
    const int topic = option.helpTopic;
    connect(help, &QToolButton::clicked, this, [this, topic] { showHelpTopic(this, topic); });
    auto* row = new QHBoxLayout;
    row->addWidget(radio);
    row->addWidget(help);
    row->addStretch();
    rows->addLayout(row);
  }
  // One radio is checked from the start, matching CompactionChoice's default. An exclusive group
  // (the QButtonGroup default) cannot then be clicked back to none checked.
  m_options->button(static_cast<int>(jobs::Compaction::CompressAttachments))->setChecked(true);
  layout->addWidget(optionsBox);

  auto* otherBox = new QGroupBox(QStringLiteral("Other Options"), this);
  otherBox->setObjectName(QStringLiteral("otherOptionsBox"));
  auto* other = new QVBoxLayout(otherBox);
  m_emptyDeleted = new QCheckBox(QStringLiteral("Empty 'Deleted Items' folder"), otherBox);
  m_emptyDeleted->setObjectName(QStringLiteral("emptyDeletedItems"));
  m_emptyJunk = new QCheckBox(QStringLiteral("Empty 'Junk E-mail' folder"), otherBox);
  m_emptyJunk->setObjectName(QStringLiteral("emptyJunkEmail"));
  other->addWidget(m_emptyDeleted);
  other->addWidget(m_emptyJunk);
  layout->addWidget(otherBox);

  auto* link = new LinkLabel(QStringLiteral("How to relink attachment folder?"), this);
  link->setObjectName(QStringLiteral("relinkHelpLink"));
  // The relink link opens its topic through the same showHelpTopic path as the help buttons.
  connect(link, &LinkLabel::clicked, this, [this] { showHelpTopic(this, 102); });
  layout->addWidget(link, 0, Qt::AlignRight);

  // Only OK accepts. Escape and the close box reject through ProgramDialog, so ask returns nullopt
  // for them.
  connect(addOkRow(*this, *layout), &QPushButton::clicked, this, &QDialog::accept);
  fixDialogSize(*this);
}

CompactionChoice CompactionDialog::choice() const {
  CompactionChoice c;
  // The cast reverses the id given at addButton, so the checked radio's id is its Compaction
  // value.
  c.compaction = static_cast<jobs::Compaction>(m_options->checkedId());
  c.emptyDeletedItems = m_emptyDeleted->isChecked();
  c.emptyJunkEmail = m_emptyJunk->isChecked();
  return c;
}

std::optional<CompactionChoice> CompactionDialog::ask(QWidget* parent) {
  // The dialog lives on the stack, and choice() is read after exec returns but before the dialog
  // is destroyed.
  CompactionDialog dialog(parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.choice();
}

}  // namespace qm::ui
