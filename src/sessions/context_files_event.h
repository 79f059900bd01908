// "context_files:updated": the active meeting's context files as the front end shows them.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "host/app_handle.h"

namespace quorvil::sessions {

// {"files": [{path, name, extension}, ...]} in the order given.
core::Json context_files_payload(const std::vector<std::string>& paths);
core::Status emit_context_files_updated(const host::AppHandle& app, const std::vector<std::string>& paths);

}  // namespace quorvil::sessions
