// Replacing a small file as one step: the new content goes to a temporary file beside the
// target, is flushed, gets its permission bits and is renamed over the target, so a reader
// (or a crash) sees the old or the new content, never a mix. For files outside the meeting
// store (configuration, key file, secrets).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace quorvil::core {

// The error message is the system's description of the failure (strerror text). `mode` is
// set on the new file before it becomes visible. A symbolic link at `target` is replaced
// by the file; callers that want to write through a link resolve it first.
Status replace_file(const std::filesystem::path& target, std::string_view bytes, mode_t mode);

}  // namespace quorvil::core
