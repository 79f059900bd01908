// Identifiers: random UUIDs and their canonical text form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvil::core {

// A random (version 4) UUID, lower-case with hyphens, 36 characters.
std::string new_uuid();
// Fills `out` from the system's entropy source (getrandom); fails only when the source does.
Status fill_random(std::span<std::uint8_t> out);
// Sixteen bytes from the entropy source marked as a version 4 UUID.
Result<std::array<std::uint8_t, 16>> random_uuid_bytes();
// Such a UUID written as 32 lower-case hexadecimal digits without hyphens.
Result<std::string> new_entropy_uuid_hex();
// The canonical lower-case form of a UUID text, or nullopt when it is not one.
std::optional<std::string> canonical_uuid(std::string_view text);
// 32 hexadecimal digits, the hyphenated 8-4-4-4-12 form, that form in braces or behind
// "urn:uuid:".
bool is_uuid_text(std::string_view text);

}  // namespace quorvil::core
