// The debug server served in the test process over a meeting store with one account signed
// in: both pages byte for byte for meetings whose names hold markup, the JSON list, the paths
// it answers and refuses, and the callers it refuses (a rebound Host, an Origin, another user).
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include "artifacts/artifact_store.h"
#include "core/file_io.h"
#include "core/html_escape.h"
#include "local_servers/debug_http.h"
#include "local_servers/debug_pages.h"
#include "platform/peer_uid/fake/fixed_peer_uid.h"
#include "platform/peer_uid/peer_uid.h"
#include "storage/account_scope.h"
#include "support/free_port.h"
#include "support/golden_text.h"
#include "support/meeting_fixture.h"
#include "support/raw_connection.h"
#include "support/scoped_env.h"

namespace quorvil::local_servers {
namespace {

using namespace std::chrono_literals;

// Starts a server of its own for each test on a free port, with the meeting store below the test's
// folder. Requests go over a plain socket as literal text, so that a test can send a Host or
// Origin header that an ordinary client would not.
class DebugHttpTest : public sessions::MeetingStoreTest {
 protected:
  DebugHttpTest() {
    // Set before the server starts, so that no request can be answered from another sessions
    // folder.
    m_env.set("QUORVIL_SESSIONS_DIR", (dir() / "sessions").string());
    port = testing::free_loopback_port().value();
    // The server is given a way to look up the user behind a connection and the one user id it may
    // answer, here that of the test process.
    server = serve_debug_http(DebugHttpOptions{port, &platform::loopback_peer_uid, static_cast<std::uint32_t>(::getuid())})
                 .value();
  }
  // Stopped before the fixture's members and the store's folder go away, as requests are served
  // outside the test's own thread.
  void TearDown() override { ASSERT_TRUE(core::Runtime::global().block_on(server->stop(2s), 10s)); }

  // Opens a new connection for each request. If that fails, an empty reply is returned and the
  // caller's checks on status and body fail.
  testing::HttpReply send(std::uint16_t to, const std::string& request) {
    auto connection = testing::RawConnection::open(to);
    if (!connection) return {};
    connection->send(request);
    return testing::parse_http_reply(connection->read_response());
  }
  testing::HttpReply get(std::string_view target, std::string_view extra = "") {
    // The Host names the loopback address and this port, since other hosts are refused. Asking for
    // the connection to be closed marks the end of the reply for the reader.
    return send(port, fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n{}Connection: close\r\n\r\n", target, port, extra));
  }
  // An artifact version written with a fixed id and time, so that the pages are the same
  // on every run.
  void write_artifact(const std::string& id, const std::string& meeting, artifacts::ArtifactType type,
                      std::uint32_t version, artifacts::ArtifactStatus status) {
    artifacts::Artifact artifact;
    artifact.id = id;
    artifact.workspace_id = meeting;
    artifact.type = type;
    artifact.version = version;
    artifact.created_by = artifacts::ArtifactCreator::Agent;
    artifact.created_at = "1767225600000";
    artifact.status = status;
    // The input id and the payload below hold markup as well, so the page has to escape more than
    // the meeting's name.
    artifact.inputs = {{"in<1>", 2, "source"}};
    artifact.payload = {{"z", 1}, {"a", "<b>"}};
    const auto path = artifacts::artifact_version_path(storage::account_artifacts_dir(), id, version);
    std::filesystem::create_directories(path.parent_path());
    write(path, core::to_pretty_json(artifacts::artifact_to_json(artifact)));
  }
  // The page with this run's account folder (its name is salted per installation) named as
  // "<account folder>".
  std::string stable(std::string text) const {
    const std::string folder = account_folder(kUser).string();
    // Searches from the beginning after each replacement. This ends because the placeholder does
    // not contain the folder's path.
    for (auto at = text.find(folder); at != std::string::npos; at = text.find(folder)) {
      text.replace(at, folder.size(), "<account folder>");
    }
    return text;
  }

  std::uint16_t port = 0;
  std::unique_ptr<core::net::HttpServer> server;

 private:
  testing::ScopedEnv m_env;
};

TEST_F(DebugHttpTest, ShowsTheMeetingsAndOneMeetingsArtifactsWithEveryStoredTextEscaped) {
  auto marked = make_meeting("m-1", storage::SessionState::Ready, true, "2026-03-02T10:00:00+00:00");
  // Holds all five characters that the pages have to escape.
  marked.name = "<b>&'\"";
  ASSERT_TRUE(storage::save_session_metadata(root(), marked));
  make_meeting("m-2", storage::SessionState::Completed, true, "2026-03-01T10:00:00+00:00");
  make_meeting("empty", storage::SessionState::Idle, false);
  write_artifact("a1", "m-1", artifacts::ArtifactType::MeetingSummary, 2, artifacts::ArtifactStatus::Valid);
  write_artifact("a<2>", "m-1", artifacts::ArtifactType::Transcript, 1, artifacts::ArtifactStatus::Legacy);
  write_artifact("a3", "m-2", artifacts::ArtifactType::TodoList, 1, artifacts::ArtifactStatus::Valid);

  const testing::HttpReply sessions = get("/debug/sessions");
  EXPECT_EQ(sessions.status, 200);
  EXPECT_EQ(sessions.content_type, "text/html; charset=utf-8");
  // This page shows the account folder, so the folder is replaced on both sides before the
  // comparison.
  EXPECT_EQ(stable(sessions.body), testing::golden_text("local_servers/debug_sessions.html", stable(sessions.body)));
  // Checked apart from the golden text, so that a stored page with the raw name in it could not
  // let this pass.
  EXPECT_EQ(sessions.body.find("<b>&"), std::string::npos);
  // The short addresses lead to the same page, and a query after the path is ignored.
  for (const char* same : {"/debug/", "/debug", "/debug/sessions?x=1"}) EXPECT_EQ(get(same).body, sessions.body) << same;

  const testing::HttpReply session = get("/debug/session/m-1");
  EXPECT_EQ(session.status, 200);
  EXPECT_EQ(session.body, testing::golden_text("local_servers/debug_session.html", session.body));
  EXPECT_EQ(get("/debug/session/m-1/").body, session.body);

  const testing::HttpReply list = get("/debug/session/m-1/artifacts");
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.content_type, "application/json; charset=utf-8");
  EXPECT_EQ(list.body, testing::golden_text("local_servers/debug_artifacts.json", list.body));
  // What stands between the meeting's id and the final "artifacts" makes no difference to the
  // answer.
  EXPECT_EQ(get("/debug/session/m-1/anything/artifacts").body, list.body);
  // An unknown meeting gets an empty list that repeats the id asked for, not an error.
  EXPECT_EQ(get("/debug/session/unknown/artifacts").body, "{\n  \"artifacts\": [],\n  \"count\": 0,\n  \"sessionId\": \"unknown\"\n}");
}

TEST_F(DebugHttpTest, AnswersOnlyItsPathsToGetRequestsOfThisUsersPrograms) {
  // Nothing is stored yet: an empty list, and still no artifacts folder.
  EXPECT_EQ(get("/debug/session/m-1").status, 200);
  // Looking at a page must not create folders in the store.
  EXPECT_FALSE(std::filesystem::exists(storage::account_artifacts_dir()));
  const std::string not_found = "Not found. Use /debug/sessions or /debug/session/<session_id>";
  // A meeting path without an id and a sessions path with something after it are both unknown, as
  // is the root.
  for (const char* path : {"/debug/session/", "/debug/session", "/debug/sessions/x", "/other", "/"}) {
    const testing::HttpReply reply = get(path);
    EXPECT_EQ(reply.status, 404) << path;
    EXPECT_EQ(reply.body, not_found) << path;
    EXPECT_EQ(reply.content_type, "text/plain; charset=utf-8") << path;
  }
  const std::string host = fmt::format("Host: 127.0.0.1:{}\r\n", port);
  // The Host is valid here, so the request gets as far as the check of the method.
  const testing::HttpReply post = send(port, "POST /debug/sessions HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.body, "Only GET is supported");

  // The requests differ in what refuses them: a foreign host name, an Origin beside a local host,
  // and no Host at all. The last is a POST and still gets 403 instead of 405, which shows that the
  // caller is checked before the method.
  const struct {
    std::string request;
  } refused[] = {
      {fmt::format("GET /debug/sessions HTTP/1.1\r\nHost: rebound.example:{}\r\n\r\n", port)},
      {fmt::format("GET /debug/sessions HTTP/1.1\r\nHost: localhost:{}\r\nOrigin: http://rebound.example\r\n\r\n", port)},
      {"GET /debug/sessions HTTP/1.0\r\n\r\n"},
      {"POST /debug/sessions HTTP/1.1\r\nHost: [::1]:" + std::to_string(port) + "\r\nContent-Length: 0\r\n\r\n"},
  };
  for (const auto& r : refused) {
    const testing::HttpReply reply = send(port, r.request);
    EXPECT_EQ(reply.status, 403) << r.request;
    EXPECT_EQ(reply.body, "forbidden") << r.request;
  }
  const auto other_port = testing::free_loopback_port().value();
  // This second server is told that each connection comes from the next user id, while it may
  // answer only the present one. A refusal by user can thus be tested without a second account.
  auto other = serve_debug_http(DebugHttpOptions{other_port, platform::fixed_peer_uid(::getuid() + 1),
                                                 static_cast<std::uint32_t>(::getuid())})
                   .value();
  {
    // Another user's connection is closed as soon as it is accepted, without an answer.
    auto connection = testing::RawConnection::open(other_port).value();
    connection.send(fmt::format("GET /debug/sessions HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", other_port));
    // Nothing may come back, not even the "forbidden" of the cases above. The long limit leaves
    // room for a slow machine and is not reached when the connection closes.
    EXPECT_EQ(connection.read_response(60s), "");
    EXPECT_TRUE(connection.closed_by_peer(60s));
  }
  // TearDown stops only the fixture's server, so this one is stopped here.
  ASSERT_TRUE(core::Runtime::global().block_on(other->stop(2s), 10s));
}

TEST(DebugPagesTest, EscapesEachMarkupCharacterOnce) {
  // The "&amp;" in the input is plain text and becomes "&amp;amp;", while the ampersands that the
  // other replacements bring in are not escaped again.
  EXPECT_EQ(core::escape_html("a&b<c>d\"e'f&amp;"), "a&amp;b&lt;c&gt;d&quot;e&#39;f&amp;amp;");
  EXPECT_EQ(core::escape_html("plain"), "plain");
}

}  // namespace
}  // namespace quorvil::local_servers
