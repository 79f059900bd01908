// Naming image bytes by their leading signature, and the realtime speech model's name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quorvil::core {

// "png", "jpg", "gif", "webp", or none.
std::optional<std::string> detect_image_extension(std::span<const std::uint8_t> bytes);

// No model or exactly "scribe_v2": "scribe_v2_realtime"; anything else unchanged.
std::string normalize_realtime_model_id(const std::optional<std::string>& model);

}  // namespace quorvil::core
