// The icon shown beside a window in the source picker: the window's own icon (the size
// nearest 32 × 32, averaged down or repeated up to 32 × 32) as a PNG data URL.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/screen/screen_source.h"
#include "visual/capture_preconditions.h"
#include "visual/capture_sources.h"

namespace quorvil::visual {

inline constexpr std::uint32_t kIconSize = 32;

// The icon of the size nearest 32 × 32 drawn at 32 × 32: RGBA bytes; none without icons.
std::optional<std::vector<std::uint8_t>> icon_pixels_32(const std::vector<platform::ScreenIcon>& icons);

// "data:image/png;base64,…" of a PNG of 1 to 65,536 bytes; none when the window has no icon,
// its program is not the same run any more, or the display takes more than 500 ms.
std::optional<std::string> app_icon_data_url(const CaptureContext& context, const CaptureWindow& window);

}  // namespace quorvil::visual
