// The keys of the search dialogs: Enter and Escape do nothing (no default
// button is pressed, the dialog does not close); Space still presses the
// button that has the focus.
#pragma once

#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>

namespace qm::ui {

// True when the key is one the search dialogs swallow.
inline bool isSwallowedDialogKey(const QKeyEvent* e) {
  return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape;
}

// No button of `dialog` acts as the default one on Enter.
inline void clearDefaultButtons(QDialog* dialog) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
}

}  // namespace qm::ui
