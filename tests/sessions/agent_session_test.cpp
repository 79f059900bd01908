// The meeting's own agent session against the agent server the program starts: created in the
// meeting folder and written to session.json, then found in the cache; two callers at once for
// a new meeting get one session; a failed creation leaves nothing cached.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "sessions/agent_session.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "support/agent_sidecar.h"
#include "support/net_helpers.h"
#include "support/peer_process.h"
#include "support/run_task.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;
constexpr std::chrono::seconds kResolveLimit{90};

class MeetingAgentSessionTest : public testing::ProgramAgentTest {
 protected:
  // The model peer must be running before the service is built, because the service uses its port.
  // If an ASSERT here fails, gtest skips the test body but still calls TearDown, with the manager
  // possibly still empty.
  void SetUp() override {
    ProgramAgentTest::SetUp();
    auto started = testing::PeerProcess::start("model_peer.py");
    ASSERT_TRUE(started) << started.error().message;
    model.emplace(std::move(*started));
    service = relay_service(model->port());
    manager.emplace(storage::resolve_sessions_root());
  }
  // The manager goes before the base fixture is torn down. The model peer is a member, so it lives
  // on until the fixture object is destroyed after TearDown.
  void TearDown() override {
    manager.reset();
    ProgramAgentTest::TearDown();
  }

  // Saves a record with no agent session id, so the next resolve has to create one. Both times
  // hold the same fixed stamp, which lets a test see updated_at move.
  static void make_meeting(const std::string& id) {
    storage::SessionMetadata record;
    record.id = id;
    record.name = "Planning";
    record.state = storage::SessionState::Ready;
    record.created_at = record.updated_at = "2026-03-01T10:00:00+00:00";
    fs::create_directories(folder(id));
    ASSERT_TRUE(storage::save_session_metadata(storage::resolve_sessions_root(), record));
  }
  static storage::SessionMetadata stored(const std::string& id) {
    return storage::load_session_metadata(storage::resolve_sessions_root(), id).value();
  }
  // Throws instead of asserting: a gtest ASSERT cannot be used in a function that returns a value,
  // and an exception from a std::async thread reaches the test through get().
  std::string resolve(const std::string& id) {
    auto resolved = testing::run(resolve_opencode_session(*manager, id, *service), kResolveLimit);
    if (!resolved) throw std::runtime_error(resolved.error().message());
    return *resolved;
  }
  // The server's sessions bound to `directory`.
  std::size_t sessions_in(const fs::path& directory) {
    core::net::HttpRequest list;
    list.url = "/session";
    const auto answer = core::Json::parse(send(std::move(list)).body, nullptr, false);
    std::size_t count = 0;
    // Directories are compared as exact strings, so a session bound to a subfolder is not counted,
    // and one that gives no directory is compared as empty.
    for (const auto& session : answer) count += session.value("directory", "") == directory.string() ? 1 : 0;
    return count;
  }
  static fs::path folder(const std::string& id) {
    return storage::session_dir_path(storage::resolve_sessions_root(), id);
  }

  std::optional<testing::PeerProcess> model;
  std::optional<SessionManager> manager;
};

TEST_F(MeetingAgentSessionTest, ANewMeetingGetsOneSessionInItsFolderRememberedOnDisk) {
  make_meeting("a");
  const std::string created = resolve("a");
  const auto record = stored("a");
  EXPECT_EQ(record.opencode_session_id, created);
  EXPECT_NE(record.updated_at, "2026-03-01T10:00:00+00:00");
  EXPECT_EQ(sessions_in(folder("a")), 1u);
  EXPECT_EQ(resolve("a"), created);

  // Two callers at once for another new meeting end up with the same one session.
  make_meeting("b");
  // The async policy gives each call its own thread. Under the default policy both could be
  // deferred and run one after the other inside get(), and nothing would race.
  auto first = std::async(std::launch::async, [&] { return resolve("b"); });
  auto second = std::async(std::launch::async, [&] { return resolve("b"); });
  const std::string one = first.get();
  EXPECT_EQ(second.get(), one);
  EXPECT_EQ(sessions_in(folder("b")), 1u);
  EXPECT_EQ(stored("b").opencode_session_id, one);
}

TEST_F(MeetingAgentSessionTest, AFailedCreationCachesAndWritesNothing) {
  make_meeting("c");
  // A copy, so the launch error stays out of the fixture's own service.
  agent::OpencodeAgentService broken = *service;
  broken.launch_error = "the agent server's program is missing";
  auto resolved = testing::run(resolve_opencode_session(*manager, "c", broken), kResolveLimit);
  ASSERT_FALSE(resolved);
  EXPECT_NE(resolved.error().message().find("the agent server's program is missing"), std::string::npos)
      << resolved.error().message();
  // A session id is kept in two places, the cache and the saved record, so both are checked.
  EXPECT_FALSE(testing::run(manager->agent_session_cache()).contains("c"));
  EXPECT_FALSE(stored("c").opencode_session_id.has_value());
}

}  // namespace
}  // namespace quorvil::sessions
