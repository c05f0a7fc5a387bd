/*
 * Hands out the build's own paths, fixed as compile-time macros, and reads a file's whole contents
 * as bytes.
 */
#include "support/fixtures.h"

#include <fstream>
#include <iterator>

namespace qm::test {

std::filesystem::path configuredFixturesDir() { return QM_FIXTURES_DEFAULT; }

std::filesystem::path qmtoolPath() { return QM_QMTOOL_PATH; }

std::filesystem::path sourceDir() { return QM_SOURCE_DIR; }

std::filesystem::path buildDir() { return QM_BUILD_DIR; }

Bytes readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qm::test
