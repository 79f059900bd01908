// How screenshots travel to models: a captured frame to RGB, PNG within a byte budget, stored
// screenshots read back with a size limit, the data URL form and the long-edge rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/png_codec.h"

namespace quorvil::core {

inline constexpr std::string_view kScreenshotBudgetTooSmall = "Screenshot encoding cannot fit frame budget";
inline constexpr std::size_t kStoredScreenshotLimit = 4'194'304;
inline constexpr std::string_view kScreenshotLog = "quorvil_lib::services::visual_context::screen";

// The shrink factor of the budget fit: 0.65 for budgets up to 2 MiB, else 0.8.
double budget_shrink_factor(std::size_t max_bytes);

// The PNG of `image`, shrunk in steps of the factor above (each step resized from the input)
// until it fits `max_bytes`; a shrunk result is logged. Fails at 1 × 1 or with the encoder's text.
Result<std::vector<std::uint8_t>> encode_rgb_png_within_budget(const RgbImage& image, std::size_t max_bytes);

// Blue, green, red, alpha pixels to RGB: the alpha byte dropped, a trailing partial pixel ignored.
RgbImage bgra_to_rgb(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height);

// encode_rgb_png_within_budget of a captured frame's pixels.
Result<std::vector<std::uint8_t>> encode_frame_png_within_budget(std::span<const std::uint8_t> bgra,
                                                                  std::uint32_t width, std::uint32_t height,
                                                                  std::size_t max_bytes);

// A stored screenshot file of at most 4 MiB, decoded; the system's text when it cannot be read.
Result<RgbImage> read_screenshot_rgb(const std::filesystem::path& path);

// What a PNG data URL begins with, before the Base64 of the bytes.
inline constexpr std::string_view kPngDataUrlPrefix = "data:image/png;base64,";

// "data:image/png;base64," and the padded standard Base64 of the bytes.
std::string png_data_url(std::span<const std::uint8_t> png);

// The size scaled down (never up) so that the longer side is at most `limit`, halves rounded away
// from zero, each side at least 1.
std::pair<std::uint32_t, std::uint32_t> fit_long_edge(std::uint32_t width, std::uint32_t height, std::uint32_t limit);

}  // namespace quorvil::core
