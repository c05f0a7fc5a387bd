// The notice at the end of a scan ("Scanning of selected OST file
// completed."); OK is the only way to close it.
#pragma once

#include <QDialog>

namespace qm::ui {

class ScanNotice final : public QDialog {
  Q_OBJECT
 public:
  explicit ScanNotice(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace qm::ui
