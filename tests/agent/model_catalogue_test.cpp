// Checking a message's model against the agent server's catalogue, with a scripted stand-in
// for the catalogue answers the real server does not give.
#include "agent/model_catalogue.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/agent_peer.h"
#include "support/log_capture.h"
#include "support/net_helpers.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace quorvil::agent {
namespace {

using namespace std::chrono_literals;

// A model that kOpenAiAB does not list although it lists the provider, so a lookup finds openai
// but not c.
const ModelOverride kOpenAiC{"openai", "c"};

// Builds one scripted answer to the catalogue request; the peer gives it back with the status and
// JSON body named here.
nlohmann::json catalogue_route(nlohmann::json body, int status = 200) {
  return {{"method", "GET"}, {"path", "/config/providers"}, {"status", status}, {"json", std::move(body)}};
}

// Models are keyed by id, and their values are written as explicit empty objects because a bare {}
// would become null. The second provider has no models and must add nothing to the parsed
// catalogue.
const nlohmann::json kOpenAiAB = {
    {"providers",
     {{{"id", "openai"}, {"models", {{"a", nlohmann::json::object()}, {"b", nlohmann::json::object()}}}},
      {{"id", "empty"}, {"models", nlohmann::json::object()}}}}};

class ModelCatalogueTest : public ::testing::Test {
 protected:
  // Runs the peer in the fixture's own directory; a test that needs a second peer gives it a
  // directory of its own.
  testing::PeerProcess peer_with(const nlohmann::json& route) {
    return testing::scripted_agent_peer(dir, nlohmann::json::array({route}));
  }
  // The same service as an ordinary one except for these two settings, which make
  // resolve_model_override demand a listed model instead of falling back.
  OpencodeAgentService job_service(const testing::PeerProcess& peer) {
    OpencodeAgentService service = testing::agent_service_at(peer.url(""));
    service.job_profile = sidecars::ResolvedJobProfile{};
    service.job_model_required = true;
    return service;
  }
  // Asks the peer for the requests it recorded. This question is not in the list itself, which is
  // why a test can expect a count of exactly 0 or 1.
  std::size_t request_count(const testing::PeerProcess& peer) {
    return testing::fetch_json(peer.url("/__peer/requests")).value().size();
  }
  // Parses the event log, one JSON object per line. A log that was never written has no file and
  // gives an empty list, which the tests use to show that no fallback was recorded.
  std::vector<nlohmann::json> stage_lines() {
    std::vector<nlohmann::json> lines;
    if (!std::filesystem::exists(dir / "events.log")) return lines;
    // Skips the three-byte UTF-8 byte order mark at the start, which the JSON parser would
    // otherwise meet in the first line's text. An existing log must hold at least these three
    // bytes, since substr throws beyond the end.
    std::string text = testing::read_file(dir / "events.log").substr(3);
    // Only text ended by a newline is parsed; a last line without one is left out.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(nlohmann::json::parse(text.substr(start, end - start)));
    }
    return lines;
  }

  // Declared before the log, whose path is built from it; members are initialised in this order
  // and destroyed in reverse.
  testing::TempDir dir;
  AgentEventLog log{dir / "events.log", true};
};

TEST_F(ModelCatalogueTest, CatalogueListsEveryProvidersModels) {
  testing::PeerProcess peer = peer_with(catalogue_route(kOpenAiAB));
  auto catalogue = testing::run(fetch_model_catalogue(testing::agent_service_at(peer.url("")), "/work"));
  ASSERT_TRUE(catalogue);
  EXPECT_EQ(*catalogue, (ModelCatalogue{{"openai", "a"}, {"openai", "b"}}));
  const core::Json requests = testing::fetch_json(peer.url("/__peer/requests")).value();
  EXPECT_EQ(requests[0]["query"], "directory=/work");
}

// A 503 may pass and is marked retryable, a 404 keeps its status code, and a 200 with the wrong
// shape is invalid. Job lookups rely on this split to decide whether to ask again.
TEST_F(ModelCatalogueTest, CatalogueFailures) {
  struct Case {
    std::string name;
    nlohmann::json route;
    CatalogueFailure failure;
  };
  const std::vector<Case> cases = {
      {"server error", catalogue_route({}, 503), {CatalogueFailure::Kind::Retryable}},
      {"not found", catalogue_route({}, 404), {CatalogueFailure::Kind::Status, 404}},
      {"providers as an object",
       catalogue_route({{"providers", nlohmann::json::object()}}),
       {CatalogueFailure::Kind::Invalid}},
      {"provider without id",
       catalogue_route({{"providers", {{{"models", nlohmann::json::object()}}}}}),
       {CatalogueFailure::Kind::Invalid}},
  };
  for (const Case& c : cases) {
    testing::TempDir case_dir;
    testing::PeerProcess peer = testing::scripted_agent_peer(case_dir, nlohmann::json::array({c.route}));
    auto catalogue = testing::run(fetch_model_catalogue(testing::agent_service_at(peer.url("")), "/work"));
    EXPECT_EQ(catalogue, std::unexpected(c.failure)) << c.name;
  }
}

// Without an override there is nothing to look up: an ordinary service gets an empty result, while
// a job gets an error because it needs a model. Both are settled before a request, hence the count
// of 0.
TEST_F(ModelCatalogueTest, NoOverrideAsksNothing) {
  testing::PeerProcess peer = peer_with(catalogue_route(kOpenAiAB));
  OpencodeAgentService ordinary = testing::agent_service_at(peer.url(""));
  EXPECT_EQ(testing::run(resolve_model_override(ordinary, std::nullopt, "/work", log)), std::nullopt);
  auto job = testing::run(resolve_model_override(job_service(peer), std::nullopt, "/work", log));
  EXPECT_EQ(job.error().message(), "Invalid configuration: The configured Quorvil job model is invalid or missing");
  EXPECT_EQ(request_count(peer), 0u);
}

// The catalogue is readable here, so a missing model is known to be missing. Both misses return an
// empty override, but the log tells a known provider without the model from an unknown provider.
// The listed model comes back unchanged and adds no stage line, so three calls leave two lines.
TEST_F(ModelCatalogueTest, OrdinaryOverrideFallsBackToTheDefault) {
  testing::PeerProcess peer = peer_with(catalogue_route(kOpenAiAB));
  OpencodeAgentService service = testing::agent_service_at(peer.url(""));
  testing::LogCapture logs;
  EXPECT_EQ(testing::run(resolve_model_override(service, kOpenAiC, "/work", log)), std::nullopt);
  EXPECT_TRUE(logs.contains(
      "[opencode] requested model override openai/c is unavailable in sidecar; falling back to provider default"));
  EXPECT_EQ(testing::run(resolve_model_override(service, ModelOverride{"other", "a"}, "/work", log)), std::nullopt);
  EXPECT_TRUE(
      logs.contains("[opencode] requested provider other is unavailable in sidecar; falling back to server default"));
  EXPECT_EQ(testing::run(resolve_model_override(service, ModelOverride{"openai", "b"}, "/work", log)),
            ModelOverride({"openai", "b"}));
  const auto lines = stage_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            nlohmann::json::parse(R"({"stage":"model-fallback","message":"requested model override unavailable",
      "detail":{"directory":"/work","requestedModelID":"c","requestedProviderID":"openai"}})"));
}

// Failing to read the catalogue does not show that the model is missing, so the override is kept
// and no fallback is recorded. The first service has no scripted peer behind it; the second gets
// an object where a list of providers belongs.
TEST_F(ModelCatalogueTest, OrdinaryOverrideIsKeptWithoutACatalogue) {
  OpencodeAgentService silent = testing::agent_service_at("http://127.0.0.1:9");
  EXPECT_EQ(testing::run(resolve_model_override(silent, kOpenAiC, "/work", log)), kOpenAiC);
  testing::PeerProcess peer = peer_with(catalogue_route({{"providers", nlohmann::json::object()}}));
  EXPECT_EQ(testing::run(resolve_model_override(testing::agent_service_at(peer.url("")), kOpenAiC, "/work", log)),
            kOpenAiC);
  EXPECT_TRUE(stage_lines().empty());
}

TEST_F(ModelCatalogueTest, JobModelMustBeListed) {
  struct Case {
    std::string name;
    nlohmann::json route;
    AgentResult<std::optional<ModelOverride>> expected;
  };
  // Builds the error a job expects, so that the table compares the kind as well as the text.
  auto refused = [](std::string text) {
    return std::unexpected(AgentError{AgentError::Kind::InvalidConfig, std::move(text)});
  };
  const std::vector<Case> cases = {
      {"listed", catalogue_route(kOpenAiAB), std::optional<ModelOverride>(ModelOverride{"openai", "b"})},
      {"not found", catalogue_route({}, 404), refused("Sidecar rejected the model catalogue lookup (HTTP 404)")},
      {"invalid", catalogue_route({{"providers", nlohmann::json::object()}}),
       refused("Sidecar returned an invalid model catalogue")},
  };
  for (const Case& c : cases) {
    testing::TempDir case_dir;
    testing::PeerProcess peer = testing::scripted_agent_peer(case_dir, nlohmann::json::array({c.route}));
    const ModelOverride requested{"openai", "b"};
    EXPECT_EQ(testing::run(resolve_model_override(job_service(peer), requested, "/work", log)), c.expected) << c.name;
    // A 404 or a malformed catalogue is final for a job, unlike a 503, so even the refused cases
    // must not ask twice.
    EXPECT_EQ(request_count(peer), 1u) << c.name << ": answered by the first lookup";
  }
}

// The lookup repeats until its limit (shortened here); what it last saw decides the error.
TEST_F(ModelCatalogueTest, JobModelLookupEndsAtItsLimit) {
  testing::PeerProcess failing = peer_with(catalogue_route({}, 503));
  // The 503 is retryable, so the lookup goes on until the 3 s are over; the count below proves
  // that it asked more than once.
  auto unavailable = testing::run(resolve_model_override(job_service(failing), kOpenAiC, "/work", log, 3s));
  EXPECT_EQ(unavailable.error().message(),
            "Invalid configuration: Cannot verify the configured Quorvil job model because the sidecar model "
            "catalogue is unavailable");
  EXPECT_GE(request_count(failing), 2u);

  // The first peer still runs in the fixture's directory, so the second gets its own.
  testing::TempDir other;
  testing::PeerProcess unlisted =
      testing::scripted_agent_peer(other, nlohmann::json::array({catalogue_route(kOpenAiAB)}));
  // This catalogue is readable but lacks c, so the error names the model instead of calling the
  // catalogue unavailable.
  auto missing = testing::run(resolve_model_override(job_service(unlisted), kOpenAiC, "/work", log, 3s));
  EXPECT_EQ(missing.error().message(),
            "Invalid configuration: Configured Quorvil job model openai/c is unavailable in the sidecar. Configure an "
            "available model ID or register it in the sidecar provider configuration.");
  EXPECT_TRUE(stage_lines().empty()) << "a job never falls back";
}

}  // namespace
}  // namespace quorvil::agent
