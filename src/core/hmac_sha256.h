// HMAC-SHA-256 tags and their constant-time comparison.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorvil::core {

using Sha256Tag = std::array<std::uint8_t, 32>;

// None only when the library cannot compute it (memory exhausted).
std::optional<Sha256Tag> hmac_sha256(std::span<const std::uint8_t> key, std::string_view bytes);

// Compares in time that depends only on the length, not on where the tags differ.
bool tags_equal(const Sha256Tag& a, const Sha256Tag& b);

}  // namespace quorvil::core
