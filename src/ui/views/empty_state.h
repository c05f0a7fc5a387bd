// A short line centred over an item view while its model has no rows
// ("This folder has no items"), in the theme's placeholder colour.
#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>

class QAbstractItemView;

namespace qm::ui {

class EmptyState final : public QObject {
  Q_OBJECT
 public:
  // Follows `view`'s model (set it first) and lives as long as the view.
  EmptyState(QAbstractItemView* view, const QString& text);
  void setText(const QString& text);
  QLabel* label() const { return m_label; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void update();
  void place();

  QAbstractItemView* m_view;
  // Events reach the viewport while the view is being destroyed: the filter
  // looks at these alone, never at the view.
  QPointer<QWidget> m_viewport;
  QPointer<QLabel> m_label;
};

inline const char* const kEmptyFolderText = "This folder has no items";
inline const char* const kNoMailboxText = "Open a mailbox with Select Outlook Mailbox";
inline const char* const kNoProfileText = "No Outlook profile yet: add a PST file with Add PST File";
inline const char* const kNoFolderText = "Pick a folder on the left to see its items";

}  // namespace qm::ui
