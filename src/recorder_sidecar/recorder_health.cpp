#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/json_depth.h"
#include "core/net/http_client.h"
#include "diagnostics/console_trace.h"
#include "recorder_sidecar/recorder_launcher.h"
#include "recorder_sidecar/recorder_process.h"
#include "recorder_sidecar/recorder_start.h"

namespace quorvil::recorder_sidecar {
namespace {

using Clock = std::chrono::steady_clock;

std::string debug_text(const nlohmann::json& value) {
  if (!value.is_string()) return "None";
  return "Some(" + value.dump() + ")";
}

// The unhealthy detail of a HealthResponse, or nullopt when the body reads as healthy (or as
// no HealthResponse at all).
std::optional<std::string> unhealthy_detail(const std::string& body) {
  nlohmann::json value = core::parse_json_bounded_or_discarded<nlohmann::json>(body);
  nlohmann::json status, audio, message;
  if (value.is_object()) {
    for (auto [key, slot] : {std::pair{"status", &status}, std::pair{"audio_status", &audio}, std::pair{"message", &message}}) {
      if (auto it = value.find(key); it != value.end()) *slot = *it;
    }
  } else if (value.is_array() && value.size() == 3) {
    status = value[0];
    audio = value[1];
    message = value[2];
  } else {
    return std::nullopt;
  }
  for (const auto* field : {&status, &audio, &message}) {
    if (!field->is_null() && !field->is_string()) return std::nullopt;
  }
  if (status.is_string() && status.get<std::string>() == "healthy") return std::nullopt;
  return fmt::format("status={}, audio_status={}, message={}", debug_text(status), debug_text(audio), debug_text(message));
}

}  // namespace

core::Task<core::Status> wait_for_recorder_health(core::ChildProcess& child, const HealthTimings& timings) {
  const auto began = Clock::now();
  std::optional<Clock::time_point> unhealthy_since;
  std::string last_payload;
  auto client = local_http_client();
  auto grace_over = [&] {
    if (!unhealthy_since) unhealthy_since = Clock::now();
    return Clock::now() - *unhealthy_since >= timings.grace;
  };
  while (true) {
    auto ended = child.check_exit();
    if (!ended) co_return core::fail("Failed while checking screenpipe sidecar status: " + ended.error().message);
    if (*ended) {
      const std::string status = (*ended)->signal ? fmt::format("signal: {}", (*ended)->signal)
                                                   : fmt::format("exit status: {}", (*ended)->code);
      co_return core::fail(fmt::format(
          "Screenpipe sidecar exited before becoming healthy (status: {}). Check missing DLLs or port {} conflicts.", status,
          kRecorderPort));
    }
    core::net::HttpRequest request;
    request.url = recorder_url("/health");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timings.limit - (Clock::now() - began));
    request.timeout = std::clamp(left, std::chrono::milliseconds(1), timings.request_limit);
    auto answer = co_await client->send(std::move(request));
    if (!answer) {
      diagnostics::trace_line("[Screenpipe] Waiting for health endpoint: " + answer.error().message);
    } else if (answer->success()) {
      auto detail = unhealthy_detail(answer->body);
      if (!detail) co_return core::ok();
      last_payload = *detail;
      diagnostics::trace_line("[Screenpipe] Health endpoint reachable but status is not healthy yet: " + *detail);
      if (grace_over()) {
        diagnostics::trace_line(fmt::format(
            "[Screenpipe] Proceeding despite non-healthy /health after {}s grace; attempting audio recovery during polling",
            whole_seconds(timings.grace)));
        co_return core::ok();
      }
    } else {
      const std::string status = core::net::status_text(answer->status);
      diagnostics::trace_line("[Screenpipe] Waiting for healthy sidecar, health status: " + status);
      if (answer->status >= 500 && answer->status < 600 && grace_over()) {
        diagnostics::trace_line(fmt::format("[Screenpipe] Proceeding despite {} after {}s grace; server is reachable", status,
                                            whole_seconds(timings.grace)));
        co_return core::ok();
      }
    }
    if (Clock::now() - began >= timings.limit) break;
    co_await core::sleep_for(timings.pause);
  }
  const std::string detail =
      recorder_port_in_use()
          ? fmt::format("Port {} appears to be in use by another process.", kRecorderPort)
          : "No healthy status before timeout. Last unhealthy health payload: " + (last_payload.empty() ? "<none>" : last_payload);
  co_return core::fail(fmt::format("Timed out waiting for screenpipe /health after {}s. {}", whole_seconds(timings.limit), detail));
}

}  // namespace quorvil::recorder_sidecar
