/*
 * Covers the progress record from input to file: a snapshot is read from JSON and its bounds are
 * checked, ui_progress_of joins it with the check state and the recorded turns, and
 * write_ui_progress stores the result as ui-progress.json. A separate table checks which window
 * label and URL count as the chat webview. The file tests share a fixture whose state points at a
 * temporary folder.
 */
#include "selfcheck/chat/ui_progress.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "core/json_read.h"
#include "selfcheck/chat/owned_webview.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck::chat {
namespace {

namespace fs = std::filesystem;
using Json = core::Json;

// The keys stand in the order the written file must repeat, since a later test compares the dumped
// text.
Json snapshot_object() {
  return Json{{"stopVisible", true},      {"sendEnabled", false},     {"composerReady", true},
              {"userPresent", true},      {"assistantPresent", true}, {"partialPrefix", true},
              {"partialObserved", true},  {"finalPresent", false},    {"userCount", 1},
              {"currentAssistantCount", 1}, {"currentTextLength", 40}};
}

TEST(ProgressSnapshotTest, IsReadAsItsElevenKeysOrElevenValues) {
  auto object = core::read_json<ProgressSnapshot>(snapshot_object());
  ASSERT_TRUE(object) << object.error().message;
  EXPECT_EQ(object->current_text_length, 40u);
  // The array form relies on position alone: the values follow the key order of snapshot_object(),
  // so both forms must give equal snapshots.
  auto values = core::read_json<ProgressSnapshot>(Json::parse("[true,false,true,true,true,true,true,false,1,1,40]"));
  ASSERT_TRUE(values) << values.error().message;
  EXPECT_EQ(*values, *object);

  // An unknown key is refused, not ignored, and a missing one gets no default. The arrays of ten
  // and twelve values hold the positional form to the same exact count.
  Json twelve = snapshot_object();
  twelve["extra"] = true;
  Json ten = snapshot_object();
  ten.erase("currentTextLength");
  for (const Json& refused : {twelve, ten, Json::parse("[true,false,true,true,true,true,true,false,1,1]"),
                              Json::parse("[true,false,true,true,true,true,true,false,1,1,40,0]")}) {
    EXPECT_FALSE(core::read_json<ProgressSnapshot>(refused)) << refused.dump();
  }
}

TEST(ProgressSnapshotTest, BoundsItsCountsAndItsTextLength) {
  struct Case {
    std::uint64_t users, blocks, length;
    bool accepted;
  };
  // The first row puts all three values on their limits at once. Each later row takes one value a
  // single step past its limit and leaves the others at 0, so only that value can cause the
  // refusal.
  for (const Case& c : std::vector<Case>{{100, 100, 65536, true},
                                         {101, 0, 0, false},
                                         {0, 101, 0, false},
                                         {0, 0, 65537, false}}) {
    ProgressSnapshot snapshot{.user_count = c.users, .current_assistant_count = c.blocks,
                              .current_text_length = c.length};
    auto bounded = check_progress_bounds(snapshot);
    EXPECT_EQ(bounded.has_value(), c.accepted) << c.users << " " << c.blocks << " " << c.length;
    if (!bounded) {
      EXPECT_EQ(bounded.error().message, "ui_progress_bounds_invalid");
    }
  }
}

TEST(OwnedChatWebviewTest, AcceptsOnlyTheChatWindowOnTheApplicationsOwnOrigins) {
  struct Case {
    std::string label, url;
    bool owned;
  };
  // The host is compared without regard to case and the port does not matter. A host that merely
  // begins with localhost, user information before it, or localhost as part of a file path is not
  // enough, and neither is the right URL under another label.
  const std::vector<Case> cases = {
      {"chatbot", "app://localhost/chat", true},     {"chatbot", "http://localhost:5173/", true},
      {"chatbot", "https://LOCALHOST/index.html", true}, {"main", "app://localhost/", false},
      {"chatbot", "app://elsewhere/", false},         {"chatbot", "http://localhost.example/", false},
      {"chatbot", "http://user@localhost/", false},   {"chatbot", "file:///localhost/", false},
      {"chatbot", "localhost", false},                {"chatbot", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_owned_chat_webview(c.label, c.url), c.owned) << c.label << " " << c.url;
}

class UiProgressFileTest : public ::testing::Test {
 protected:
  UiProgressFileTest() {
    state.data_root = dir.path();
    state.stage = 1;
    state.fixed_turns_sent = 2;
    state.abort_commands = 0;
  }

  // Declared first so that the folder outlives the state that holds its path.
  testing::TempDir dir;
  sealed_case::UiCheckState state;
};

TEST_F(UiProgressFileTest, KeepsTheSnapshotBesideTheLatestRecordedTurn) {
  auto snapshot = core::read_json<ProgressSnapshot>(snapshot_object());
  ASSERT_TRUE(snapshot);
  ChatTurns turns;
  turns[0] = sealed_case::ChatObserver{.tokens = 100, .finals = 1, .final_matched = true, .in_flight = false};
  // The later slot must win outright: tokens come out as 7, not 100 or 107, and finals as 0
  // although the first turn had one. The anomaly is reported under errors, and in_flight, left at
  // its default, makes the turn pending.
  turns[1] = sealed_case::ChatObserver{.tokens = 7, .anomalies = 1};
  ASSERT_TRUE(write_ui_progress(state, ui_progress_of(ProgressPhase::ReadyPartial, *snapshot, state, turns)));
  const Json written = Json::parse(testing::read_file(dir.path() / "ui-progress.json"));
  const Json expected{{"phase", "ready_partial"}, {"snapshot", snapshot_object()}, {"step", 1},
                      {"sendCommands", 2},        {"abortCommands", 0},            {"turnPresent", true},
                      {"tokens", 7},              {"finals", 0},                   {"errors", 1},
                      {"pending", true},          {"finalMatches", false}};
  // Comparing the dumped text checks key order as well as values.
  EXPECT_EQ(written.dump(), expected.dump());
}

TEST_F(UiProgressFileTest, WithoutATurnTheTurnFieldsAreZero) {
  const UiProgress progress = ui_progress_of(ProgressPhase::Other, {}, state, ChatTurns{});
  EXPECT_FALSE(progress.turn_present);
  // The counts are unsigned, so a sum of 0 means that each of them is 0.
  EXPECT_EQ(progress.tokens + progress.finals + progress.errors, 0u);
  EXPECT_FALSE(progress.pending);
}

TEST_F(UiProgressFileTest, AnOutOfBoundsSnapshotWritesNothing) {
  // Building the progress does not refuse the 101 users; the refusal comes from write_ui_progress,
  // before any file exists.
  const UiProgress progress =
      ui_progress_of(ProgressPhase::Checkpoint, ProgressSnapshot{.user_count = 101}, state, ChatTurns{});
  auto written = write_ui_progress(state, progress);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "ui_progress_bounds_invalid");
  EXPECT_FALSE(fs::exists(dir.path() / "ui-progress.json"));
}

}  // namespace
}  // namespace quorvil::selfcheck::chat
