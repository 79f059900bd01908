// The agent server that the cases of a suite share is put back between two cases as it
// started: what a case left (its providers and agents, a path grant, a turn the model still
// holds, the model's record) is gone after the reset, whether the server was started through a
// sidecar manager or launched from its launch description. A server the suite starts from the
// key file, as the program starts its own, is the one the program's start then takes.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/agent_home.h"
#include "agent/managed_sidecar.h"
#include "agent/sidecar_start.h"
#include "settings/api_keys_config.h"
#include "support/agent_sidecar.h"
#include "support/net_helpers.h"
#include "support/profile_peer.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::agent {
namespace {

using nlohmann::json;

class SharedAgentRunTest : public testing::ProgramAgentTest {
 protected:
  bool shares_server() const override { return true; }

  json answer_of(const std::string& path) {
    core::net::HttpRequest request;
    request.url = path;
    const core::net::HttpResponse answer = send(std::move(request));
    EXPECT_EQ(answer.status, 200) << answer.body;
    return json::parse(answer.body, nullptr, false);
  }

  // Leaves on the suite's server what a case may leave (its providers and agents, a path grant,
  // a turn the model holds), resets, and checks that the server and `model` are as they started.
  void expect_a_reset_puts_back(const testing::PeerProcess& model) {
    const json as_started = answer_of("/global/config");
    const std::string* grants = service->sidecar.environment.find("QUORVIL_USER_GRANTS_FILE");
    ASSERT_NE(grants, nullptr);

    // What a case leaves behind.
    ASSERT_NO_FATAL_FAILURE(route_to_model(model.port()));
    ASSERT_NE(answer_of("/global/config"), as_started);
    testing::write_file(*grants, R"(["/srv/granted"])");
    const std::string directory = agent_directory();
    const std::string session = create_agent_session(directory, "Held");
    const json turn = {{"agent", "notetaker"},
                       {"model", {{"providerID", "fake"}, {"modelID", "fake-model"}}},
                       {"parts", json::array({{{"type", "text"}, {"text", "WAIT:left Still held"}}})}};
    ASSERT_EQ(post_json(fmt::format("/session/{}/prompt_async?directory={}", session, directory), turn).status, 204);
    auto model_count = [&](const std::string& counter) {
      auto count = testing::fetch_json(model.url("/__peer/" + counter));
      return count ? count->get<int>() : -1;
    };
    ASSERT_TRUE(testing::wait_until([&] { return model_count("started") == 1; }, kTurnLimit));
    const std::string status = fmt::format("/session/status?directory={}", directory);
    ASSERT_EQ(answer_of(status), (json{{session, {{"type", "busy"}}}}));

    auto reset = shared_server().reset();
    ASSERT_TRUE(reset) << reset.error().message;

    EXPECT_EQ(answer_of("/global/config"), as_started);
    EXPECT_EQ(answer_of(status), json::object()) << "the held turn was ended";
    EXPECT_EQ(testing::read_file(*grants), "[]");
    EXPECT_EQ(testing::peer_requests(model), json::array());
    EXPECT_EQ(model_count("started"), 0);
    EXPECT_EQ(model_count("finished"), 0);
  }
};

// The cases share the server the suite starts from the key file, as the program starts its own.
TEST_F(SharedAgentRunTest, AResetPutsTheServerAndTheModelBackAsTheyStarted) {
  ASSERT_NO_FATAL_FAILURE(start_shared_from_key_file(root / "api_keys.toml"));
  expect_a_reset_puts_back(shared_model());
}

TEST_F(SharedAgentRunTest, TheProgramsStartTakesTheRunningServerBeforeAndAfterAReset) {
  ASSERT_NO_FATAL_FAILURE(start_shared_from_key_file(root / "api_keys.toml"));
  auto server_pid = [] { return testing::run(managed_pid(process_sidecar_manager(), "opencode"), kTurnLimit); };
  const std::optional<std::uint32_t> started = server_pid();
  ASSERT_TRUE(started.has_value()) << "the suite's server is the program's manager's";
  // The program's own start: its service from the key file it reads.
  auto program_start = [] {
    auto config = settings::load_api_keys_config();
    if (!config) return config.error().message;
    auto answer = testing::run(start(create_opencode_agent_service(config->opencode)), kTurnLimit);
    return answer ? std::string("started") : answer.error().message();
  };
  EXPECT_EQ(program_start(), "started");
  EXPECT_EQ(server_pid(), started);

  auto reset = shared_server().reset();
  ASSERT_TRUE(reset) << reset.error().message;
  EXPECT_EQ(program_start(), "started");
  EXPECT_EQ(server_pid(), started);
}

// A server launched from its launch description, as the cases that talk to it directly launch
// theirs: put back the same way, and the one the next case's launch finds.
class LaunchedSharedRunTest : public SharedAgentRunTest {};

TEST_F(LaunchedSharedRunTest, AResetPutsTheLaunchedServerBackAndTheNextLaunchTakesIt) {
  ASSERT_NO_FATAL_FAILURE(launch_shared_with_relay(shared_model().port()));
  const std::string launched = service->base_url;
  EXPECT_EQ(launched, fmt::format("http://127.0.0.1:{}", shared_server().port()));
  ASSERT_NO_FATAL_FAILURE(expect_a_reset_puts_back(shared_model()));
  ASSERT_NO_FATAL_FAILURE(launch_shared_with_relay(shared_model().port()));
  EXPECT_EQ(service->base_url, launched);
  EXPECT_FALSE(shared_server().ensure_started(*service)) << "a launched server is not started a second way";
}

}  // namespace
}  // namespace quorvil::agent
