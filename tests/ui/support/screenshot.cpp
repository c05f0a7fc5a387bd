/*
 * Writes a PNG grab of a widget into the folder named by QM_SCREENSHOT_DIR, creating that folder,
 * and does nothing when the variable is unset.
 */
#include "support/screenshot.h"

#include <QDir>
#include <QWidget>

namespace qm::test {

void saveScreenshot(QWidget* widget, const QString& name) {
  const QString dir = qEnvironmentVariable("QM_SCREENSHOT_DIR");
  if (dir.isEmpty() || !widget) return;
  QDir().mkpath(dir);
  widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")), "PNG");
}

}  // namespace qm::test
