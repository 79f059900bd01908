// Whether a running agent server's configuration carries the service's routing: the mismatch
// lines (never a key), and the paths at which two registration documents differ.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent/credential_tag.h"
#include "agent/job_registration.h"
#include "agent/routing_compare.h"
#include "support/agent_peer.h"
#include "support/log_capture.h"
#include "support/run_task.h"

namespace quorvil::agent {
namespace {

using nlohmann::json;

constexpr std::string_view kBase = "http://127.0.0.1:9/v1";
// Its 48 characters are the expected len in the key length case. The running key there has 51, so
// the line shows which length belongs to which side.
const std::string kCompareKey(48, 'k');

// A provider entry as /config shows it. A null key leaves options out altogether; a value of
// another type, such as the 3 used below, is written as it is.
json provider(json api, json key = json()) {
  json entry = {{"api", std::move(api)}};
  if (!key.is_null()) entry["options"] = {{"apiKey", std::move(key)}};
  return entry;
}

TEST(RoutingCompareTest, MismatchLines) {
  struct Case {
    std::string name;
    json running;
    bool matches;
    std::string line;  // empty: no line
  };
  const json good = provider(kBase, kCompareKey);
  json model_url = {{"provider", {{"openai", good}, {"openai-codex", good}}}};
  // Only the url nested under a model departs from the base; both providers keep the right api and
  // key. That is enough for a mismatch, though no line reports it.
  model_url["provider"]["openai-codex"]["models"] = {{"m", {{"api", {{"url", "http://elsewhere/v1"}}}}}};
  // The api has to be a string: the number 7 reads as None, while another string is shown quoted
  // and escaped. A key that is missing or not a string passes, so only a string that differs
  // counts against the server, and it is described by its length.
  const Case cases[] = {
      {"match", {{"provider", {{"openai", good}, {"openai-codex", good}}}}, true, ""},
      {"no provider", json::object(), false, "[dev-479] routing mismatch: /config has no `provider` section"},
      {"codex absent", {{"provider", {{"openai", good}}}}, false,
       "[dev-479] routing mismatch: provider `openai-codex` absent from /config"},
      {"api number", {{"provider", {{"openai", provider(7, kCompareKey)}, {"openai-codex", good}}}}, false,
       "[dev-479] routing mismatch: provider `openai` api=None expected=http://127.0.0.1:9/v1"},
      {"api other", {{"provider", {{"openai", provider("http://x\"y", kCompareKey)}, {"openai-codex", good}}}}, false,
       R"([dev-479] routing mismatch: provider `openai` api=Some("http://x\"y") expected=http://127.0.0.1:9/v1)"},
      {"key length", {{"provider", {{"openai", provider(kBase, std::string(51, 'r'))}, {"openai-codex", good}}}},
       false, "[dev-479] routing mismatch: provider `openai` apiKey differs (running len=51, expected len=48)"},
      {"key absent passes", {{"provider", {{"openai", provider(kBase)}, {"openai-codex", provider(kBase, 3)}}}}, true,
       ""},
      {"model url", model_url, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    EXPECT_EQ(running_routing_matches(c.running, kBase, kCompareKey), c.matches);
    const auto lines = log.matching("routing mismatch");
    if (c.line.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].text, c.line);
    }
    // Searching for 20 characters catches a shortened key as well as the full 51.
    for (const auto& line : log.lines()) EXPECT_EQ(line.text.find(std::string(20, 'r')), std::string::npos);
  }
}

TEST(RoutingCompareTest, ExpectedRoutingByCredentials) {
  OpencodeAgentService service;
  service.credentials = RelayCredentials{std::string(kBase), kCompareKey};
  // With no running configuration to look at, the answer is a plain false, not an error.
  EXPECT_EQ(routing_matches_expected(service, std::nullopt, RoutingCheck::OwnRoutingOnly), false);
  // A configuration without a provider section is taken as matching.
  EXPECT_EQ(routing_matches_expected(service, json::object(), RoutingCheck::CompareRunning), true);
  // An empty provider section is not the same as a missing one: here openai and openai-codex count
  // as absent.
  EXPECT_EQ(routing_matches_expected(service, json{{"provider", json::object()}}, RoutingCheck::CompareRunning), false);
  // A server that only model jobs have configured is not yet routed for plain use, which a
  // plain turn does in place; a provider of another kind beside them still has to be routed.
  const json job_only = {{"provider", {{"quorvil-0a1b-meeting_summary", provider("http://relay/v1", "t")}}}};
  EXPECT_EQ(routing_matches_expected(service, job_only, RoutingCheck::CompareRunning), true);
  json beside = job_only;
  // The right address and key under another name are not enough. The comparison wants openai and
  // openai-codex, which are added next; the job's entry and this one may stay beside them.
  beside["provider"]["fake"] = provider(kBase, kCompareKey);
  EXPECT_EQ(routing_matches_expected(service, beside, RoutingCheck::CompareRunning), false);
  beside["provider"]["openai"] = provider(kBase, kCompareKey);
  beside["provider"]["openai-codex"] = provider(kBase, kCompareKey);
  EXPECT_EQ(routing_matches_expected(service, beside, RoutingCheck::CompareRunning), true);
  // Without credentials there is no routing to hold the server to, so the empty section that
  // failed above now passes.
  service.credentials = CredentialsUnavailable{};
  EXPECT_EQ(routing_matches_expected(service, json{{"provider", json::object()}}, RoutingCheck::CompareRunning), true);
  EXPECT_EQ(routing_matches_expected(service, std::nullopt, RoutingCheck::OwnRoutingOnly), false);
  // Invalid credentials come back as an error even though no running configuration is given to
  // compare.
  service.credentials = InvalidCredentials{"bad key file"};
  auto invalid = routing_matches_expected(service, std::nullopt, RoutingCheck::OwnRoutingOnly);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message(), "Invalid configuration: bad key file");
}

TEST(RoutingCompareTest, MismatchPaths) {
  struct Case {
    std::string name;
    json running;
    json expected;
    std::string path;
    std::vector<std::string> paths;
  };
  const json model = {{"limit", {{"context", 1000}, {"output", 100}}}};
  const json entry = {{"npm", "@ai-sdk/openai"}, {"options", {{"baseURL", "b"}}}, {"models", {{"gpt-x", model}}}};
  json context = entry;
  // One changed leaf gives one path, with <model> in place of gpt-x.
  context["models"]["gpt-x"]["limit"]["context"] = 2000;
  json no_options = entry;
  // A missing member is reported at its own level, as provider.options, and not once more for the
  // baseURL inside it.
  no_options.erase("options");
  const json agent = {{"mode", "primary"}, {"prompt", "p"}};
  json warm = agent;
  // A member that the expected side lacks is reported under a general label that leaves out its
  // name, temperature.
  warm["temperature"] = 0.2;
  const Case cases[] = {
      {"equal", entry, entry, "provider", {}},
      {"limit", context, entry, "provider", {"provider.models.<model>.limit.context"}},
      {"options missing", no_options, entry, "provider", {"provider.options"}},
      {"extra member", warm, agent, "analysis_agent", {"analysis_agent.<unexpected fields>"}},
      {"missing entry", json(), agent, "analysis_agent", {"analysis_agent"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled by the call through a reference and declared inside the loop, so that paths of one
    // case cannot reach the next.
    std::vector<std::string> paths;
    registration_mismatch_paths(c.running, c.expected, c.path, paths);
    EXPECT_EQ(paths, c.paths);
  }
}

// A model job's service, with the registration it expects.
OpencodeAgentService registering_service() {
  OpencodeAgentService service = testing::agent_service_at("http://127.0.0.1:9");
  // The same port as in the base URL; the rejection line must show it as port=9.
  service.port = 9;
  service.credentials = RelayCredentials{"https://server.example/v1", "relay-token"};
  service.job_profile = testing::summary_job_profile("https://server.example", 'c');
  service.job_model_required = true;
  return service;
}

TEST(RoutingCompareTest, AStartupRegistrationThatDiffersIsExplainedWithoutItsKeys) {
  const OpencodeAgentService service = registering_service();
  auto built = build_job_registration(service);
  // The build gives a result that holds an optional, so failure and absence are both ruled out
  // before the double dereference.
  ASSERT_TRUE(built && *built);
  const json expected = **built;
  // Derived from the same profile as the registration, because it is the key under which the
  // provider entry is looked up below.
  const std::string id = job_provider_id(*service.job_profile);

  testing::LogCapture log;
  // The same document on both sides must pass, and without a rejection in the log.
  EXPECT_TRUE(testing::run(verify_startup_job_registration(service, expected, expected, id)));
  // The routing comparison of a model job's service is the registration's.
  EXPECT_EQ(routing_matches_expected(service, expected, RoutingCheck::CompareRunning), true);
  EXPECT_TRUE(log.matching("rejected").empty());

  // A copy gets three edits: another key, another context limit and a member that was not
  // expected. Each has to appear in mismatch_fields.
  json running = expected;
  const std::string old_key(51, 'r');
  running["provider"][id]["options"]["apiKey"] = old_key;
  running["provider"][id]["models"]["gpt-6-sol"]["limit"]["context"] = 1000;
  running["agent"][std::string(kJobAnalysisAgent)]["temperature"] = 0.2;
  EXPECT_EQ(routing_matches_expected(service, running, RoutingCheck::CompareRunning), false);
  EXPECT_FALSE(testing::run(verify_startup_job_registration(service, running, expected, id)));
  const auto lines = log.matching("OpenCode startup rejected an existing job registration");
  // Exactly one line, although routing_matches_expected has already refused the same document:
  // that comparison does not write this line.
  ASSERT_EQ(lines.size(), 1u);
  const std::string& line = lines[0].text;
  const std::string expected_key = expected["provider"][id]["options"]["apiKey"];
  // The mismatch fields do not follow the order of the edits: the limit under models comes before
  // the key under options, and the agent's extra member is last. Both keys appear as tags,
  // computed here with the same credential_tag.
  const std::vector<std::string> fields = {
       "job=meeting_summary", "provider_id=" + id, "port=9", "managed_pid=none", "listener_owned=true",
        R"(mismatch_fields=["provider.models.<model>.limit.context","provider.options.apiKey","analysis_agent.<unexpected fields>"])",
        "registered_credential_tag=" + credential_tag(old_key), "expected_credential_tag=" + credential_tag(expected_key)};
  for (const std::string& field : fields) {
    EXPECT_NE(line.find(field), std::string::npos) << field << " in " << line;
  }
  // The tags let a reader tell the two keys apart, so the line has no need of either key and must
  // contain neither.
  EXPECT_EQ(line.find(old_key), std::string::npos);
  EXPECT_EQ(line.find(expected_key), std::string::npos);
}

}  // namespace
}  // namespace quorvil::agent
