#include "agent/agent_sessions.h"

#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/agent_health.h"
#include "agent/agent_home.h"
#include "agent/agent_http.h"
#include "agent/task_result.h"
#include "agent/event_log.h"
#include "agent/provider_routing.h"
#include "core/code_points.h"
#include "core/json.h"
#include "core/json_depth.h"
#include "core/log.h"
#include "core/text.h"
#include "diagnostics/console_trace.h"

namespace quorvil::agent {
namespace {

using namespace std::chrono_literals;
constexpr std::string_view kSessionsTarget = "quorvil::agent::sessions";
constexpr std::string_view kSessionBody = R"({"title":"velterand"})";

void stderr_line(const std::string& line, core::log::Level level = core::log::Level::Debug) {
  diagnostics::trace_line(line, level, diagnostics::TraceStream::Err);
}

AgentError session_failed(std::string detail) { return AgentError{AgentError::Kind::SessionCreationFailed, std::move(detail)}; }

// The id in a 2xx answer of create_session, or none.
std::optional<std::string> created_session_id(std::string_view body) {
  const std::string trimmed(core::trim(body));
  if (trimmed.empty()) return std::nullopt;
  if (trimmed.front() != '{' && trimmed.front() != '[') return trimmed;
  nlohmann::json value = core::parse_json_bounded_or_discarded<nlohmann::json>(trimmed);
  if (value.is_discarded()) return std::nullopt;
  return first_string_field(value, {"session_id", "sessionId", "id"});
}

}  // namespace

core::Task<AgentResult<std::string>> create_session(OpencodeAgentService service) {
  core::log::info(kSessionsTarget, "Creating new Opencode session");
  const std::string directory = agent_directory();
  auto acquired = co_await acquire_sidecar_routing(service, directory);
  const auto routing = QV_CO_TRY(std::move(acquired));
  const std::string url = service.base_url + "/session";
  append_opencode_event_line(stage_line(
      "server-request", "create_session",
      {{"directory", directory}, {"request", nlohmann::json::parse(kSessionBody)}, {"url", url}}));
  constexpr int kAttempts = 12;
  std::string last_error;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    stderr_line(fmt::format("[opencode] create_session: POST {}?directory={} (attempt {}/{})", url, directory, attempt,
                            kAttempts));
    auto request = agent_request(service, "POST", "/session", directory, 3s);
    request.body = std::string(kSessionBody);
    request.header("Content-Type", "application/json");
    const auto started = std::chrono::steady_clock::now();
    auto answer = co_await service.http->send(std::move(request));
    if (!answer) {
      last_error = answer.error().message;
      const std::string line = fmt::format("[opencode] create_session attempt {}/{} failed: {}", attempt, kAttempts,
                                           last_error);
      core::log::warn(kSessionsTarget, line);
      stderr_line(line);
      append_opencode_event_line(stage_line_text(
          "server-error", fmt::format("create_session attempt {}/{} failed", attempt, kAttempts), last_error));
      if (attempt < kAttempts) co_await core::sleep_for(1s);
      continue;
    }
    const std::string preview = leading_chars(answer->body, 200);
    const std::int64_t elapsed = elapsed_ms(started);
    stderr_line(fmt::format("[opencode] create_session response status={} elapsed={}ms", status_display(answer->status),
                            elapsed));
    stderr_line(fmt::format("[opencode] create_session body preview: {}", preview));
    append_opencode_event_line(stage_line("server-response", "create_session",
                                          {{"bodyPreview", preview}, {"elapsedMs", elapsed}, {"status", answer->status}}));
    if (!answer->success()) {
      core::log::error(kSessionsTarget,
                       fmt::format("Session creation failed: {} - {}", status_display(answer->status), answer->body));
      co_return std::unexpected(session_failed(fmt::format("HTTP {}: {}", status_display(answer->status), answer->body)));
    }
    if (auto id = created_session_id(answer->body)) {
      core::log::info(kSessionsTarget, fmt::format("Created session: {}", *id));
      co_return *id;
    }
    core::log::error(kSessionsTarget, fmt::format("Failed to parse session response: {}", answer->body));
    co_return std::unexpected(session_failed("missing session_id"));
  }
  core::log::error(kSessionsTarget, fmt::format("Failed to create session after {} attempts: {}", kAttempts, last_error));
  co_return std::unexpected(session_failed(last_error));
}

core::Task<AgentResult<std::string>> create_session_in_dir(OpencodeAgentService service,
                                                           std::string directory) {
  auto acquired = co_await acquire_sidecar_routing(service, directory);
  const auto routing = QV_CO_TRY(std::move(acquired));
  stderr_line(fmt::format("[opencode] create_session_in_dir: POST {}/session?directory={}", service.base_url, directory));
  std::error_code ec;
  const bool exists = std::filesystem::exists(std::filesystem::symlink_status(directory, ec));
  stderr_line(fmt::format("[opencode] create_session_in_dir: dir_exists={} request={}", exists, kSessionBody));
  const bool healthy = co_await health_check(service);
  stderr_line(fmt::format("[opencode] create_session_in_dir: health_check={}", healthy));
  std::string last_error;
  constexpr int kAttempts = 3;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    auto request = agent_request(service, "POST", "/session", directory, 20s);
    request.body = std::string(kSessionBody);
    request.header("Content-Type", "application/json");
    const auto started = std::chrono::steady_clock::now();
    auto answer = co_await service.http->send(std::move(request));
    if (!answer) {
      last_error = answer.error().message;
      stderr_line(fmt::format("[opencode] create_session_in_dir FAILED after {}ms (attempt {}/{})",
                              elapsed_ms(started), attempt, kAttempts),
                  core::log::Level::Warn);
      stderr_line(fmt::format("[opencode] create_session_in_dir error: {}", last_error), core::log::Level::Warn);
      stderr_line(fmt::format("[opencode] create_session_in_dir is_timeout={} is_connect={} is_request={}",
                              answer.error().code == core::net::kErrorTimeout,
                              answer.error().code == core::net::kErrorConnect,
                              answer.error().code == core::net::kErrorIo));
      if (attempt < kAttempts) co_await core::sleep_for(2s);
      continue;
    }
    stderr_line(fmt::format("[opencode] create_session_in_dir OK status={} elapsed={}ms", status_display(answer->status),
                            elapsed_ms(started)));
    stderr_line(fmt::format("[opencode] create_session_in_dir body: {}", leading_chars(answer->body, 300)));
    if (!answer->success()) {
      co_return std::unexpected(session_failed(fmt::format("status {}: {}", status_display(answer->status), answer->body)));
    }
    auto body = core::parse_json(answer->body);
    if (!body) co_return std::unexpected(session_failed(fmt::format("JSON parse: {}", body.error().message)));
    if (body->is_object()) {
      if (auto id = body->find("id"); id != body->end() && id->is_string()) co_return id->get<std::string>();
    }
    co_return std::unexpected(session_failed("missing id in response"));
  }
  co_return std::unexpected(session_failed(last_error));
}

core::Task<bool> verify_opencode_session(OpencodeAgentService service, std::string session_id) {
  auto request = agent_request(service, "GET", "/session/" + percent_encode(session_id), "", 2s);
  auto answer = co_await service.http->send(std::move(request));
  if (!answer) {
    core::log::warn(kSessionsTarget, fmt::format("[dev-479] verify session {}: transport error ({}) -> treated as STALE "
                                                 "(timeout={})",
                                                 session_id, answer.error().message,
                                                 answer.error().code == core::net::kErrorTimeout));
    co_return false;
  }
  if (answer->success()) co_return true;
  core::log::warn(kSessionsTarget, fmt::format("[dev-479] verify session {}: HTTP {} -> treated as STALE", session_id,
                                               status_display(answer->status)));
  co_return false;
}

core::Task<AgentResult<bool>> abort_session(OpencodeAgentService service, std::string session_id,
                                            std::string directory, bool force) {
  const std::string path = fmt::format("/session/{}/abort", percent_encode(session_id));
  const auto started = std::chrono::steady_clock::now();
  const nlohmann::json body = {{"force", force}};
  append_opencode_event_line(stage_line(
      "server-request", "abort_session",
      {{"directory", directory}, {"request", body}, {"url", service.base_url + path}}));
  auto request = agent_request(service, "POST", path, directory, 2s);
  request.body = body.dump();
  request.header("Content-Type", "application/json");
  auto answer = co_await service.http->send(std::move(request));
  if (!answer) {
    append_opencode_event_line(
        stage_line("server-error", "abort_session", {{"error", answer.error().message}, {"sessionId", session_id}}));
    co_return std::unexpected(AgentError{AgentError::Kind::HttpError,
                                         fmt::format("abort session {} failed: {}", session_id, answer.error().message)});
  }
  append_opencode_event_line(stage_line("server-response", "abort_session",
                                        {{"bodyPreview", leading_chars(answer->body, 200)},
                                         {"elapsedMs", elapsed_ms(started)},
                                         {"status", answer->status}}));
  if (answer->status == 404) co_return false;
  if (!answer->success()) {
    co_return std::unexpected(AgentError{AgentError::Kind::HttpError,
                                         fmt::format("abort session {} failed with HTTP {}: {}", session_id,
                                                     status_display(answer->status), answer->body)});
  }
  const std::string trimmed = core::trim_unicode_whitespace(answer->body);
  if (trimmed.empty()) co_return true;
  nlohmann::json parsed = core::parse_json_bounded_or_discarded<nlohmann::json>(trimmed);
  if (parsed.is_boolean()) co_return parsed.get<bool>();
  co_return true;
}

}  // namespace quorvil::agent
