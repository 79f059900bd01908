// Texts of JSON nested as deep as asked, for the readers' depth bound.
#pragma once

#include <cstddef>
#include <string>

namespace quorvil::testing {

inline std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Objects whose one member, "type", holds the next: a reader that looks for a message's type
// meets the depth before it meets a missing member.
inline std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"type":)";
  return text + "1" + std::string(depth, '}');
}

}  // namespace quorvil::testing
