/*
 * Finds the data folder from the executable's folder: the installed place beside it first, else
 * the source tree's data folder when the executable lies in the configured build folder; the
 * places come from build-time macros.
 */
#include "app/data_folder.h"

#include <QDir>
#include <QFileInfo>

namespace qm::app {

namespace {
bool isFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

// `path` is `folder` or lies below it.
bool inside(const QString& path, const QString& folder) {
  if (folder.isEmpty()) return false;
  const QString p = QDir(path).canonicalPath();
  const QString f = QDir(folder).canonicalPath();
  // canonicalPath is empty for a missing folder, and the added slash keeps "/build2" from counting
  // as inside "/build".
  return !p.isEmpty() && !f.isEmpty() && (p == f || p.startsWith(f + QLatin1Char('/')));
}
}  // namespace

DataFolderPlaces dataFolderPlaces(const QString& exeFolder) {
  DataFolderPlaces places;
  places.installed = QDir::cleanPath(QDir(exeFolder).absoluteFilePath(QStringLiteral("../" QM_DATA_SUBDIR)));
  places.buildTree = QStringLiteral(QM_BUILD_TREE);
  places.sourceData = QStringLiteral(QM_SOURCE_DATA_DIR);
  return places;
}

QString findDataFolder(const QString& exeFolder, const DataFolderPlaces& places) {
  if (isFolder(places.installed)) return QDir::cleanPath(places.installed);
  if (inside(exeFolder, places.buildTree) && isFolder(places.sourceData)) return QDir::cleanPath(places.sourceData);
  return {};
}

}  // namespace qm::app
