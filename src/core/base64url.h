// Unpadded URL-safe Base64 (RFC 4648 section 5), strict: no padding, no stray bits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvil::core {

// Letters, digits, "-" and "_"; never "+", "/" or "=".
std::string base64url_encode_unpadded(std::string_view bytes);

// Refuses characters outside the URL-safe alphabet (padding included), a length that leaves
// a single character in the last group, and non-zero bits after the last byte.
Result<std::vector<std::uint8_t>> base64url_decode_unpadded(std::string_view text);

}  // namespace quorvil::core
