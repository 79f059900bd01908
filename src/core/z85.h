// Z85 (ZeroMQ RFC 32): four bytes to five printable characters.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quorvil::core {

// nullopt when the length is not a multiple of four.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);

}  // namespace quorvil::core
