// "End User License Agreement": eula.dat of the program's data folder, one
// row per line, black on grey.  A missing file (or data folder) is named in
// the list instead.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QListWidget;

namespace qm::ui {

// The lines of a licence file: UTF-8 (bad bytes replaced), without their
// line ends; no row after a final line end.  Empty when it cannot be read.
QStringList readLicenceLines(const QString& path);

// The rows shown when the licence file `file` cannot be read (`file` empty:
// the data folder itself was not found).
QStringList missingLicenceText(const QString& file);

class LicenceDialog final : public QDialog {
  Q_OBJECT
 public:
  // Reads `dataFolder`/eula.dat anew each time one is made (an empty
  // `dataFolder`: none was found).
  explicit LicenceDialog(const QString& dataFolder, QWidget* parent = nullptr);
  QListWidget* list() const { return m_list; }

 private:
  QListWidget* m_list;
};

}  // namespace qm::ui
