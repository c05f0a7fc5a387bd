// The "Log Report" dialog: the run log in four columns, "Save Log" (a UTF-8
// text file), "Clear Log" and "Close".
#pragma once

#include <QDialog>
#include <functional>

#include "app/message_service.h"
#include "app/run_log.h"
#include "ui/frame/run_log_model.h"

class QPushButton;
class QTreeView;

namespace qm::ui {

class RunLogDialog final : public QDialog {
  Q_OBJECT
 public:
  // `log` is shown as it stands now and emptied by "Clear Log".
  RunLogDialog(app::RunLog& log, app::MessageService& messages, QWidget* parent = nullptr);

  // Asks for the file name (a Save As dialog unless a test sets another),
  // starting in `start`: the folder the log was last saved to, else the
  // open store's, else home. An empty result is Cancel.
  void setFileChooser(std::function<QString(const QString& start)> chooser) { m_chooseFile = std::move(chooser); }

  RunLogModel& model() { return m_model; }

  // "Save Log": asks for a file until one is written or the user cancels.
  void saveLog();
  void clearLog();

 Q_SIGNALS:
  void logCleared();

 private:
  // Sizes the columns to their content (the last takes what is left) and the
  // dialog to show them whole, at most as wide as the screen allows.
  void fitToContent();

  static constexpr int kLeastWidth = 720;
  static constexpr int kFrameAllowance = 32;

  app::RunLog& m_log;
  app::MessageService& m_messages;
  RunLogModel m_model;
  QTreeView* m_view;
  QPushButton* m_save;
  QPushButton* m_clear;
  std::function<QString(const QString& start)> m_chooseFile;
};

}  // namespace qm::ui
