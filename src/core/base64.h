// Standard base64 (RFC 4648 alphabet, "=" padding).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quorvil::core {

std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace quorvil::core
