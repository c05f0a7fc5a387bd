// The keys of the search dialogs, as on the desktop: Return and Enter press
// the button that has the focus, else the dialog's default button (the one
// that fits what is shown: start a search, or take the chosen row); Escape
// cancels the dialog as its close box does.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>

namespace qm::ui {

inline bool isReturnKey(const QKeyEvent* e) {
  return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
         (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// No button of `dialog` takes the default role by getting the focus: the
// dialog says which one is the default.
inline void clearDefaultButtons(QDialog* dialog) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
}

// Marks `button` as the default one (drawn so), and no other.
inline void markDefaultButton(QDialog* dialog, QPushButton* button) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>()) b->setDefault(b == button);
}

// Return on `dialog`: the focused button if there is one, else `fallback`;
// true when a button was pressed.
inline bool pressReturnButton(QDialog* dialog, QPushButton* fallback) {
  auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
  QPushButton* button = focused && focused->window() == dialog ? focused : fallback;
  if (!button || !button->isEnabled() || !button->isVisible()) return false;
  button->click();
  return true;
}

}  // namespace qm::ui
