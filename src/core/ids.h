// Identifiers: random UUIDs and their canonical text form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvil::core {

// A random (version 4) UUID, lower-case with hyphens, 36 characters.
std::string new_uuid();
// A version 4 UUID drawn from the system's entropy source (getrandom), written as 32
// lower-case hexadecimal digits without hyphens. Ends the process when the source fails.
std::string new_entropy_uuid_hex();
// The canonical lower-case form of a UUID text, or nullopt when it is not one.
std::optional<std::string> canonical_uuid(std::string_view text);
// 32 hexadecimal digits, the hyphenated 8-4-4-4-12 form, that form in braces or behind
// "urn:uuid:".
bool is_uuid_text(std::string_view text);

}  // namespace quorvil::core
