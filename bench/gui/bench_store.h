// The store the window benchmarks run on: the file named on the command
// line, else 100,000 mails made by qmtool in `dir`.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>

namespace qm::bench {

// Empty when the store could not be made (the reason is printed).
inline QString benchStore(int argc, char** argv, const QTemporaryDir& dir) {
  if (argc > 1) return QString::fromLocal8Bit(argv[1]);
  const QString store = dir.filePath(QStringLiteral("bench.pst"));
  std::printf("making a store of 100,000 mails...\n");
  std::fflush(stdout);
  QProcess make;
  make.start(QStringLiteral(QM_QMTOOL_PATH), {"make-store", store, "--layout", "unicode", "--folders", "40", "--items",
                                              "100000", "--attachment-kb", "1", "--seed", "11"});
  if (!make.waitForFinished(-1) || make.exitCode() != 0) {
    std::fprintf(stderr, "qmtool make-store failed\n");
    return {};
  }
  return store;
}

// The wall-clock seconds of `qmtool scan STORE`, its output thrown away.
inline double qmtoolScanSeconds(const QString& store) {
  QElapsedTimer clock;
  clock.start();
  QProcess tool;
  tool.setStandardOutputFile(QProcess::nullDevice());
  tool.start(QStringLiteral(QM_QMTOOL_PATH), {"scan", store});
  tool.waitForFinished(-1);
  return static_cast<double>(clock.elapsed()) / 1000.0;
}

}  // namespace qm::bench
