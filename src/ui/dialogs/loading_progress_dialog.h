// "Please wait while loading items...": a bar over the rows a folder fill
// adds, shown at its first step (never for a fill of no rows) and closed by
// whoever adds the last row.
#pragma once

#include <cstdint>

#include "ui/dialogs/dialog_common.h"

class QProgressBar;

namespace qm::ui {

class LoadingProgressDialog final : public QuietDialog {
  Q_OBJECT
 public:
  explicit LoadingProgressDialog(std::uint64_t rows, QWidget* parent = nullptr);

  // One row added: shows the window at the first.
  void step();
  // The fill is over.
  void finish();

 private:
  std::uint64_t m_rows;
  std::uint64_t m_done = 0;
  QProgressBar* m_bar;
};

// The notice at the end of a scan ("Scanning of selected OST file
// completed."); OK is the only way to close it.
class ScanNotice final : public QDialog {
  Q_OBJECT
 public:
  explicit ScanNotice(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace qm::ui
