// Walking JSON text without parsing it: where a string ends, where an array or object closes,
// how deep brackets nest, and the first byte outside strings that a caller looks for.
// Escapes are honoured; nothing else is checked, so a text that is no JSON gives answers of
// no meaning.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/json_string_bytes.h"

namespace quorvil::core {

// The index just past the quote that closes the string opened by the quote at `quote`;
// nullopt when the text ends first.
inline std::optional<std::size_t> json_string_end(std::string_view text, std::size_t quote) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* at = begin + quote + 1;
  while (at < end) {
    at = skip_plain_json_string_bytes(at, end);
    if (at == end) break;
    if (*at == '"') return static_cast<std::size_t>(at - begin) + 1;
    at += *at == '\\' ? 2 : 1;
  }
  return std::nullopt;
}

// The index of the first byte from `from` on, outside strings, for which `wanted(byte)` is
// true; a string's quotes are not shown to it. nullopt when there is none, or when a string
// is still open at the end.
template <class Wanted>
std::optional<std::size_t> find_outside_json_strings(std::string_view text, std::size_t from, Wanted&& wanted) {
  std::size_t at = from;
  while (at < text.size()) {
    if (text[at] == '"') {
      const auto end = json_string_end(text, at);
      if (!end) return std::nullopt;
      at = *end;
    } else if (wanted(text[at])) {
      return at;
    } else {
      ++at;
    }
  }
  return std::nullopt;
}

// The index just past the bracket that closes the array or object opened at `open`, both
// kinds of bracket counted; nullopt when it does not close.
std::optional<std::size_t> json_container_end(std::string_view text, std::size_t open);

// Whether brackets outside strings nest deeper than `limit` anywhere in the text.
bool json_nesting_deeper_than(std::string_view text, std::size_t limit);

}  // namespace quorvil::core
