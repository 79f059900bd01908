// Session creation and abort against a scripted stand-in for the agent server: the answers
// the real server does not give (errors, odd bodies, silence).
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/agent_sessions.h"
#include "support/agent_peer.h"
#include "support/net_helpers.h"
#include "support/peer_process.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::agent {
namespace {

using testing::PeerProcess;

// One scripted answer and the outcome it must produce. Because expected holds either the id or the
// complete error, a single comparison covers the value, the error kind and the exact detail text.
struct CreateCase {
  const char* name;
  int status;
  const char* body;
  AgentResult<std::string> expected;
};

// This variant is the strict one: an id nested under "data", which create_session accepts, is
// reported as missing here, and so is a numeric id.
TEST(AgentSessions, CreateInDirReadsOnlyTheTopLevelId) {
  const std::vector<CreateCase> cases{
      {"id", 200, R"({"id":"ses_1","title":"velterand"})", "ses_1"},
      {"server_error", 500, "boom",
       std::unexpected(AgentError{AgentError::Kind::SessionCreationFailed, "status 500 Internal Server Error: boom"})},
      {"id_under_data", 200, R"({"data":{"sessionId":"s2"}})",
       std::unexpected(AgentError{AgentError::Kind::SessionCreationFailed, "missing id in response"})},
      {"numeric_id", 200, R"({"id":7})",
       std::unexpected(AgentError{AgentError::Kind::SessionCreationFailed, "missing id in response"})},
  };
  // Each case gets its own peer, since all of them script a different answer for the same method
  // and path.
  for (const CreateCase& c : cases) {
    testing::TempDir dir;
    PeerProcess peer = testing::scripted_agent_peer(dir, {{{"method", "POST"}, {"path", "/session"}, {"status", c.status},
                                           {"body", c.body}}});
    auto created = testing::run(create_session_in_dir(testing::agent_service_at(peer.url("")), dir.path().string()));
    EXPECT_EQ(created, c.expected) << c.name;
  }
  // Kept out of the table because the text after the prefix comes from the JSON parser, so only
  // the prefix is compared.
  testing::TempDir dir;
  PeerProcess peer = testing::scripted_agent_peer(dir, {{{"method", "POST"}, {"path", "/session"}, {"body", "plain text"}}});
  auto created = testing::run(create_session_in_dir(testing::agent_service_at(peer.url("")), dir.path().string()));
  ASSERT_FALSE(created);
  EXPECT_TRUE(created.error().detail.starts_with("JSON parse: ")) << created.error().detail;
}

// The lenient variant. "session_id" wins over "id", so the first case yields "s0" and not "other",
// and a body that is not JSON is itself the id once trimmed. A numeric id is still refused instead
// of becoming "7". The error texts differ from the strict variant too: "HTTP 500" here, "status
// 500" there.
TEST(AgentSessions, CreateReadsTheIdInAnyOfItsSpellings) {
  // create_session is given no directory, so the folder variables are fixed here to keep the
  // settings of the machine running the test out of the result.
  testing::ScopedEnv env("QUORVIL_SESSIONS_DIR", std::nullopt);
  testing::TempDir data;
  env.set("QUORVIL_DATA_DIR", data.path().string());
  const std::vector<CreateCase> cases{
      {"session_id", 200, R"({"session_id":"s0","id":"other"})", "s0"},
      {"id_under_data", 200, R"({"data":{"sessionId":"s2"}})", "s2"},
      {"plain_text", 200, "  ses_plain \n", "ses_plain"},
      {"server_error", 500, "boom",
       std::unexpected(AgentError{AgentError::Kind::SessionCreationFailed, "HTTP 500 Internal Server Error: boom"})},
      {"empty", 200, "", std::unexpected(AgentError{AgentError::Kind::SessionCreationFailed, "missing session_id"})},
      {"numeric_id", 201, R"({"id":7})",
       std::unexpected(AgentError{AgentError::Kind::SessionCreationFailed, "missing session_id"})},
  };
  for (const CreateCase& c : cases) {
    testing::TempDir dir;
    PeerProcess peer = testing::scripted_agent_peer(dir, {{{"method", "POST"}, {"path", "/session"}, {"status", c.status},
                                           {"body", c.body}}});
    EXPECT_EQ(testing::run(create_session(testing::agent_service_at(peer.url("")))), c.expected) << c.name;
  }
}

// Running out of attempts gives the same error kind as a bad answer, so a caller cannot tell the
// two apart by kind. The wording depends on the transport, hence only its presence is checked. The
// 60 second limit bounds all attempts together.
TEST(AgentSessions, CreateInDirRetriesOnlyUnansweredRequests) {
  // Nothing listens at the address: three attempts, then the last transport error.
  auto created = testing::run(create_session_in_dir(testing::agent_service_at("http://127.0.0.1:1"), "/tmp"),
                              std::chrono::seconds(60));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().kind, AgentError::Kind::SessionCreationFailed);
  EXPECT_FALSE(created.error().detail.empty());
}

// With status 200 only a body of "false" means not aborted; an empty body or "{}" counts as
// success. A 404 is an ordinary false, while a 500 is an error.
TEST(AgentSessions, AbortAnswersByStatusAndBody) {
  testing::TempDir dir;
  // The session id doubles as the case name and is part of the path, so one peer can hold all six
  // answers side by side.
  auto route = [](const char* id, int status, const char* body) {
    return nlohmann::json{{"method", "POST"}, {"path", fmt::format("/session/{}/abort", id)}, {"status", status},
                          {"body", body}};
  };
  PeerProcess peer = testing::scripted_agent_peer(dir, {route("f", 200, "false"), route("t", 200, "  true  "), route("e", 200, ""),
                                         route("o", 200, "{}"), route("gone", 404, "no"), route("bad", 500, "oops")});
  OpencodeAgentService service = testing::agent_service_at(peer.url(""));
  auto abort = [&](const char* id) { return testing::run(abort_session(service, id, "/tmp", true)); };
  EXPECT_EQ(abort("f"), false);
  EXPECT_EQ(abort("t"), true);
  EXPECT_EQ(abort("e"), true);
  EXPECT_EQ(abort("o"), true);
  EXPECT_EQ(abort("gone"), false);
  EXPECT_EQ(abort("bad"), (AgentResult<bool>(std::unexpected(AgentError{
                              AgentError::Kind::HttpError, "abort session bad failed with HTTP 500 Internal Server Error: oops"}))));
  // Without an answer the message reads "failed: " plus the cause, whereas an answered failure
  // reads "failed with HTTP" plus status and body.
  auto unanswered = testing::run(abort_session(testing::agent_service_at("http://127.0.0.1:1"), "x", "/tmp", true));
  ASSERT_FALSE(unanswered);
  EXPECT_TRUE(unanswered.error().detail.starts_with("abort session x failed: ")) << unanswered.error().detail;
}

// The refusal keeps the kind InvalidConfig and the stored message word for word; it is not wrapped
// as a failed session creation.
TEST(AgentSessions, RoutingRefusalComesBeforeAnyRequest) {
  testing::TempDir dir;
  // The peer scripts no route at all and serves only to record, so the empty request list at the
  // end proves nothing was sent.
  PeerProcess peer = testing::scripted_agent_peer(dir, nlohmann::json::array());
  OpencodeAgentService service = testing::agent_service_at(peer.url(""));
  service.credentials = InvalidCredentials{"Opencode Velterand mode requires [opencode].user_token"};
  const AgentError refused{AgentError::Kind::InvalidConfig, "Opencode Velterand mode requires [opencode].user_token"};
  EXPECT_EQ(testing::run(create_session_in_dir(service, dir.path().string())), std::unexpected(refused));
  EXPECT_EQ(testing::fetch_json(peer.url("/__peer/requests")).value(), core::Json::array());
}

}  // namespace
}  // namespace quorvil::agent
