// The preview and preparation commands as the front end calls them, over the session
// manager's store of the signed-in account.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sharing_commands/shareable_meeting.h"
#include "support/session_command_fixture.h"

namespace quorvil::handoff {
namespace {

namespace fs = std::filesystem;

// Drives the preview and preparation commands against one stored meeting with a single to-do, t1.
// The constructor seeds the meeting and keeps its id, which selection() puts into the requests. A
// preview answers with a review token, and a preparation has to send that token back with the same
// selection before a package folder is written.
class HandoffCommandsTest : public sessions::SessionCommandTest {
 protected:
  HandoffCommandsTest() {
    sharing_commands::ShareableMeeting meeting;
    meeting.todos = {sharing_commands::todo_item("t1")};
    sharing_commands::seed_shareable_meeting(root(), meeting);
    m_id = meeting.id;
  }
  core::Json selection() const {
    // Screenshots are not mentioned here, and the preview still answers, with a screenshotCount of
    // 0.
    return {{"sessionId", m_id}, {"includeSummary", false}, {"todoIds", {"t1"}}, {"includeEvidence", false},
            {"fileIds", core::Json::array()}};
  }
  std::string m_id;
};

TEST_F(HandoffCommandsTest, APreviewedSelectionIsPreparedWithItsToken) {
  const auto preview = call("preview_agent_handoff", {{"selection", selection()}});
  ASSERT_TRUE(preview.contains("reviewToken"));
  EXPECT_EQ(preview["screenshotCount"], 0);
  // The wrong token comes first on purpose: the refusal must leave the preview's own token usable
  // for the call below.
  EXPECT_EQ(rejection("prepare_agent_handoff", {{"selection", selection()}, {"reviewToken", "stale"}}),
            "Meeting content or files changed; review the handoff again");
  const auto prepared = call("prepare_agent_handoff", {{"selection", selection()}, {"reviewToken", preview["reviewToken"]}});
  EXPECT_EQ(prepared["phase"], "prepared");
  const fs::path directory = prepared["directory"].get<std::string>();
  EXPECT_EQ(directory.parent_path().filename(), "handoffs");
  EXPECT_TRUE(fs::is_regular_file(directory / "handoff.json"));
}

TEST_F(HandoffCommandsTest, ASelectionWithoutARequiredFieldIsAnArgumentError) {
  auto incomplete = selection();
  // With the key gone, rather than an empty list in its place, the error has to name the field.
  incomplete.erase("todoIds");
  EXPECT_NE(rejection("preview_agent_handoff", {{"selection", incomplete}}).find("todoIds"), std::string::npos);
}

}  // namespace
}  // namespace quorvil::handoff
