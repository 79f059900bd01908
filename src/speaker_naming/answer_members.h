// Reading one member of a parsed answer that may carry members this code does not know.
#pragma once

#include <string_view>

#include "core/json_tree.h"

namespace quorvil::speaker_naming {

// The first member named `key` of an object; null when there is none.
inline const core::JsonNode* find_member(const core::JsonNode& object, std::string_view key) {
  for (const auto& [name, value] : object.members) {
    if (name == key) return &value;
  }
  return nullptr;
}

}  // namespace quorvil::speaker_naming
