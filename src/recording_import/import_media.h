// The imported file's copy in the meeting's "audio" folder: read once in blocks and written
// durably under the file's own name, never outside that folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace quorvil::recording_import {

// Creates `audio_dir` (with its parents) and copies `source` into it as `file_name`, which
// must be one plain path component. Answers the copy's path.
core::Result<std::filesystem::path> copy_import_media(const std::filesystem::path& source,
                                                      const std::filesystem::path& audio_dir,
                                                      std::string_view file_name);

}  // namespace quorvil::recording_import
