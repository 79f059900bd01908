// Opening a folder in the desktop's file browser through xdg-open.
#pragma once

#include <filesystem>

#include "core/error.h"

namespace quorvil::platform::opener {

// Runs the first "xdg-open" on PATH with the folder as its only argument. Fails with a text
// when there is none, when it cannot be started, or when it ends with a failure; an opener
// still running after a few seconds (one that stays with the file browser) counts as done.
core::Status open_folder(const std::filesystem::path& folder);

}  // namespace quorvil::platform::opener
