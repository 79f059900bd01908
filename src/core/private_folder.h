// A folder of the user's own for short-lived files (pasted pictures, say): under
// $XDG_RUNTIME_DIR when it is set, else in the temporary folder, mode 0700, refused when it is a
// link, not a folder, owned by someone else or open to others.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace quorvil::core {

// $XDG_RUNTIME_DIR/<name>, else <temporary folder>/quorvil-<uid>/<name>; created as needed.
Result<std::filesystem::path> private_user_folder(std::string_view name);

}  // namespace quorvil::core
