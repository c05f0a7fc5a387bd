// Sticky notes: one coloured icon per note, labelled with its subject; a
// double-click shows the note's text on the note's colour.
#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QDialog>
#include <QListView>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/frame/window_interfaces.h"
#include "ui/views/item_popup.h"
#include "ui/views/preview_popup.h"

namespace qm::ui {

class SafeTextBrowser;

// A note of the list: the note a scan listed (subject, plain text, colour),
// with its node.
struct NoteItem {
  std::uint64_t nodeId = 0;
  preview::NoteEntry note;
};

// The colour's index, or yellow (the notes' default) for any other value.
int noteColourIndex(int colour);
// The preview background of a note colour.
QColor noteBackground(int colour);
// The 32 x 32 icon of a note colour.
QIcon noteIcon(int colour);

class NoteModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { TextRole = Qt::UserRole + 1, ColourRole, NodeRole };
  explicit NoteModel(QObject* parent = nullptr);
  void setNotes(std::vector<NoteItem> notes);  // one reset
  void clear() { setNotes({}); }
  const std::vector<NoteItem>& notes() const { return m_notes; }
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<NoteItem> m_notes;
};

// The note window: caption "Quillmark", the text filling it on the note's
// colour, shown through the safe body browser.  It shows the list's entry at
// once; load() then reads the whole note (its RTF) on a job.  The keys of
// every item popup: Enter and Esc do not close it, its close box does
// (always, once no job runs).
class NotePopup final : public PreviewPopup {
  Q_OBJECT
 public:
  explicit NotePopup(const NoteItem& note, QWidget* parent = nullptr);
  void load(app::JobRunner& runner, jobs::StoreSession session);
  SafeTextBrowser* browser() const { return m_browser; }

 protected:
  void showPreview(const preview::ItemPreview& preview) override;

 private:
  void setColour(int colour);
  std::uint64_t m_nodeId;
  SafeTextBrowser* m_browser;
};

// The notes list: large icons; a double-click on an icon opens its note.
class NotesView final : public QListView {
  Q_OBJECT
 public:
  explicit NotesView(QWidget* parent = nullptr);
  NoteModel& noteModel() { return m_model; }
  // Shows a note; by default a modal NotePopup.  Tests replace it.
  std::function<void(const NoteItem&)> openNote;

 private:
  NoteModel m_model;
};

class NotesPage final : public FolderPage {
 public:
  explicit NotesPage(QWidget* parent = nullptr);
  ~NotesPage() override;
  QWidget* widget() override { return m_view; }
  void clear() override { m_view->noteModel().clear(); }
  void showFolder(const std::string& folderName, std::span<const preview::ListedRecord> items) override;
  void showNotes(std::vector<NoteItem> notes) { m_view->noteModel().setNotes(std::move(notes)); }
  NotesView& view() { return *m_view; }

  // Where items open, and the one way in: a note by node id (through the
  // view's openNote, which a double-click calls too).
  void setOpenContext(ItemOpenContext context) { m_open = std::move(context); }
  void openItem(std::uint64_t nodeId);

 private:
  void showNote(const NoteItem& note);
  NotesView* m_view;
  ItemOpenContext m_open;
};

// One listed sticky note as a note of the list; nullopt for an item of
// another kind.
std::optional<NoteItem> noteItem(const preview::ListedRecord& listed);

}  // namespace qm::ui
