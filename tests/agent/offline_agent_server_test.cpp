// A key file whose agent section names neither a relay nor a model key, in a loopback-only
// network namespace whose every address leads to a catcher: the meeting summary is refused
// before anything starts, and the real agent server the program starts for that key file
// offers no provider (not its own hosted ones), so a task asked of it fails without a name
// lookup, a connection or a model request leaving the machine.
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "agent/agent_http.h"
#include "agent/agent_tasks.h"
#include "agent/enabled_providers.h"
#include "agent/sidecar_start.h"
#include "settings/api_keys_config.h"
#include "support/agent_sidecar.h"
#include "support/loopback_namespace.h"
#include "support/net_helpers.h"
#include "support/run_task.h"
#include "workstream/unified_run.h"

namespace quorvil::agent {
namespace {

using nlohmann::json;
constexpr std::chrono::seconds kOfflineTaskLimit{180};

class OfflineAgentServerTest : public testing::ProgramAgentTest {
 protected:
  // The service of a key file with only `section` as its agent section, on a free port.
  OpencodeAgentService keyless_service(const std::string& section) {
    auto config = settings::parse_api_keys_config(section);
    if (!config) throw std::runtime_error(config.error().message);
    OpencodeAgentService built = create_opencode_agent_service(config->opencode);
    built.sidecar_manager = manager;
    return built;
  }

  json providers() {
    core::net::HttpRequest request;
    request.url = "/config/providers";
    auto answer = send(std::move(request));
    EXPECT_EQ(answer.status, 200) << answer.body;
    return json::parse(answer.body, nullptr, false);
  }
};

TEST_F(OfflineAgentServerTest, WithoutARelayOrAKeyNothingOfAMeetingLeavesTheMachine) {
  if (!testing::in_loopback_namespace()) return testing::run_current_test_in_loopback_namespace();
  auto catcher = testing::OutsideCatcher::start();
  ASSERT_TRUE(catcher) << catcher.error().message;

  const std::string section =
      fmt::format("[opencode]\nbase_url = \"\"\nport = {}\nuse_velterand_server = false\n", testing::free_tcp_port());
  std::ofstream(root / "api_keys.toml") << section;
  auto refused = workstream::meeting_model_refusal(*workstream::resolve_meeting_model_config(std::nullopt));
  EXPECT_EQ(refused, std::string(workstream::kNoModelProvider));

  service = keyless_service(section);
  ASSERT_EQ(service->guard_error, std::nullopt);
  ASSERT_TRUE(std::holds_alternative<CredentialsUnavailable>(service->credentials));
  // What the summary would ask, asked of the server directly.
  auto folder = TaskFolder::create();
  ASSERT_TRUE(folder) << folder.error().message;
  auto task = testing::run(run_task(*service, *folder, "Summarise this meeting: Ada: the budget goes out on Friday."),
                           kOfflineTaskLimit);
  if (task) {
    EXPECT_NE(task->status, TaskStatus::Completed) << task->output;
  }

  const json offered = providers();
  ASSERT_TRUE(offered.contains("providers")) << offered.dump();
  std::vector<std::string> ids;
  for (const auto& provider : offered["providers"]) ids.push_back(provider.value("id", ""));
  EXPECT_TRUE(ids.empty()) << fmt::format("{}", fmt::join(ids, ", "));
  EXPECT_TRUE((*catcher)->caught().empty()) << fmt::format("{}", fmt::join((*catcher)->caught(), "\n"));
}

}  // namespace
}  // namespace quorvil::agent
