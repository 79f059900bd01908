// UUID texts as diagnostics payloads may carry them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvil::diagnostics {

// The lower-case hyphenated form of a UUID written as 32 hexadecimal digits (either case),
// plain or hyphenated 8-4-4-4-12, optionally in braces or after "urn:uuid:"; else nullopt.
std::optional<std::string> canonical_uuid_any_form(std::string_view text);

}  // namespace quorvil::diagnostics
