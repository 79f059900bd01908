/*
 * Both functions hand find_outside_json_strings a predicate that keeps a running depth, so
 * brackets inside strings never count.
 */
#include "core/json_outside_strings.h"

namespace quorvil::core {

std::optional<std::size_t> json_container_end(std::string_view text, std::size_t open) {
  std::size_t depth = 0;
  const auto close = find_outside_json_strings(text, open, [&depth](char c) {
    if (c == '{' || c == '[') ++depth;
    return (c == '}' || c == ']') && --depth == 0;
  });
  if (!close) return std::nullopt;
  return *close + 1;
}

bool json_nesting_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  return find_outside_json_strings(text, 0, [&](char c) {
           // With a limit of 2, "[[[" stops at the third bracket, while "[[]]" passes.
           if (c == '[' || c == '{') return ++depth > limit;
           if ((c == ']' || c == '}') && depth > 0) --depth;
           return false;
         }).has_value();
}

}  // namespace quorvil::core
