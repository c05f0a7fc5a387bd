/*
 * Shows a centred placeholder label over an item view's viewport while the view's model has no
 * rows. The constructor connects the model's row, reset and layout signals to update, which
 * decides visibility. It also filters the viewport's resize events into place, which keeps the
 * label over the viewport less a 12-pixel margin.
 */
#include "ui/views/empty_state.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLabel>

namespace qm::ui {

EmptyState::EmptyState(QAbstractItemView* view, const QString& text)
    : QObject(view), m_view(view), m_viewport(view->viewport()), m_label(new QLabel(text, view->viewport())) {
  m_label->setObjectName(QStringLiteral("emptyState"));
  m_label->setTextFormat(Qt::PlainText);
  m_label->setAlignment(Qt::AlignCenter);
  m_label->setWordWrap(true);
  m_label->setForegroundRole(QPalette::PlaceholderText);
  // Clicks pass through the label to the view beneath it.
  m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
  view->viewport()->installEventFilter(this);
  if (QAbstractItemModel* model = view->model()) {
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
      connect(model, signal, this, &EmptyState::update);
    connect(model, &QAbstractItemModel::modelReset, this, &EmptyState::update);
    connect(model, &QAbstractItemModel::layoutChanged, this, &EmptyState::update);
  }
  update();
}

void EmptyState::setText(const QString& text) { m_label->setText(text); }

bool EmptyState::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_viewport && event->type() == QEvent::Resize) place();
  return QObject::eventFilter(watched, event);
}

void EmptyState::place() {
  // Either pointer may already be null while the view is being torn down.
  if (m_viewport && m_label) m_label->setGeometry(m_viewport->rect().adjusted(12, 12, -12, -12));
}

void EmptyState::update() {
  if (!m_label) return;
  const QAbstractItemModel* model = m_view->model();
  // A view with no model counts as empty.
  const bool empty = !model || model->rowCount() == 0;
  place();
  m_label->setVisible(empty);
}

}  // namespace qm::ui
