/*
 * Judges parsed JSON by its shape: an entry has a type only when it is an object with a string
 * "type", and an absent session or a malformed message gives false.
 */
#include "selfcheck/feature_check/chat_answers.h"

#include <nlohmann/json.hpp>

namespace quorvil::selfcheck::feature {
namespace {

bool type_is(const core::Json& entry, std::string_view type) {
  if (!entry.is_object()) return false;
  auto found = entry.find("type");
  return found != entry.end() && found->is_string() && found->get_ref<const std::string&>() == type;
}

}  // namespace

bool session_is_busy(const core::Json& map, std::string_view agent_session_id) {
  if (!map.is_object()) return false;
  auto found = map.find(agent_session_id);
  return found != map.end() && type_is(*found, "busy");
}

bool all_sessions_idle(const core::Json& map) {
  // The caller checks for an object first: a null value has no entries and would pass as idle.
  for (const auto& [id, entry] : map.items()) {
    if (!type_is(entry, "idle")) return false;
  }
  return true;
}

bool messages_without_tools(const core::Json& messages) {
  if (!messages.is_array()) return false;
  for (const auto& message : messages) {
    if (!message.is_object() || message.empty()) return false;
    auto parts = message.find("parts");
    if (parts == message.end() || !parts->is_array()) return false;
    for (const auto& part : *parts) {
      // A part without a string "type" is no tool part and passes.
      if (type_is(part, "tool")) return false;
    }
  }
  return true;
}

}  // namespace quorvil::selfcheck::feature
