// Routing the agent server's built-in providers to the service's credentials: the edits of the
// global configuration as tables, and the requests against a scripted stand-in for the
// answers the real server does not give.
#include "agent/provider_routing.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/agent_peer.h"
#include "support/net_helpers.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace quorvil::agent {
namespace {

constexpr std::string_view kApi = "https://server.example/v1";
constexpr std::string_view kKey = "relay-token";

const std::string kExtractionPrompt =
    "You are a meeting transcript analysis agent.\n"
    "\n"
    "Your job is to analyze meeting transcripts and produce structured output:\n"
    "1. A meeting summary in Markdown with sections for Summary, Key Points, Open Questions, and Action Items\n"
    "2. A JSON array of actionable todo items extracted from the discussion\n"
    "\n"
    "You do NOT edit files. You do NOT use any tools. You only analyze transcripts and produce text output.\n"
    "When asked to extract information, respond with the requested format directly.";

nlohmann::json routed_provider() { return {{"api", kApi}, {"options", {{"apiKey", kKey}}}}; }

TEST(ProviderRoutingTest, RoutingEdits) {
  struct Case {
    std::string name;
    nlohmann::json config;
    bool changed;
    nlohmann::json after;
  };
  const nlohmann::json routed = {{"provider", {{"openai", routed_provider()}, {"openai-codex", routed_provider()}}}};
  nlohmann::json with_models = routed;
  with_models["provider"]["openai"]["models"] = {{"m1", {{"api", {{"url", kApi}}}}}, {"m2", "text"}};
  nlohmann::json models_filled = with_models;
  models_filled["provider"]["openai"]["models"]["m1"]["api"] = {{"url", kApi}, {"id", "m1"}, {"npm", "@ai-sdk/openai"}};
  nlohmann::json stale_model = models_filled;
  stale_model["provider"]["openai"]["models"]["m1"]["api"]["url"] = "https://old.example/v1";
  stale_model["provider"]["openai"]["models"]["m1"]["api"]["npm"] = "custom";
  nlohmann::json stale_fixed = models_filled;
  stale_fixed["provider"]["openai"]["models"]["m1"]["api"]["npm"] = "custom";
  nlohmann::json text_options = {{"provider", {{"openai", {{"options", "text"}, {"models", {{"m", {{"x", 1}}}}}}}}}};
  nlohmann::json text_options_after = routed;
  text_options_after["provider"]["openai"] = {{"api", kApi}, {"options", "text"}, {"models", {{"m", {{"x", 1}}}}}};
  const std::vector<Case> cases = {
      {"empty", nlohmann::json::object(), true, routed},
      {"already routed", routed, false, routed},
      {"models lack only their ids", with_models, false, models_filled},
      {"a model at another address", stale_model, true, stale_fixed},
      {"options as text", text_options, true, text_options_after},
      {"provider as text", {{"provider", "x"}}, false, {{"provider", "x"}}},
      {"not an object", nlohmann::json::array(), false, nlohmann::json::array()},
  };
  for (const Case& c : cases) {
    nlohmann::json config = c.config;
    EXPECT_EQ(apply_provider_routing(config, kApi, kKey), c.changed) << c.name;
    EXPECT_EQ(config, c.after) << c.name;
  }
}

TEST(ProviderRoutingTest, ExtractionAgentIsWrittenWhenItsPromptIsBlank) {
  nlohmann::json config = nlohmann::json::object();
  EXPECT_TRUE(ensure_extraction_agent(config));
  const nlohmann::json entry = {{"description", "Analyze meeting transcripts and produce structured output"},
                                {"mode", "all"},
                                {"tools", {{"*", false}}},
                                {"prompt", kExtractionPrompt}};
  EXPECT_EQ(config, (nlohmann::json{{"agent", {{"extraction", entry}}}}));
  EXPECT_FALSE(ensure_extraction_agent(config));

  nlohmann::json blank = {{"agent", {{"extraction", {{"prompt", " \n\n  "}, {"mode", "primary"}}}}}};
  EXPECT_TRUE(ensure_extraction_agent(blank));
  EXPECT_EQ(blank["agent"]["extraction"], entry);
  nlohmann::json own = {{"agent", {{"extraction", {{"prompt", "mine"}}}}}};
  EXPECT_FALSE(ensure_extraction_agent(own));
  nlohmann::json text_agents = {{"agent", "x"}};
  EXPECT_FALSE(ensure_extraction_agent(text_agents));
}

class ProviderRoutingPeerTest : public ::testing::Test {
 protected:
  std::vector<nlohmann::json> stage_lines() {
    std::vector<nlohmann::json> lines;
    if (!std::filesystem::exists(log_file)) return lines;
    std::string text = testing::read_file(log_file);
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(nlohmann::json::parse(text.substr(start, end - start)));
    }
    return lines;
  }
  std::vector<std::string> requests(const testing::PeerProcess& peer) {
    std::vector<std::string> out;
    const core::Json recorded = testing::fetch_json(peer.url("/__peer/requests")).value();
    for (const auto& entry : recorded) {
      out.push_back(entry["method"].get<std::string>() + " " + entry["path"].get<std::string>());
    }
    return out;
  }
  OpencodeAgentService relay_service(const testing::PeerProcess& peer) {
    OpencodeAgentService service = testing::agent_service_at(peer.url(""));
    service.credentials = RelayCredentials{std::string(kApi), std::string(kKey)};
    return service;
  }

  testing::TempDir dir;
  std::filesystem::path log_file = dir / "events.log";
  AgentEventLog log{log_file, true};
};

TEST_F(ProviderRoutingPeerTest, UnavailableCredentialsAskNothing) {
  testing::PeerProcess peer = testing::scripted_agent_peer(dir, nlohmann::json::array());
  OpencodeAgentService service = testing::agent_service_at(peer.url(""));
  auto hold = testing::run(acquire_sidecar_routing(service, "/work", log));
  EXPECT_TRUE(hold);
  EXPECT_TRUE(requests(peer).empty());
}

TEST_F(ProviderRoutingPeerTest, RefusalsComeBeforeAnyRequest) {
  testing::PeerProcess peer = testing::scripted_agent_peer(dir, nlohmann::json::array());
  OpencodeAgentService invalid = relay_service(peer);
  invalid.credentials = InvalidCredentials{"Opencode Velterand mode requires [opencode].server_base_url"};
  EXPECT_EQ(testing::run(ensure_sidecar_routing(invalid, "/work", log)).error().message(),
            "Invalid configuration: Opencode Velterand mode requires [opencode].server_base_url");
  OpencodeAgentService route_error = relay_service(peer);
  route_error.config_error = "route refused";
  EXPECT_EQ(testing::run(ensure_sidecar_routing(route_error, "/work", log)).error().message(),
            "Invalid configuration: route refused");
  EXPECT_TRUE(requests(peer).empty());
}

TEST_F(ProviderRoutingPeerTest, UnreadableConfigurationStillRegistersTheKey) {
  testing::PeerProcess peer = testing::scripted_agent_peer(
      dir, {{{"method", "GET"}, {"path", "/global/config"}, {"status", 500}, {"body", "{}"}},
            {{"method", "PUT"}, {"path", "/auth/openai"}, {"body", "true"}},
            {{"method", "PUT"}, {"path", "/auth/openai-codex"}, {"body", "true"}}});
  ASSERT_TRUE(testing::run(ensure_sidecar_routing(relay_service(peer), "/work dir", log)));
  EXPECT_EQ(requests(peer),
            (std::vector<std::string>{"GET /global/config", "PUT /auth/openai", "PUT /auth/openai-codex"}));
  const auto recorded = testing::fetch_json(peer.url("/__peer/requests")).value();
  EXPECT_EQ(recorded[1]["query"], "directory=/work dir") << "the peer shows the query decoded";
  EXPECT_EQ(nlohmann::json::parse(recorded[1]["body"]["text"].get<std::string>()),
            (nlohmann::json{{"type", "api"}, {"key", kKey}}));
  const auto lines = stage_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], nlohmann::json::parse(R"({"stage":"provider-auth","message":"registered api auth",
      "detail":{"directory":"/work dir","providerID":"openai","status":200}})"));
}

TEST_F(ProviderRoutingPeerTest, RejectedPatchAndAuthAreStageLinesOnly) {
  const std::string long_body(500, 'e');
  testing::PeerProcess peer = testing::scripted_agent_peer(
      dir, {{{"method", "GET"}, {"path", "/global/config"}, {"json", nlohmann::json::object()}},
            {{"method", "GET"}, {"path", "/global/config"}, {"json", nlohmann::json::object()}},
            {{"method", "PATCH"}, {"path", "/global/config"}, {"status", 500}, {"body", "no"}},
            {{"method", "PUT"}, {"path", "/auth/openai"}, {"status", 401}, {"body", long_body}},
            {{"method", "PUT"}, {"path", "/auth/openai-codex"}, {"body", "true"}}});
  ASSERT_TRUE(testing::run(ensure_sidecar_routing(relay_service(peer), "/work", log)));
  EXPECT_EQ(requests(peer), (std::vector<std::string>{"GET /global/config", "GET /global/config", "PATCH /global/config",
                                                      "PUT /auth/openai", "PUT /auth/openai-codex"}))
      << "checked under the shared side, read again under the exclusive side before the rewrite";
  const auto recorded = testing::fetch_json(peer.url("/__peer/requests")).value();
  const auto patched = nlohmann::json::parse(recorded[2]["body"]["text"].get<std::string>());
  EXPECT_EQ(patched["provider"]["openai-codex"], routed_provider());
  EXPECT_EQ(patched["agent"]["extraction"]["prompt"], kExtractionPrompt);
  const auto lines = stage_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], nlohmann::json::parse(R"({"stage":"provider-config-error",
      "message":"failed to patch global provider routing","detail":{"status":500}})"));
  EXPECT_EQ(lines[1]["stage"], "provider-auth-error");
  EXPECT_EQ(lines[1]["detail"], (nlohmann::json{{"bodyPreview", long_body.substr(0, 200)},
                                                {"directory", "/work"},
                                                {"providerID", "openai"},
                                                {"status", 401}}));
  EXPECT_EQ(lines[2]["stage"], "provider-auth");
}

}  // namespace
}  // namespace quorvil::agent
