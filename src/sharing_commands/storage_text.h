// A meeting store failure as the sharing commands answer it: the store error's own display
// text ("IO error: ...", "Session not found: ...").
#pragma once

#include <type_traits>
#include <utility>

#include "core/error.h"
#include "storage/storage_error.h"

namespace quorvil::sharing_commands {

inline core::Error session_storage_error_text(const storage::SessionStorageError& error) { return error.to_error(); }

template <class T>
core::Result<T> stored(storage::StorageResult<T> result) {
  if (!result) return std::unexpected(session_storage_error_text(result.error()));
  if constexpr (std::is_void_v<T>) {
    return core::ok();
  } else {
    return std::move(*result);
  }
}

}  // namespace quorvil::sharing_commands
