// Standard Base64 (RFC 4648, with padding).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvil::core {

std::string base64_encode(std::span<const std::uint8_t> bytes);
// Refuses characters outside the alphabet, bad padding and a length that is not a multiple
// of four.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace quorvil::core
