#include "agent/agent_health.h"

#include <fmt/format.h>

#include "agent/agent_http.h"
#include "agent/agent_log_events.h"
#include "core/log.h"

namespace quorvil::agent {
namespace {

using namespace std::chrono_literals;
constexpr std::string_view kHealthPath = "/global/health";

}  // namespace

core::Task<bool> health_check(OpencodeAgentService service) {
  core::log::debug(kHealthTarget, fmt::format("Checking Opencode health at {}{}", service.base_url, kHealthPath));
  auto answer = co_await service.http->send(agent_request(service, "GET", kHealthPath, "", 2s));
  if (!answer) {
    core::log::warn(kHealthTarget,
                    fmt::format("{} ({}): {}", kHealthCheckFailed, kHealthPath, answer.error().message));
    co_return false;
  }
  core::log::debug(kHealthTarget,
                   fmt::format("Opencode health check ({}): {}", kHealthPath, answer->success() ? "OK" : "FAIL"));
  co_return answer->success();
}

}  // namespace quorvil::agent
