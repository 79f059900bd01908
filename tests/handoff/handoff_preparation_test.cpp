// The preview and the preparation inside the signed-in account: the preview's answer, the
// review token that lets exactly the previewed package through, and the meeting folders that
// do not belong to the account.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "handoff/handoff_meeting.h"
#include "handoff/handoff_preparation.h"
#include "storage/account_scope.h"
#include "todos/todo_store.h"
#include "visual_commands/meeting_screenshots_fixture.h"

namespace quorvil::handoff {
namespace {

namespace fs = std::filesystem;
using sharing_commands::todo_item;

class HandoffPreparationTest : public HandoffMeetingTest {
 protected:
  void SetUp() override {
    storage::set_active_account_scope(7);
    root = storage::StorageRoot::account(7, sessions.path() / storage::account_scope_for_user(7));
    kept = outside_file("kept.txt", "kept");
    dropped = outside_file("dropped.txt", "dropped");
    meeting.todos = {todo_item("t1"), todo_item("t2")};
    seed(meeting, {kept, dropped});
  }
  void TearDown() override { storage::set_active_account_scope(std::nullopt); }
  core::Result<core::Json> preview(const HandoffSelection& chosen) { return preview_handoff(sessions, chosen); }
  core::Result<core::Json> prepare(const HandoffSelection& chosen, const std::string& token) {
    return prepare_handoff(sessions, chosen, token, core::now_utc());
  }
  std::size_t packages() const {
    const auto folder = meeting_dir() / "handoffs";
    return fs::exists(folder) ? std::distance(fs::directory_iterator(folder), fs::directory_iterator()) : 0;
  }
  storage::StorageRoot sessions = storage::StorageRoot::active_account(m_dir.path() / "sessions");
  sharing_commands::ShareableMeeting meeting;
  std::string kept;
  std::string dropped;
};

TEST_F(HandoffPreparationTest, ThePreviewListsEveryAttachedFileAndCountsScreenshotsNotIncluded) {
  const fs::path folder = meeting_dir() / "data" / "visual-context";
  fs::create_directories(folder);
  const std::string png = visual_commands::fixtures::png_of(8, 8, 3);
  const std::string name = core::sha256_hex(png) + ".png";
  testing::write_file(folder / name, png);
  testing::write_file(folder / visual::kReferencesFileName,
                      *visual::serialize_visual_reference({visual_commands::fixtures::reference_to(name, "L1")}));
  meeting.todos[1].attribution = todos::TodoAttribution::NeedsFile;
  ASSERT_TRUE(todos::save_todos(root, m_id, meeting.todos));

  const auto answer = preview(selection({"t2"}));
  ASSERT_TRUE(answer) << answer.error().message;
  const auto contents = build_handoff_contents(root, selection({"t2"}));
  ASSERT_TRUE(contents);
  const std::string warning =
      "Task 1 needs an unbound file: required document. Ask the user to provide or identify it before starting this task.";
  const core::Json expected{
      {"reviewToken", contents->review_token},
      {"brief", contents->brief},
      {"files",
       {{{"id", attached_file_id(kept)}, {"name", "kept.txt"}, {"sourcePath", kept}, {"available", true}},
        {{"id", attached_file_id(dropped)}, {"name", "dropped.txt"}, {"sourcePath", dropped}, {"available", true}}}},
      {"warnings", {warning}},
      {"taskWarnings", {{"t2", {warning}}}},
      {"screenshotCount", 1}};
  EXPECT_EQ(answer->dump(), expected.dump());
  EXPECT_EQ(contents->brief.find("Attached context"), std::string::npos);
  EXPECT_EQ(packages(), 0u);
}

TEST_F(HandoffPreparationTest, OnlyTheContentsThePreviewShowedArePrepared) {
  const auto chosen = selection({"t1"}, {attached_file_id(kept)});
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"a to-do's text",
       [&] {
         meeting.todos[0].description = "Something else";
         ASSERT_TRUE(todos::save_todos(root, m_id, meeting.todos));
       }},
      {"a copied file's bytes", [&] { testing::write_file(kept, "kept, edited"); }},
      {"a file not selected deleted", [&] { fs::remove(dropped); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    const auto shown = preview(chosen);
    ASSERT_TRUE(shown) << shown.error().message;
    change();
    const auto refused = prepare(chosen, (*shown)["reviewToken"]);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Meeting content or files changed; review the handoff again");
    EXPECT_EQ(packages(), 0u);
  }
  const auto shown = preview(chosen);
  ASSERT_TRUE(shown);
  EXPECT_EQ(preview(chosen)->at("reviewToken"), (*shown)["reviewToken"]);
  const auto prepared = prepare(chosen, (*shown)["reviewToken"]);
  ASSERT_TRUE(prepared) << prepared.error().message;
  EXPECT_EQ((*prepared)["phase"], "prepared");
  EXPECT_TRUE(fs::is_regular_file((*prepared)["briefPath"].get<std::string>()));
  EXPECT_EQ(packages(), 1u);
}

TEST_F(HandoffPreparationTest, MeetingsOutsideTheSignedInAccountAreRefused) {
  const fs::path elsewhere = m_dir.path() / "elsewhere" / "linked";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, root.path() / "linked");
  auto linked = selection({"t1"});
  linked.session_id = "linked";
  const auto outside = preview(linked);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message, "Meeting is outside this account");

  auto bad = selection({"t1"});
  bad.session_id = "a:b";
  EXPECT_EQ(preview(bad).error().message, "Invalid meeting identifier");

  storage::set_active_account_scope(std::nullopt);
  const auto signed_out = prepare(selection({"t1"}), "token");
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error().message, "Sign in to access meeting handoffs");
}

}  // namespace
}  // namespace quorvil::handoff
