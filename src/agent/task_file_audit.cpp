#include "agent/task_file_audit.h"

#include <nlohmann/json.hpp>
#include <set>

namespace quorvil::agent {

namespace {

// The text at `key` of an object, or none when the key is missing or holds another kind.
const std::string* text_at(const core::Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

bool text_is(const core::Json& object, const char* key, std::string_view expected) {
  const auto* text = text_at(object, key);
  return text != nullptr && *text == expected;
}

const core::Json* info_of(const core::Json& entry) {
  if (!entry.is_object()) return nullptr;
  auto it = entry.find("info");
  if (it == entry.end() || !it->is_object()) return nullptr;
  return &*it;
}

bool is_file_editing_tool(const std::string& tool) { return tool == "edit" || tool == "write" || tool == "apply_patch"; }

struct TurnAudit {
  std::string_view session_id;
  std::set<std::string> reply_ids;
  std::set<std::string> call_ids;
  TaskFileEdits edits;

  // One reply of the turn with its parts; false fails the audit.
  bool add_reply(const core::Json& info, const core::Json& entry) {
    const auto* id = text_at(info, "id");
    if (!text_is(info, "sessionID", session_id) || id == nullptr || id->empty() || !reply_ids.insert(*id).second) {
      return false;
    }
    auto parts = entry.find("parts");
    if (parts == entry.end() || !parts->is_array()) return false;
    for (const auto& part : *parts) {
      if (!text_is(part, "type", "tool")) continue;
      if (!text_is(part, "sessionID", session_id) || !text_is(part, "messageID", *id)) return false;
      const auto* tool = text_at(part, "tool");
      if (tool == nullptr || !is_file_editing_tool(*tool)) continue;
      const auto* call = text_at(part, "callID");
      if (call == nullptr || call->empty() || !call_ids.insert(*call).second) return false;
      auto state = part.find("state");
      if (state == part.end()) return false;
      if (text_is(*state, "status", "completed")) {
        ++edits.completed;
      } else if (text_is(*state, "status", "error")) {
        ++edits.failed;
      } else {
        return false;
      }
    }
    return true;
  }
};

}  // namespace

core::Result<TaskFileEdits> audit_task_file_operations(const core::Json& history, std::string_view session_id,
                                                       std::string_view user_message_id,
                                                       std::string_view final_reply_id) {
  auto unverified = core::fail(std::string(kTaskFileOperationsUnverified));
  if (!history.is_array() || history.empty() || history.size() > kMaxAuditedMessages) return unverified;
  std::size_t prompts = 0;
  for (const auto& entry : history) {
    const auto* info = info_of(entry);
    if (info != nullptr && text_is(*info, "id", user_message_id) && text_is(*info, "sessionID", session_id) &&
        text_is(*info, "role", "user")) {
      ++prompts;
    }
  }
  if (prompts != 1) return unverified;
  TurnAudit audit{session_id, {}, {}, {}};
  for (const auto& entry : history) {
    const auto* info = info_of(entry);
    if (info == nullptr || !text_is(*info, "role", "assistant") || !text_is(*info, "parentID", user_message_id)) continue;
    if (!audit.add_reply(*info, entry)) return unverified;
  }
  if (audit.reply_ids.empty() || !audit.reply_ids.contains(std::string(final_reply_id))) return unverified;
  return audit.edits;
}

}  // namespace quorvil::agent
