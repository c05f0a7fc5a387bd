/*
 * Shows sticky notes as coloured icons in a list. A colour number picks from two matching
 * palettes, one for list icons and one for popup backgrounds. NoteModel exposes NoteItems to
 * NotesView, which opens a note on double-click. NotesPage turns a folder's listed records into
 * NoteItems and opens NotePopup for a note. The popup shows the listed text first, then replaces
 * it with the full preview once load() runs with a session.
 */
#include "ui/views/notes.h"

#include "ui/views/empty_state.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "preview/bodies.h"
#include "ui/views/safe_text_browser.h"

namespace qm::ui {

namespace {

// Both palettes are indexed by noteColourIndex().
constexpr QRgb kBackgrounds[6] = {0xCCBBE8, 0xC3E8BD, 0xF2B2B3, 0xFFFDB3, 0xB7C9F1, 0xF9CBA7};
constexpr QRgb kIconColours[6] = {0xA890E0, 0x8CD68F, 0xF08C9A, 0xFFF06A, 0xEEF3FA, 0xF7A95C};

}  // namespace

// Any colour outside 0 to 5, such as -1 or 6, falls back to index 3.
int noteColourIndex(int colour) { return colour >= 0 && colour < 6 ? colour : 3; }

QColor noteBackground(int colour) { return QColor(kBackgrounds[noteColourIndex(colour)]); }

// The icon is drawn fresh on each call, and data() calls it for every decoration request.
QIcon noteIcon(int colour) {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor fill(kIconColours[noteColourIndex(colour)]);
  // A square note with its lower right corner turned up.
  QPainterPath note;
  note.moveTo(3, 3);
  note.lineTo(29, 3);
  note.lineTo(29, 21);
  note.lineTo(21, 29);
  note.lineTo(3, 29);
  note.closeSubpath();
  p.fillPath(note, fill);
  p.setPen(QPen(fill.darker(160), 1));
  p.drawPath(note);
  QPainterPath corner;
  corner.moveTo(29, 21);
  corner.lineTo(21, 21);
  corner.lineTo(21, 29);
  corner.closeSubpath();
  p.fillPath(corner, fill.darker(120));
  p.drawPath(corner);
  p.setPen(QPen(fill.darker(140), 1));
  // Lines at y 10, 14 and 18 run to x 25. The last, at y 22, stops at x 18, short of the turned-up
  // corner that starts at x 21.
  for (int y = 10; y <= 22; y += 4) p.drawLine(7, y, y < 20 ? 25 : 18, y);
  p.end();
  return QIcon(pm);
}

// --- Model ----------------------------------------------------------------------

NoteModel::NoteModel(QObject* parent) : QAbstractListModel(parent) {}

void NoteModel::setNotes(std::vector<NoteItem> notes) {
  beginResetModel();
  m_notes = std::move(notes);
  endResetModel();
}

int NoteModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_notes.size());
}

QVariant NoteModel::data(const QModelIndex& index, int role) const {
  // Rejects invalid indexes and any index with a parent.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const NoteItem& item = m_notes[static_cast<size_t>(index.row())];
  const preview::NoteEntry& note = item.note;
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(note.subject);
    case Qt::DecorationRole:
      return noteIcon(note.colour);
    case TextRole:
      return QString::fromStdString(note.text);
    case ColourRole:
      // Returns the clamped palette index, not the stored colour.
      return noteColourIndex(note.colour);
    case NodeRole:
      return QVariant::fromValue<qulonglong>(item.nodeId);
    default:
      return {};
  }
}

// --- Popup -----------------------------------------------------------------------

NotePopup::NotePopup(const NoteItem& note, QWidget* parent)
    : PreviewPopup(parent), m_nodeId(note.nodeId), m_browser(new SafeTextBrowser(this)) {
  setWindowTitle(QStringLiteral("Quillmark"));
  setSizeGripEnabled(true);
  resize(474, 292);
  m_browser->setFrameShape(QFrame::NoFrame);
  m_browser->setCopyKeysBlocked(true);
  // The listed text until load() has read the whole note.
  setColour(note.note.colour);
  m_browser->showBody({preview::PreviewBody::Kind::Text, note.note.text});
  guard(m_browser);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_browser);
}

void NotePopup::setColour(int colour) {
  QPalette pal = m_browser->palette();
  pal.setColor(QPalette::Base, noteBackground(colour));
  pal.setColor(QPalette::Text, Qt::black);
  m_browser->setPalette(pal);
}

// A node id of 0 loads nothing, and the listed text stays.
void NotePopup::load(app::JobRunner& runner, jobs::StoreSession session) {
  if (m_nodeId != 0) startPreview(runner, std::move(session), m_nodeId);
}

void NotePopup::showPreview(const preview::ItemPreview& item) {
  const auto* note = std::get_if<preview::NotePreview>(&item);
  // The colour is taken from the preview even when its body is empty, and an empty body leaves the
  // listed text shown.
  if (!note) return;  // not a note after all: the entry stays
  setColour(note->colour);
  if (note->body.kind != preview::PreviewBody::Kind::None) m_browser->showBody(note->body);
}

// --- View -----------------------------------------------------------------------

NotesView::NotesView(QWidget* parent) : QListView(parent), m_model(this) {
  setViewMode(QListView::IconMode);
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  setWrapping(true);
  setIconSize(QSize(32, 32));
  setGridSize(QSize(96, 72));
  setWordWrap(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setModel(&m_model);
  new EmptyState(this, QString::fromLatin1(kEmptyFolderText));
  // A popup without loading: it shows only the listed text. NotesPage replaces this callback.
  openNote = [this](const NoteItem& note) {
    NotePopup popup(note, window());
    popup.exec();
  };
  // Only a double-click on an icon opens its note.
  connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (!index.isValid() || !openNote) return;
    // The row indexes the model's notes directly, since the list is flat.
    openNote(m_model.notes()[static_cast<size_t>(index.row())]);
  });
}

NotesPage::NotesPage(QWidget* parent) : m_view(new NotesView(parent)) {
  // Replaces the view's default callback so notes open through showNote(), which can load the
  // whole note.
  m_view->openNote = [this](const NoteItem& note) { showNote(note); };
}

void NotesPage::openItem(std::uint64_t nodeId) {
  for (const NoteItem& note : m_view->noteModel().notes())
    if (note.nodeId == nodeId) {
      if (m_view->openNote) m_view->openNote(note);
      return;
    }
}

void NotesPage::showNote(const NoteItem& note) {
  NotePopup popup(note, m_view->window());
  // The note is loaded only when a runner and a session source are set and the source yields a
  // session.
  if (m_open.runner && m_open.session)
    if (auto session = m_open.session()) popup.load(*m_open.runner, std::move(*session));
  popup.exec();
}

NotesPage::~NotesPage() {
  // The view is deleted here only when no parent widget owns it.
  if (!m_view->parent()) delete m_view;
}

// Records whose details are not a note entry give nullopt.
std::optional<NoteItem> noteItem(const preview::ListedRecord& listed) {
  const auto* entry = std::get_if<preview::NoteEntry>(&listed.details);
  if (!entry) return std::nullopt;
  return NoteItem{listed.item.nodeId, *entry};
}

// The folder name is not used. Records that are not notes are skipped.
void NotesPage::showFolder(const std::string&, std::span<const preview::ListedRecord> items) {
  std::vector<NoteItem> notes;
  notes.reserve(items.size());
  for (const preview::ListedRecord& listed : items)
    if (auto note = noteItem(listed)) notes.push_back(std::move(*note));
  showNotes(std::move(notes));
}

}  // namespace qm::ui
