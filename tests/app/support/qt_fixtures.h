// The stores the window tests read, as Qt names paths: the real sample stores
// (found as in support/fixtures.h: QM_FIXTURES, else the configured folder)
// and stores made by qmtool.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <filesystem>

#include "support/fixtures.h"

namespace qm::test {

// The checkout's source folder and the build's folder (support/fixtures.cpp).
std::filesystem::path sourceDir();
std::filesystem::path buildDir();

// The path of one sample store, or an empty string when the folder or the
// file is missing.
inline QString fixtureFile(const QString& relative) {
  const std::filesystem::path p = fixture(relative.toStdString());
  return p.empty() ? QString() : QString::fromStdString(p.string());
}

// qmtool, built beside the tests.
inline QString qmtoolProgram() { return QString::fromStdString(qmtoolPath().string()); }

// A Unicode store made at `path` by `qmtool make-store` with `options` (its
// command line's: "--folders", "8", …); `path`, or an empty string when
// qmtool failed.
inline QString madeStore(const QString& path, const QStringList& options) {
  QProcess p;
  p.start(qmtoolProgram(), QStringList{"make-store", path, "--layout", "unicode"} + options);
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
  return path;
}

}  // namespace qm::test
