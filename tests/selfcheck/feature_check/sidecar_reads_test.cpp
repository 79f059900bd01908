/*
 * Tests the reads from the agent server against a scripted peer that listens locally and answers
 * from a list of routes. The first test sorts answers into usable JSON, a failed status and an
 * unusable body; the second shows that a bad session id is stopped before a request goes out.
 */
#include "selfcheck/feature_check/sidecar_reads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "support/agent_peer.h"
#include "support/net_helpers.h"
#include "support/run_task.h"

namespace quorvil::selfcheck::feature {
namespace {

TEST(FeatureSidecarReadsTest, OnlyAContentfulSuccessfulAnswerOfJsonIsRead) {
  testing::TempDir dir;
  // The position ties each answer to its path and to its entry in `expected`, so the two arrays
  // must keep the same order. A 204 is a success in HTTP but fails here, as it carries no content,
  // while 299 passes. Text after a complete value, as in "{} x", spoils the body.
  const std::pair<int, const char*> answers[] = {{204, ""}, {404, "{}"}, {299, "[1]"}, {200, ""}, {200, "{} x"}};
  nlohmann::json routes = nlohmann::json::array();
  for (std::size_t i = 0; i < std::size(answers); ++i) {
    routes.push_back({{"method", "GET"}, {"path", "/answer/" + std::to_string(i)}, {"status", answers[i].first},
                      {"body", answers[i].second}});
  }
  auto peer = testing::scripted_agent_peer(dir, routes);
  const auto service = testing::agent_service_at(peer.url(""));
  auto client = core::net::HttpClient::build().value();
  const char* expected[] = {"sidecar_http_failed", "sidecar_http_failed", "[1]", "sidecar_body_invalid",
                            "sidecar_body_invalid"};
  for (std::size_t i = 0; i < std::size(answers); ++i) {
    auto read = testing::run(get_sidecar_json(client, service, "/answer/" + std::to_string(i), "", "unsent"));
    EXPECT_EQ(read ? read->dump() : read.error().message, expected[i]) << answers[i].first;
  }
}

TEST(FeatureSidecarReadsTest, AnInvalidSessionIdSendsNothing) {
  testing::TempDir dir;
  auto peer = testing::scripted_agent_peer(dir, nlohmann::json::array());
  auto client = core::net::HttpClient::build().value();
  for (const std::string& id : {std::string(201, 'a'), std::string("a.b"), std::string("a/b"), std::string()}) {
    auto read = testing::run(fetch_session_messages(client, testing::agent_service_at(peer.url("")), id, "/"));
    EXPECT_EQ(read.error().message, "sdk_session_invalid") << id;
  }
  // The error alone would not prove that nothing was sent, so the peer's own record is consulted.
  // Only paths under /session/ are looked for, which leaves room for other requests in it.
  const core::Json requests = testing::fetch_json(peer.url("/__peer/requests")).value();
  EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), [](const core::Json& request) {
    return request["path"].get<std::string>().starts_with("/session/");
  }));
}

}  // namespace
}  // namespace quorvil::selfcheck::feature
