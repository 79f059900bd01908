#include "agent/task_result.h"

#include <fmt/format.h>

#include "core/code_points.h"
#include "core/json_depth.h"
#include "core/text.h"

namespace quorvil::agent {
namespace {

std::optional<std::string> string_member(const nlohmann::json& object, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    auto it = object.find(key);
    if (it != object.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

TaskStatus status_of(std::string_view text) {
  std::string lower = core::to_lower_ascii(text);
  if (lower == "running") return TaskStatus::Running;
  if (lower == "failed" || lower == "error") return TaskStatus::Failed;
  if (lower == "cancelled" || lower == "canceled") return TaskStatus::Cancelled;
  return TaskStatus::Completed;
}

// The error value of a reply: "error", else info.error, else payload.error.
const nlohmann::json* error_member(const nlohmann::json& value) {
  if (!value.is_object()) return nullptr;
  if (auto it = value.find("error"); it != value.end()) return &*it;
  for (const char* holder : {"info", "payload"}) {
    auto outer = value.find(holder);
    if (outer == value.end() || !outer->is_object()) continue;
    if (auto it = outer->find("error"); it != outer->end()) return &*it;
  }
  return nullptr;
}

std::vector<std::string> modified_files_of(const nlohmann::json& value) {
  std::vector<std::string> files;
  if (!value.is_object()) return files;
  const nlohmann::json* list = nullptr;
  auto look = [&](const nlohmann::json& object) {
    for (const char* key : {"modified_files", "modifiedFiles", "files"}) {
      if (list) return;
      auto it = object.find(key);
      if (it != object.end() && it->is_array()) list = &*it;
    }
  };
  look(value);
  if (auto data = value.find("data"); !list && data != value.end() && data->is_object()) look(*data);
  if (!list) return files;
  for (const auto& entry : *list) {
    if (entry.is_string()) files.push_back(entry.get<std::string>());
  }
  return files;
}

}  // namespace

std::optional<std::string> first_string_field(const nlohmann::json& value, std::initializer_list<std::string_view> keys) {
  if (!value.is_object()) return std::nullopt;
  if (auto found = string_member(value, keys)) return found;
  if (auto data = value.find("data"); data != value.end() && data->is_object()) return string_member(*data, keys);
  return std::nullopt;
}

std::optional<std::string> join_text_parts(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto parts = value.find("parts");
  if (parts == value.end() || !parts->is_array()) return std::nullopt;
  std::optional<std::string> joined;
  for (const auto& part : *parts) {
    if (!part.is_object()) continue;
    auto type = part.find("type");
    auto text = part.find("text");
    if (type == part.end() || *type != "text" || text == part.end() || !text->is_string()) continue;
    if (joined) {
      joined->push_back('\n');
    } else {
      joined.emplace();
    }
    *joined += text->get<std::string>();
  }
  return joined;
}

std::string agent_error_text(const nlohmann::json& error) {
  if (error.is_string()) {
    std::string_view trimmed = core::trim(error.get_ref<const std::string&>());
    if (!trimmed.empty()) return std::string(trimmed);
  }
  auto name = first_string_field(error, {"name", "type", "code"});
  auto provider = first_string_field(error, {"providerID", "providerId", "provider_id"});
  auto message = first_string_field(error, {"message"});
  if (!message && error.is_object()) {
    if (auto data = error.find("data"); data != error.end()) message = first_string_field(*data, {"message", "error"});
  }
  if (name && provider && message) {
    std::string text = fmt::format("[{}:{}] {}", *name, *provider, *message);
    if (*name == "ProviderAuthError" && *provider == "google" &&
        message->find("GOOGLE_GENERATIVE_AI_API_KEY") != std::string::npos) {
      text += kGoogleKeyHint;
    }
    return text;
  }
  if (name && provider) return fmt::format("[{}:{}] request failed", *name, *provider);
  if (name && message) return fmt::format("[{}] {}", *name, *message);
  if (name) return fmt::format("[{}] request failed", *name);
  if (provider && message) return fmt::format("[{}] {}", *provider, *message);
  if (message) return *message;
  return error.dump();
}

ParsedReply parse_agent_task_result(std::string_view body) {
  const std::string trimmed = core::trim_unicode_whitespace(body);
  ParsedReply reply;
  if (trimmed.empty()) {
    reply.status = TaskStatus::Failed;
    return reply;
  }
  nlohmann::json value = core::parse_json_bounded_or_discarded<nlohmann::json>(trimmed);
  if (value.is_discarded()) {
    reply.output = trimmed;
    return reply;
  }
  reply.session_id = first_string_field(value, {"session_id", "sessionId"});
  if (auto info = value.find("info"); value.is_object() && info != value.end() && info->is_object()) {
    reply.user_message_id = first_string_field(*info, {"parentID"});
    reply.reply_message_id = first_string_field(*info, {"id"});
  }
  if (const nlohmann::json* error = error_member(value)) {
    reply.status = TaskStatus::Failed;
    reply.output = agent_error_text(*error);
    return reply;
  }
  reply.status = status_of(first_string_field(value, {"status", "state"}).value_or("completed"));
  if (auto joined = join_text_parts(value)) {
    reply.output = std::move(*joined);
  } else {
    reply.output = first_string_field(value, {"output", "message", "result", "text"}).value_or(trimmed);
  }
  reply.modified_files = modified_files_of(value);
  return reply;
}

std::optional<std::string> task_failure_text(const std::expected<AgentTaskResult, AgentError>& answered) {
  if (!answered) return answered.error().message();
  if (answered->status == TaskStatus::Completed) return std::nullopt;
  if (!answered->output.empty()) return answered->output;
  return answered->status == TaskStatus::Cancelled ? "the task was cancelled" : "the task did not complete";
}

AgentTaskResult task_result_from_reply(std::string_view body, std::string_view session_id) {
  ParsedReply parsed = parse_agent_task_result(body);
  return AgentTaskResult{parsed.session_id.value_or(std::string(session_id)),
                         std::move(parsed.output),
                         std::move(parsed.modified_files),
                         std::chrono::system_clock::now(),
                         parsed.status,
                         std::move(parsed.user_message_id),
                         std::move(parsed.reply_message_id)};
}

}  // namespace quorvil::agent
