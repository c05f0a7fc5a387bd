/*
 * Turns the exception being handled into a StoreError with a code, and is the catch-all of
 * guarded. Catch clauses are tried in order, so a derived type must come before its base:
 * filesystem_error before system_error, and std::exception near the end.
 */
#include "mailstore/session/error_mapping.h"

#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#include "mailstore/pst/ndb_writer.h"
#include "mailstore/pst/pst_store.h"
#include "mailstore/save_as_file.h"

namespace qm::mailstore::session_detail {

void rethrowAsStoreError() {
  try {
    // A bare `throw;` rethrows the active exception. If there is none, std::terminate is called.
    throw;
  } catch (const StoreError&) {
    // StoreError keeps its code and bad_alloc stays itself, so memory exhaustion is not reported
    // as Io.
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const pst::StoreFullError& e) {
    throw StoreError(StoreErrorCode::StoreFull, e.what());
  } catch (const pst::StoreFormatError& e) {
    throw StoreError(StoreErrorCode::InvalidArgument, e.what());
  } catch (const pst::PstError& e) {
    throw StoreError(StoreErrorCode::Io, e.what());
  } catch (const SaveAsError& e) {
    throw StoreError(StoreErrorCode::Io, e.what());
  } catch (const PropertyError& e) {
    throw StoreError(StoreErrorCode::InvalidArgument, e.what());
  } catch (const UsageError& e) {
    throw StoreError(StoreErrorCode::InvalidArgument, e.what());
  } catch (const std::filesystem::filesystem_error& e) {
    throw StoreError(StoreErrorCode::Io, e.what());
  } catch (const std::system_error& e) {
    throw StoreError(StoreErrorCode::Io, e.what());
  } catch (const std::invalid_argument& e) {
    throw StoreError(StoreErrorCode::InvalidArgument, e.what());
  } catch (const std::out_of_range& e) {
    // This covers at() on a stale index, which is reported as NotFound.
    throw StoreError(StoreErrorCode::NotFound, e.what());
  } catch (const std::exception& e) {
    throw StoreError(StoreErrorCode::Io, e.what());
  } catch (...) {
    // Exceptions of types outside std::exception end here.
    throw StoreError(StoreErrorCode::Io, "unknown failure");
  }
}

}  // namespace qm::mailstore::session_detail
