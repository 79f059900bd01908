// The registration a model job needs in the agent server, built from its profile, compared
// with the server's configuration, and the server's refusals (a scripted stand-in: the real
// server does not misbehave this way).
#include "agent/job_registration.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/sha256.h"
#include "support/agent_peer.h"
#include "support/log_capture.h"
#include "support/net_helpers.h"
#include "support/run_task.h"
#include "support/scoped_cwd.h"

namespace quorvil::agent {
namespace {

// The plainest profile, text input without tools; tests that need something else change their own
// copy. The full document expected below depends on these values.
sidecars::ResolvedJobProfile summary_profile() {
  sidecars::ResolvedJobProfile job = testing::summary_job_profile("https://server.example", 'b');
  job.profile.channel_id = 4;
  job.profile.image_input = false;
  job.profile.tool_use = false;
  return job;
}

// A complete service: relay credentials, a profile and a required job model. The default address
// suits tests that just build the document, which needs no server; tests that talk to a server
// pass its address.
OpencodeAgentService job_service(std::string base_url = "http://127.0.0.1:9") {
  OpencodeAgentService service = testing::agent_service_at(std::move(base_url));
  service.credentials = RelayCredentials{"https://server.example/v1", "relay-token"};
  service.job_profile = summary_profile();
  service.job_model_required = true;
  return service;
}

// Lets a refusal be compared as a whole error, so the kind InvalidConfig is checked together with
// the message.
AgentError refused(std::string message) { return AgentError{AgentError::Kind::InvalidConfig, std::move(message)}; }

class JobRegistrationTest : public ::testing::Test {
 protected:
  // Away from a source checkout, so that the compiled-in prompt is used.
  testing::TempDir cwd_dir;
  // Must stay below cwd_dir: members are destroyed in reverse order, so the working directory
  // scope ends before its folder is deleted.
  testing::ScopedCwd cwd{cwd_dir.path()};
};

TEST_F(JobRegistrationTest, DocumentForAResponsesProfile) {
  auto document = build_job_registration(job_service());
  // There are two layers: the outer one says whether building failed, the inner one whether there
  // is a registration at all. A service without a profile gives success with an empty inner value,
  // so both are checked before the document is read.
  ASSERT_TRUE(document) << document.error().message();
  ASSERT_TRUE(*document);
  const std::string id = "quorvil-" + core::sha256_hex(summary_profile().relay_base) + "-meeting_summary";
  EXPECT_EQ(job_provider_id(summary_profile()), id);
  // Doubled braces are fmt's escape for a single one. The literal is raw, so \n in the prompt
  // reaches the JSON parser as an escape and becomes a line break there. Parsed values are
  // compared, which makes key order and spacing irrelevant.
  const nlohmann::json expected = nlohmann::json::parse(fmt::format(
      R"({{"provider":{{"{id}":{{"name":"Quorvil","npm":"@ai-sdk/openai",
            "options":{{"baseURL":"{relay}","apiKey":"relay-token"}},
            "models":{{"gpt-6-sol":{{"name":"gpt-6-sol","attachment":false,"tool_call":false,"reasoning":false,
               "limit":{{"context":200000,"output":16000}},
               "modalities":{{"input":["text"],"output":["text"]}}}}}}}}}},
          "agent":{{"quorvil-job-analysis":{{"description":"Process supplied Quorvil job inputs without tools",
            "mode":"all","hidden":true,"tools":{{"*":false}},"options":{{}},"permission":{{"*":"deny"}},
            "prompt":"Process the supplied inputs for the requested Quorvil job. Follow its instructions and output format exactly.\nUse the supplied text and images directly. Do not call tools, run commands, browse, or read or write files.\nReturn the requested result directly."}}}}}})",
      fmt::arg("id", id), fmt::arg("relay", summary_profile().relay_base)));
  EXPECT_EQ(**document, expected);
}

TEST_F(JobRegistrationTest, ProfileFieldsChooseThePackageModalitiesAndReasoning) {
  struct Case {
    std::string protocol;
    bool image_input;
    std::vector<std::string> reasoning;
    std::string npm;
    nlohmann::json input;
    bool reasons;
  };
  // The match on protocol is exact: "responses" selects @ai-sdk/openai, while "Responses", "chat"
  // and an empty protocol get the compatible package. Image input adds "image" after "text", and
  // reasoning is true once the list of supported levels has an entry: {"low"} gives true, {} gives
  // false.
  const std::vector<Case> cases = {
      {"responses", true, {"low"}, "@ai-sdk/openai", {"text", "image"}, true},
      {"Responses", false, {}, "@ai-sdk/openai-compatible", {"text"}, false},
      {"chat", false, {}, "@ai-sdk/openai-compatible", {"text"}, false},
      {"", true, {}, "@ai-sdk/openai-compatible", {"text", "image"}, false},
  };
  for (const Case& c : cases) {
    OpencodeAgentService service = job_service();
    service.job_profile->profile.protocol = c.protocol;
    service.job_profile->profile.image_input = c.image_input;
    service.job_profile->profile.supported_reasoning = c.reasoning;
    auto document = build_job_registration(service);
    ASSERT_TRUE(document && *document) << c.protocol;
    const nlohmann::json& provider = (**document)["provider"][job_provider_id(*service.job_profile)];
    EXPECT_EQ(provider["npm"], c.npm) << c.protocol;
    EXPECT_EQ(provider["models"]["gpt-6-sol"]["modalities"]["input"], c.input) << c.protocol;
    EXPECT_EQ(provider["models"]["gpt-6-sol"]["attachment"], c.image_input) << c.protocol;
    EXPECT_EQ(provider["models"]["gpt-6-sol"]["reasoning"], c.reasons) << c.protocol;
  }
}

TEST_F(JobRegistrationTest, ProviderIdsFollowTheRelayAndTheJob) {
  sidecars::ResolvedJobProfile a = summary_profile();
  sidecars::ResolvedJobProfile b = a;
  // Another address changes the hash in the middle of the id; another job changes the ending and
  // leaves the hash alone. So one relay can hold a provider per job, and two relays do not share
  // an entry.
  b.relay_base += "/other";
  EXPECT_NE(job_provider_id(a), job_provider_id(b));
  sidecars::ResolvedJobProfile c = a;
  c.job = "task_execution";
  EXPECT_EQ(job_provider_id(c), "quorvil-" + core::sha256_hex(a.relay_base) + "-task_execution");
}

TEST_F(JobRegistrationTest, RefusedServices) {
  OpencodeAgentService route_error = job_service();
  // The credentials and profile of this service are still good, so the routing error must be
  // enough by itself to refuse, and its text is passed on unchanged.
  route_error.config_error = "Quorvil job routing is unavailable";
  OpencodeAgentService unavailable = job_service();
  unavailable.credentials = CredentialsUnavailable{};
  OpencodeAgentService invalid = job_service();
  invalid.credentials = InvalidCredentials{"Opencode Velterand mode requires [opencode].user_token"};
  EXPECT_EQ(build_job_registration(route_error).error(), refused("Quorvil job routing is unavailable"));
  // CredentialsUnavailable is given no text, so the builder supplies one; InvalidCredentials
  // brings its own message, which must come through as it is.
  EXPECT_EQ(build_job_registration(unavailable).error(), refused("Quorvil job relay credentials unavailable"));
  EXPECT_EQ(build_job_registration(invalid).error(), refused("Opencode Velterand mode requires [opencode].user_token"));
  OpencodeAgentService direct = job_service();
  // A direct key is accepted as well: it takes the relay token's place as apiKey, under the same
  // provider id, since that depends on the profile alone.
  direct.credentials = DirectOpenAi{"https://api.openai.com/v1", "sk-direct"};
  auto document = build_job_registration(direct);
  ASSERT_TRUE(document && *document);
  EXPECT_EQ((**document)["provider"][job_provider_id(summary_profile())]["options"]["apiKey"], "sk-direct");
}

TEST_F(JobRegistrationTest, WithoutAProfileNothingIsBuiltOrAsked) {
  testing::TempDir dir;
  // The script has no route and the recorded requests must still be empty at the end: without a
  // profile the check answers false by itself and does not contact the server.
  testing::PeerProcess peer = testing::scripted_agent_peer(dir, nlohmann::json::array());
  OpencodeAgentService service = testing::agent_service_at(peer.url(""));
  service.credentials = RelayCredentials{"https://server.example/v1", "relay-token"};
  auto document = build_job_registration(service);
  ASSERT_TRUE(document);
  EXPECT_FALSE(*document);
  EXPECT_EQ(testing::run(check_job_registration(service)), false);
  EXPECT_EQ(testing::fetch_json(peer.url("/__peer/requests")).value(), core::Json::array());
}

TEST_F(JobRegistrationTest, MatchingComparesTheProviderEntryAndTheAgent) {
  const nlohmann::json expected = **build_job_registration(job_service());
  const std::string id = job_provider_id(summary_profile());
  // Members the registration does not mention, here $schema and another provider, must not count
  // as a difference, because the server's configuration can hold more than this job.
  nlohmann::json running = expected;
  running["$schema"] = "https://opencode.ai/config.json";
  running["provider"]["other"] = {{"name", "x"}};
  EXPECT_TRUE(job_registration_matches(running, expected, id));
  nlohmann::json without_agent = expected;
  without_agent.erase("agent");
  EXPECT_FALSE(job_registration_matches(without_agent, expected, id));
  nlohmann::json other_limit = expected;
  // One number deep in the entry, 16001 instead of 16000, is enough for a mismatch.
  other_limit["provider"][id]["models"]["gpt-6-sol"]["limit"]["output"] = 16001;
  EXPECT_FALSE(job_registration_matches(other_limit, expected, id));
  EXPECT_FALSE(job_registration_matches(nlohmann::json::object(), expected, id));
  // A server that offers only the providers on its list must have the job's on it.
  nlohmann::json listed = running;
  // The first match above had no list and passed; once a list exists, a correct provider entry and
  // agent are not enough.
  listed["enabled_providers"] = {"openai", "openai-codex"};
  EXPECT_FALSE(job_registration_matches(listed, expected, id));
  listed["enabled_providers"].push_back(id);
  EXPECT_TRUE(job_registration_matches(listed, expected, id));
}

TEST_F(JobRegistrationTest, TheWrittenRegistrationPutsTheJobsProviderOnTheServersList) {
  testing::TempDir dir;
  const std::string id = job_provider_id(summary_profile());
  // The write takes two requests: it reads the current list, then patches the configuration. The
  // patch must hold the full list, with the older job's entry kept and the new id at the end.
  testing::PeerProcess peer = testing::scripted_agent_peer(
      dir, {{{"method", "GET"}, {"path", "/global/config"}, {"json", {{"enabled_providers", {"openai", "quorvil-old-x"}}}}},
            {{"method", "PATCH"}, {"path", "/global/config"}, {"json", nlohmann::json::object()}}});
  OpencodeAgentService service = job_service(peer.url(""));
  auto written = testing::run(write_job_registration(service, **build_job_registration(service)));
  ASSERT_TRUE(written) << written.error().message();
  const auto requests = testing::fetch_json(peer.url("/__peer/requests")).value();
  ASSERT_EQ(requests.size(), 2u);
  const auto patch = nlohmann::json::parse(requests[1]["body"]["text"].get<std::string>());
  EXPECT_EQ(patch["enabled_providers"], (nlohmann::json{"openai", "quorvil-old-x", id}));
  EXPECT_TRUE(patch["provider"].contains(id));
}

TEST_F(JobRegistrationTest, ConfigurationReadsThatFail) {
  struct Case {
    std::string name;
    nlohmann::json route;
    std::string message;
  };
  // The first two bodies are valid JSON with a member of the wrong type and the third does not
  // parse; they share one message. The last body, "{}", would be an acceptable configuration, so
  // there the status 500 alone must decide.
  const std::vector<Case> cases = {
      {"provider is an array",
       {{"json", {{"provider", nlohmann::json::array()}}}},
       "The local AI engine returned invalid model configuration."},
      {"agent is text", {{"json", {{"agent", "x"}}}}, "The local AI engine returned invalid model configuration."},
      {"not JSON", {{"body", "<html>"}}, "The local AI engine returned invalid model configuration."},
      {"server error",
       {{"status", 500}, {"body", "{}"}},
       "The local AI engine rejected the model configuration check (HTTP 500)."},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    nlohmann::json route = c.route;
    route["method"] = "GET";
    route["path"] = "/global/config";
    testing::PeerProcess peer = testing::scripted_agent_peer(dir, nlohmann::json::array({route}));
    testing::LogCapture logs;
    auto read = testing::run(read_sidecar_global_config(job_service(peer.url(""))));
    EXPECT_EQ(read, std::unexpected(refused(c.message))) << c.name;
    // An answer that arrived is final, even a 500; a second attempt is for a connection that
    // failed, as the next test shows.
    EXPECT_EQ(testing::fetch_json(peer.url("/__peer/requests")).value().size(), 1u) << c.name << ": not retried";
    EXPECT_EQ(logs.count("sidecar model configuration check failed"), 1u) << c.name;
  }
}

TEST_F(JobRegistrationTest, RefusedConnectionIsTriedTwice) {
  testing::LogCapture logs;
  // Port 9 (discard) has no listener on the test machine.
  auto read = testing::run(read_sidecar_global_config(job_service("http://127.0.0.1:9")));
  EXPECT_EQ(read, std::unexpected(refused("Could not connect to the local AI engine while checking its model "
                                          "configuration. Please try again.")));
  auto lines = logs.matching("sidecar model configuration check failed");
  // One line is logged per attempt, so two lines mean a single retry. ASSERT stops the test on
  // another count, because both lines are indexed next.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].text.find("attempt=1"), std::string::npos) << lines[0].text;
  EXPECT_NE(lines[1].text.find("category=connect"), std::string::npos) << lines[1].text;
}

TEST_F(JobRegistrationTest, RejectedWriteNamesTheStatus) {
  testing::TempDir dir;
  // The read has to succeed so that the refusal comes from the PATCH. The expected message names
  // the status and leaves out the body "bad".
  testing::PeerProcess peer = testing::scripted_agent_peer(
      dir, {{{"method", "GET"}, {"path", "/global/config"}, {"json", nlohmann::json::object()}},
            {{"method", "PATCH"}, {"path", "/global/config"}, {"status", 400}, {"body", "bad"}}});
  OpencodeAgentService service = job_service(peer.url(""));
  auto written = testing::run(write_job_registration(service, **build_job_registration(service)));
  EXPECT_EQ(written, std::unexpected(refused("Sidecar rejected the Quorvil job profile (HTTP 400)")));
}

}  // namespace
}  // namespace quorvil::agent
