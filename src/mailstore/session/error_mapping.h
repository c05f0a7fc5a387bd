// The session layer's error boundary: failures of the store writer, the
// save-as files and the property model become StoreError with a code, by
// their type (never by their text).
#pragma once

#include <utility>

#include "mailstore/mail_store_error.h"

namespace qm::mailstore::session_detail {

// Call inside a catch block: rethrows the exception being handled as a
// StoreError (a StoreError as it is; std::bad_alloc as it is).
[[noreturn]] void rethrowAsStoreError();

template <class F>
decltype(auto) guarded(F&& f) {
  try {
    return std::forward<F>(f)();
  } catch (...) {
    rethrowAsStoreError();
  }
}

}  // namespace qm::mailstore::session_detail
