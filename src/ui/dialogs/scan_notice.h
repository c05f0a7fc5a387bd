// The notice at the end of a scan ("Scanning of selected OST file
// completed.").  It only tells: OK, Return, Escape and the close box all
// close it as OK.
#pragma once

#include <QDialog>

namespace qm::ui {

class ScanNotice final : public QDialog {
  Q_OBJECT
 public:
  explicit ScanNotice(QWidget* parent = nullptr);

  // Escape and the close box end it as OK does.
  void reject() override;
};

}  // namespace qm::ui
