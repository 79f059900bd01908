#include "agent/reply_checks.h"
#include "agent/json_members.h"

#include <cmath>
#include <limits>

namespace quorvil::agent {
namespace {

const nlohmann::json* info_of(const nlohmann::json& reply) {
  const nlohmann::json* info = json_member(&reply, "info");
  return info != nullptr && info->is_object() ? info : nullptr;
}

bool absent_or_null(const nlohmann::json* value) { return value == nullptr || value->is_null(); }

std::optional<std::uint64_t> unsigned_figure(const nlohmann::json* value) {
  if (value == nullptr || !value->is_number_unsigned()) return std::nullopt;
  return value->get<std::uint64_t>();
}

core::Json reply_usage(const nlohmann::json* info) {
  const nlohmann::json* tokens = json_member(info, "tokens");
  const nlohmann::json* cache = json_member(tokens, "cache");
  const std::pair<std::string_view, const nlohmann::json*> figures[] = {
      {"input_tokens", json_member(tokens, "input")},          {"output_tokens", json_member(tokens, "output")},
      {"reasoning_tokens", json_member(tokens, "reasoning")},  {"cached_input_tokens", json_member(cache, "read")},
      {"cache_write_tokens", json_member(cache, "write")},
  };
  core::Json usage = core::Json::object();
  for (const auto& [name, value] : figures) {
    if (auto figure = unsigned_figure(value)) usage[std::string(name)] = *figure;
  }
  return usage.empty() ? core::Json(nullptr) : usage;
}

std::string reply_error_category(const nlohmann::json* info) {
  const nlohmann::json* message = json_member(json_member(json_member(info, "error"), "data"), "message");
  if (message != nullptr && message->is_string()) {
    const auto& text = message->get_ref<const std::string&>();
    if (text == "this job profile does not support tools") return "job_tools_disallowed";
    if (text == "this job profile does not support image input") return "job_images_disallowed";
  }
  return "sidecar_or_provider_error";
}

}  // namespace

std::optional<std::string> read_reply_parent_id(const nlohmann::json& reply) {
  const nlohmann::json* info = info_of(reply);
  for (std::string_view key : {"parentID", "parentId", "parent_id"}) {
    const nlohmann::json* parent = json_member(info, key);
    if (parent != nullptr && parent->is_string()) return parent->get<std::string>();
  }
  return std::nullopt;
}

std::optional<std::uint64_t> read_reply_created_ms(const nlohmann::json& reply) {
  const nlohmann::json* created = json_member(json_member(info_of(reply), "time"), "created");
  if (created == nullptr || !created->is_number()) return std::nullopt;
  if (created->is_number_unsigned()) return created->get<std::uint64_t>();
  if (created->is_number_integer()) return static_cast<std::uint64_t>(created->get<std::int64_t>());
  const double value = std::trunc(created->get<double>());
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

void record_reply_outcome(core::Json& details, int status, const nlohmann::json& reply) {
  const nlohmann::json* info = info_of(reply);
  const bool body_object = reply.is_object() && !reply.empty();
  const nlohmann::json* role = json_member(info, "role");
  const bool completed = status >= 200 && status <= 299 && body_object && absent_or_null(json_member(&reply, "error")) &&
                         role != nullptr && role->is_string() && role->get_ref<const std::string&>() == "assistant" &&
                         absent_or_null(json_member(info, "error"));
  auto provider_status = unsigned_figure(json_member(json_member(json_member(info, "error"), "data"), "statusCode"));
  details["http_status"] = status;
  details["provider_http_status"] =
      provider_status && *provider_status >= 100 && *provider_status <= 599 ? core::Json(*provider_status) : core::Json(nullptr);
  details["completed"] = completed;
  details["error_category"] = completed ? core::Json(nullptr) : core::Json(reply_error_category(info));
  details["usage"] = reply_usage(info);
}

void mark_reply_correlation_failed(core::Json& details) {
  details["completed"] = false;
  details["error_category"] = "reply_correlation_failed";
  details["usage"] = nullptr;
  details["provider_http_status"] = nullptr;
}

}  // namespace quorvil::agent
