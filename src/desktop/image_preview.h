// `read_image_as_data_url`: a local picture as a data URL the front end can show, so that the
// page needs no file access of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/error.h"
#include "core/runtime.h"

namespace quorvil::desktop {

inline constexpr std::uint64_t kLargestPreviewedImage = 26214400;  // 25 MiB, itself allowed

// "data:<type>;base64,<bytes>". The type comes from the extension (png, jpg, jpeg, gif, webp,
// bmp, in any letter case), else from the bytes' signature (png, jpeg, gif, webp).
core::Result<std::string> image_data_url(const std::filesystem::path& path);

core::Task<core::Result<std::string>> read_image_as_data_url(std::string path);

}  // namespace quorvil::desktop
