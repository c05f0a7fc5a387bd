// Stands in for the node database writer while it is built beside this layer:
// every store can be made over a caller's NdbWriter, but not yet from a path.
// Removed when the writer lands.
#include "mailstore/pst/ndb_writer.h"

#if !__has_include("mailstore/pst/ndb_writer.cpp")
namespace qm::mailstore::pst {
std::unique_ptr<NdbWriter> NdbWriter::create(const std::filesystem::path&, const NdbOptions&) {
  throw PstError("the node database writer is not part of this build");
}
}  // namespace qm::mailstore::pst
#endif
