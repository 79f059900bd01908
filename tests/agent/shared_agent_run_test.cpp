// The agent server that the cases of a suite share is put back between two cases as it
// started: what a case left (its providers and agents, a path grant, a turn the model still
// holds, the model's record) is gone after the reset. A server the suite starts from the key
// file, as the program starts its own, is the one the program's start then takes.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/agent_home.h"
#include "agent/sidecar_scope.h"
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
};

TEST_F(SharedAgentRunTest, AResetPutsTheServerAndTheModelBackAsTheyStarted) {
  const testing::PeerProcess* shared_model = nullptr;
  ASSERT_NO_FATAL_FAILURE(relay_through_shared_model(shared_model));
  const testing::PeerProcess& model = *shared_model;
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

class ProgramStartedSharedRunTest : public testing::ProgramAgentTest {
 protected:
  bool shares_server() const override { return true; }
};

TEST_F(ProgramStartedSharedRunTest, TheProgramsStartTakesTheRunningServerBeforeAndAfterAReset) {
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

}  // namespace
}  // namespace quorvil::agent
