// Unicode case mapping independent of the process locale: the full default lower-case
// mapping (a capital sigma at the end of a word becomes a final sigma).
#pragma once

#include <string>
#include <string_view>

namespace quorvil::core {

// Invalid UTF-8 is mapped as if sanitized first.
std::string to_lower_unicode(std::string_view text);

// Appends (as UTF-8) the lower-case form of one code point taken on its own, as
// `to_lower_unicode` gives it for a text of that one character: a few code points at most.
void append_lower_case(std::string& out, char32_t c);

// Equal after both texts are lower-cased as above; nothing is trimmed.
bool equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace quorvil::core
