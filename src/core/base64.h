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
// Appends the encoding of `bytes` to `out`, written in place.
void append_base64(std::string& out, std::span<const std::uint8_t> bytes);
// "data:<media type>;base64,<encoding>", made in one buffer of its final size: a screenshot's
// megabytes are encoded once, not copied again behind their prefix.
std::string base64_data_url(std::string_view media_type, std::span<const std::uint8_t> bytes);
// Refuses characters outside the alphabet, bad padding and a length that is not a multiple
// of four.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace quorvil::core
