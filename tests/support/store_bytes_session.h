// A store made in memory by a test, written into the test's folder and
// opened through the front door with the sweep.
#pragma once

#include <filesystem>
#include <fstream>

#include "base/bytes.h"
#include "jobs/store_session.h"

namespace qm::test {

inline jobs::OpenResult openStoreBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  jobs::CancelToken cancel;
  return jobs::StoreSession::open(path, {jobs::IndexKind::Sweep, 0}, jobs::noProgress(), cancel);
}

}  // namespace qm::test
