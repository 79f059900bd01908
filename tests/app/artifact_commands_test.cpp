// The front end's artifact commands through the command bridge, over the signed-in account's
// artifacts folder: reading, listing (an unreadable latest version included) and writing the
// next version with its event; ids that leave the folder are refused.
#include "app/artifact_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/json_write.h"
#include "storage/account_scope.h"
#include "support/command_harness.h"
#include "support/store_fixture.h"

namespace quorvil::app {
namespace {

using core::Json;

// Fixture that drives the commands through the harness while `make` and the tests write earlier
// versions straight into the artifacts folder. The commands therefore meet files they did not
// create, and the recorded events can be compared with what the commands answered.
class ArtifactCommandsTest : public sessions::StoreTest {
 protected:
  ArtifactCommandsTest() {
    // Set before anything asks for `account_artifacts_dir()`, so that the tests and the commands
    // work in the same account's folder.
    storage::set_active_account_scope(5);
    m_harness.shell().set_event_observer([this](const shell::EmittedEvent& event) {
      // Other shell events are dropped, so a test can count the artifact events exactly.
      if (!event.event.starts_with("artifact:")) return;
      std::lock_guard lock(m_mutex);
      m_events.push_back({event.event, event.payload});
    });
  }

  // A failure of the bridge itself fails the test here. A command that refuses still comes back as
  // an answer with `ok` false, for the test to judge.
  testing::CommandAnswer call(const std::string& name, const Json& payload = Json::object()) {
    auto answer = m_harness.call(name, payload);
    EXPECT_TRUE(answer) << answer.error().message;
    return answer ? *answer : testing::CommandAnswer{};
  }

  // Writes version 1 without going through the bridge. Its single input is what a later version
  // must carry on.
  artifacts::Artifact make(const std::string& meeting) {
    artifacts::NewArtifact request{.workspace_id = meeting,
                                   .type = artifacts::ArtifactType::TodoList,
                                   .created_by = artifacts::ArtifactCreator::System,
                                   .inputs = {{"artifact-source", 1, "source"}},
                                   .payload = Json{{"todos", Json::array()}},
                                   .metadata = Json()};
    auto made = artifacts::create_artifact(storage::account_artifacts_dir(), request);
    EXPECT_TRUE(made);
    return *made;
  }

  static std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::mutex m_mutex;
  std::vector<std::pair<std::string, Json>> m_events;
  // Last, so that it goes first: its commands' last events still reach what is above.
  testing::CommandHarness m_harness;
};

TEST_F(ArtifactCommandsTest, ReadListAndSupersedeThroughTheBridge) {
  const auto root = storage::account_artifacts_dir();
  auto first = make("m1");
  auto v2 = artifacts::supersede_artifact(root, {first.id, Json{{"todos", Json::array({1})}},
                                                 artifacts::ArtifactCreator::Agent, std::nullopt, Json()});
  ASSERT_TRUE(v2);
  // Another artifact with v1, v2 and a corrupt v5.
  auto broken = make("m2");
  ASSERT_TRUE(artifacts::supersede_artifact(root, {broken.id, Json(1), artifacts::ArtifactCreator::User, std::nullopt,
                                                   Json()}));
  // The number 5 makes the truncated file the latest version, above the good 1 and 2. The
  // temporary stream closes at the end of the statement, so the text is on disk before the next
  // call.
  std::ofstream(artifacts::artifact_version_path(root, broken.id, 5)) << "{\"id\": ";

  // One version, as its file holds it.
  auto read = call("ipc_get_artifact", {{"id", first.id}, {"version", 1}});
  ASSERT_TRUE(read.ok) << read.error_text();
  EXPECT_EQ(read.value, Json::parse(file_text(artifacts::artifact_version_path(root, first.id, 1))));
  // Without a version the highest one is read, here 2.
  auto latest = call("ipc_get_artifact", {{"id", first.id}});
  EXPECT_EQ(latest.value["version"], 2);

  auto listed = call("ipc_list_artifacts");
  ASSERT_TRUE(listed.ok) << listed.error_text();
  ASSERT_EQ(listed.value["artifacts"].size(), 1u);
  EXPECT_EQ(listed.value["artifacts"][0], artifacts::artifact_to_json(*v2));
  // The meeting and type are still reported, though the cut-off version 5 contains neither.
  // Comparing the dumped text checks the order of the keys too.
  EXPECT_EQ(listed.value["unreadable"].dump(),
            R"([{"artifactId":")" + broken.id + R"(","workspaceId":"m2","type":"todoList"}])");

  // The readable version 2 is no fallback: an unreadable latest version stops the command.
  auto refused = call("ipc_supersede_artifact",
                      {{"request", {{"id", broken.id}, {"payload", 2}, {"createdBy", "user"}}}});
  EXPECT_FALSE(refused.ok);
  EXPECT_THAT(refused.error_text(), ::testing::StartsWith("Json("));

  // v3 after v1 and v2: the parent, the kept inputs and outputs, the event with the record.
  auto next = call("ipc_supersede_artifact",
                   {{"request", {{"id", first.id}, {"payload", {{"todos", Json::array({1, 2})}}}, {"createdBy", "agent"},
                                 {"metadata", {{"source", "ui"}}}}}});
  ASSERT_TRUE(next.ok) << next.error_text();
  EXPECT_EQ(next.value["version"], 3);
  EXPECT_EQ(next.value["parentId"], first.id);
  // The request names no inputs, so these came from version 1 by way of version 2.
  EXPECT_EQ(next.value["inputs"], Json::parse(R"([{"artifactId":"artifact-source","artifactVersion":1,"role":"source"}])"));
  EXPECT_EQ(next.value["metadata"], Json::parse(R"({"source":"ui"})"));
  EXPECT_EQ(next.value, Json::parse(file_text(artifacts::artifact_version_path(root, first.id, 3))));
  // Taken only after the last call, because the observer needs the same mutex to record an event.
  std::lock_guard lock(m_mutex);
  // The direct writes and the refused command left no event, only the successful one did.
  ASSERT_EQ(m_events.size(), 1u);
  EXPECT_EQ(m_events[0].first, "artifact:created");
  EXPECT_EQ(m_events[0].second.dump(), next.value.dump());
}

TEST_F(ArtifactCommandsTest, IdsThatLeaveTheFolderAreRefused) {
  for (const char* id : {"../x", "..", "", "a/b"}) {
    SCOPED_TRACE(id);
    auto read = call("ipc_get_artifact", {{"id", id}});
    EXPECT_FALSE(read.ok);
    // The id is quoted as JSON, so `../x` gives `NotFound("../x")`.
    EXPECT_EQ(read.error_text(), "NotFound(" + Json(std::string(id)).dump() + ")");
    auto next = call("ipc_supersede_artifact", {{"request", {{"id", id}, {"payload", 1}, {"createdBy", "user"}}}});
    EXPECT_FALSE(next.ok);
  }
  // A well-formed id with no artifact gets the same kind of error as one that leaves the folder.
  auto missing = call("ipc_get_artifact", {{"id", "artifact-none"}});
  EXPECT_EQ(missing.error_text(), "NotFound(\"artifact-none\")");
  EXPECT_FALSE(std::filesystem::exists(dir() / "artifacts" / ".." / "x"));
}

}  // namespace
}  // namespace quorvil::app
