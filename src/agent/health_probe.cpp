#include "agent/health_probe.h"

#include <fmt/format.h>

#include "agent/agent_http.h"
#include "core/log.h"

namespace quorvil::agent {
namespace {

using namespace std::chrono_literals;
constexpr std::string_view kHealthTarget = "quorvil::agent::health";
// Only the server's own health route: opencode forwards unknown routes to its vendor's web
// service, so a fallback route would leave the machine.
constexpr std::string_view kHealthPath = "/global/health";

}  // namespace

core::Task<bool> health_check(OpencodeAgentService service) {
  core::log::debug(kHealthTarget, fmt::format("Checking Opencode health at {}{}", service.base_url, kHealthPath));
  auto answer = co_await service.http->send(agent_request(service, "GET", kHealthPath, "", 2s));
  if (!answer) {
    core::log::warn(kHealthTarget,
                    fmt::format("Opencode health check failed ({}): {}", kHealthPath, answer.error().message));
    co_return false;
  }
  core::log::debug(kHealthTarget,
                   fmt::format("Opencode health check ({}): {}", kHealthPath, answer->success() ? "OK" : "FAIL"));
  co_return answer->success();
}

}  // namespace quorvil::agent
