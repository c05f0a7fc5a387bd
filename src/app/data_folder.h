// Where the program's data (the licence as eula.dat, the help pages) is
// found from the executable's own folder: installed, PREFIX/bin/quillmark
// reads PREFIX/share/quillmark; run from a build folder, the source tree's
// data folder.
#pragma once

#include <QString>

namespace qm::app {

struct DataFolderPlaces {
  QString installed;   // the executable's folder joined with "../share/quillmark"
  QString buildTree;   // the build folder the program was configured with (empty: none)
  QString sourceData;  // that build's source tree's data folder
};

// The places of this build, for the executable in `exeFolder`.
DataFolderPlaces dataFolderPlaces(const QString& exeFolder);

// The data folder: the installed one when it exists; else, for an
// executable inside the build folder (at any depth), the source tree's data
// folder.  Empty when neither is found.
QString findDataFolder(const QString& exeFolder, const DataFolderPlaces& places);

}  // namespace qm::app
