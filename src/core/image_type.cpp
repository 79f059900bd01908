#include "core/image_type.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace quorvil::core {
namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view signature) {
  if (bytes.size() < offset + signature.size()) return false;
  return std::equal(signature.begin(), signature.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                    [](char s, std::uint8_t b) { return static_cast<std::uint8_t>(s) == b; });
}

}  // namespace

std::optional<std::string> detect_image_extension(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, 0, "\x89PNG\r\n\x1a\n")) return "png";
  if (starts_with(bytes, 0, "\xFF\xD8\xFF")) return "jpg";
  if (starts_with(bytes, 0, "GIF87a") || starts_with(bytes, 0, "GIF89a")) return "gif";
  if (bytes.size() >= 12 && starts_with(bytes, 0, "RIFF") && starts_with(bytes, 8, "WEBP")) return "webp";
  return std::nullopt;
}

std::string normalize_realtime_model_id(const std::optional<std::string>& model) {
  if (!model || *model == "scribe_v2") return "scribe_v2_realtime";
  return *model;
}

}  // namespace quorvil::core
