/*
 * Opens a local file with the desktop's handler for its type, and refuses any path that is not a
 * regular file.
 */
#include "app/update/desktop_opener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace qm::app::update {

bool SystemDesktopOpener::openLocalFile(const QString& path) {
  const QFileInfo file(path);
  if (!file.isFile()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
}

}  // namespace qm::app::update
