/*
 * Brings the accepted spellings of a UUID down to the hyphenated one and leaves the final check
 * and form to core::canonical_uuid.
 */
#include "diagnostics/diagnostic_uuid.h"

#include <algorithm>

#include "core/ids.h"

namespace quorvil::diagnostics {
namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::optional<std::string> canonical_uuid_any_form(std::string_view text) {
  constexpr std::string_view kUrnPrefix = "urn:uuid:";
  if (text.starts_with(kUrnPrefix)) {
    text.remove_prefix(kUrnPrefix.size());
  } else if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    // Prefix and braces are alternatives; only one is removed. The size test guards front and
    // back, which are undefined on an empty view.
    text = text.substr(1, text.size() - 2);
  }
  if (text.size() == 32) {
    if (!std::all_of(text.begin(), text.end(), is_hex_digit)) return std::nullopt;
    std::string hyphenated;
    hyphenated.reserve(36);
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Hyphens go before digits 8, 12, 16 and 20, so 32 digits become 36 characters.
      if (i == 8 || i == 12 || i == 16 || i == 20) hyphenated.push_back('-');
      hyphenated.push_back(text[i]);
    }
    return core::canonical_uuid(hyphenated);
  }
  return core::canonical_uuid(text);
}

}  // namespace quorvil::diagnostics
