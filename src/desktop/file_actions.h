// `open_file` and `open_folder`: a local file opened with its default application, a folder
// in the file browser, both through the desktop's opener.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/runtime.h"

namespace quorvil::desktop {

enum class OpenedKind { File, Folder };

// Refuses a path that is not absolute, cannot be examined or is not of the kind, and starts
// nothing then; otherwise runs the opener and answers its verdict.
core::Status open_local_item(std::string_view path, OpenedKind kind);

core::Task<core::Status> open_file(std::string path);
core::Task<core::Status> open_folder(std::string path);

}  // namespace quorvil::desktop
