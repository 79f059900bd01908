// Lookups in the agent server's JSON answers and events, any member of which may be missing or
// of another type than expected.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quorvil::agent {

// The readers of the agent server's events and histories that look only at names, ids and
// states leave its texts longer than this empty: a read or written file's whole content.
inline constexpr std::size_t kLongestLookedAtText = 64 * 1024;

// The member `key` of `object`; nothing when `object` is missing, no object, or lacks it.
template <class Document>
const Document* member_of_document(const Document* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  auto found = object->find(key);
  return found == object->end() ? nullptr : &*found;
}

inline const nlohmann::json* json_member(const nlohmann::json* object, std::string_view key) {
  return member_of_document(object, key);
}

inline const nlohmann::json* json_member(const nlohmann::json& object, std::string_view key) {
  return member_of_document(&object, key);
}

inline const core::Json* json_member(const core::Json* object, std::string_view key) {
  return member_of_document(object, key);
}

inline const core::Json* json_member(const core::Json& object, std::string_view key) {
  return member_of_document(&object, key);
}

// The first member of `keys` that holds a string.
inline std::optional<std::string> first_string_member(const nlohmann::json* object,
                                                      std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const nlohmann::json* value = json_member(object, key);
    if (value && value->is_string()) return value->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace quorvil::agent
