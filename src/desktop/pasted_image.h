// `save_pasted_image`: a picture pasted into the page (a data URL) saved as a file the meeting
// can attach, in a folder of the user's own ("quorvil-pasted").
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/runtime.h"

namespace quorvil::desktop {

inline constexpr std::string_view kPastedImagesFolder = "quorvil-pasted";

// Saves the data URL's picture in `folder` as "Screenshot <stamp>.<ext>", or with " (1)",
// " (2)", ... before the extension when the name is taken. Each file is created exclusively and
// a link at a name is never followed. Answers the saved file's path.
core::Result<std::filesystem::path> save_pasted_image_in(std::string_view data_url, const std::filesystem::path& folder,
                                                         std::string_view stamp);

// The same in the user's own folder, stamped with the local time ("%Y-%m-%d %H%M%S").
core::Task<core::Result<std::string>> save_pasted_image(std::string data_url);

}  // namespace quorvil::desktop
