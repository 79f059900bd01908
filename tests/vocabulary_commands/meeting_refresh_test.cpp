// The read-back after a vocabulary change: the active meeting's in-memory copies follow its
// rewritten files, the to-do list artifact gets the rewritten list, and a to-do artifact that
// cannot be published is reported.
#include "vocabulary_commands/meeting_refresh.h"

#include <gtest/gtest.h>

#include "speaker_evidence/speaker_state.h"
#include "summary/summary_publication.h"
#include "support/run_task.h"
#include "todo_commands/todo_command_fixture.h"
#include "todos/todo_list_artifact.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::vocabulary_commands {
namespace {

using core::Json;
using testing::run;

// Starts each test from a meeting whose to-do, transcript and summary all say "jon". The tests
// then change the files behind the manager's back and check what `refresh` brings into step.
class MeetingRefreshTest : public todo_commands::TodoCommandTest {
 protected:
  MeetingRefreshTest() {
    seed("m1", {item("t1", "Call jon")});
    write_realtime_transcript("m1", {line("l1", "jon met Bo.", "Al")});
    // Comes after the transcript because `write_summary` passes the stored lines on to the new
    // summary document.
    write_summary("jon met Bo.");
  }
  void write_summary(std::string_view text) const {
    auto state = speaker_evidence::load_speaker_state(root(), "m1");
    ASSERT_TRUE(state);
    ASSERT_TRUE(summary::create_summary_document(root(), "m1", text, {}, state->names, state->lines));
  }
  // What a committed change of "jon" to "John" leaves on disk.
  void respell_on_disk() {
    // Touches files only: the manager's in-memory copies and the published artifact keep "jon"
    // until `refresh` runs. The transcript again goes before the summary, which is built from its
    // lines.
    write_realtime_transcript("m1", {line("l1", "John met Bo.", "Al")});
    write_summary("John met Bo.");
    write(data("m1") / "todos.json", todos::serialize_todo_list_pretty({item("t1", "Call John")}).value());
    write(data("m1") / "user_correction_notes.json",
          vocabulary::serialize_correction_notes({{"jon", "John", "user", {}, {}}}).value());
  }
  core::Result<MeetingVocabularyRefresh> refresh() {
    return run(refresh_meeting_after_vocabulary_change(m_harness.app(), *m_manager, "m1", kUser));
  }
};

TEST_F(MeetingRefreshTest, TheActiveMeetingFollowsItsFilesAndTheArtifactItsList) {
  // Both passes share one fixture, and the active one runs first. The second therefore starts from
  // files that already say "John", and it shows that the answer and the artifact do not depend on
  // the meeting being open.
  for (const bool active : {true, false}) {
    SCOPED_TRACE(active);
    if (active) open("m1");
    respell_on_disk();
    // Drops the events of opening the meeting, so the count below covers the refresh alone.
    clear_events();
    auto refreshed = refresh();
    ASSERT_TRUE(refreshed) << refreshed.error().message;
    const Json answer = meeting_vocabulary_refresh_json(*refreshed);
    std::vector<std::string> keys;
    for (const auto& [key, value] : answer.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"accountId", "sessionId", "correctionNotes", "notes", "citations",
                                              "todoDescriptions"}));
    EXPECT_EQ(answer["accountId"], kUser);
    EXPECT_EQ(answer["todoDescriptions"], (Json::array({{{"id", "t1"}, {"description", "Call John"}}})));
    ASSERT_EQ(refreshed->correction_notes.size(), 1u);
    EXPECT_EQ(refreshed->correction_notes[0].corrected, "John");
    ASSERT_EQ(refreshed->notes.size(), 1u);
    EXPECT_NE(refreshed->notes[0].content.find("John met Bo."), std::string::npos);

    const auto versions = artifact_versions("m1");
    // Versions pile up over the two passes, so the last one is the version this refresh left.
    ASSERT_FALSE(versions.empty());
    EXPECT_EQ(versions.back().metadata, (Json{{"source", "vocabulary_correction"}}));
    EXPECT_EQ(versions.back().payload["todos"][0]["description"], "Call John");
    // The list may be published as a new artifact or as an update of an existing one; the sum
    // accepts either but only one event in all.
    EXPECT_EQ(payloads("artifact:updated").size() + payloads("artifact:created").size(), 1u);

    const auto lines = run(m_manager->active_transcript());
    const auto summary = run(m_manager->active_summary_text());
    if (active) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].text, "John met Bo.");
      EXPECT_EQ(held_ids(), (std::vector<std::string>{"t1"}));
      EXPECT_EQ(run(m_manager->current_todo_list_snapshot())[0].description, "Call John");
      ASSERT_TRUE(summary);
      EXPECT_NE(summary->find("John met Bo."), std::string::npos);
      ASSERT_EQ(run(m_manager->active_notes()).size(), 1u);
      // Unloads the meeting so that the second pass finds none active.
      run(m_manager->reset_loaded_meeting());
    } else {
      // The refresh must not load a meeting that was not open.
      EXPECT_TRUE(lines.empty());
      EXPECT_FALSE(summary);
    }
  }
}

TEST_F(MeetingRefreshTest, WithoutATodoFileNothingIsPublished) {
  // A missing to-do list is no error: the refresh succeeds with no descriptions and creates no
  // artifact.
  std::filesystem::remove(data("m1") / "todos.json");
  auto refreshed = refresh();
  ASSERT_TRUE(refreshed) << refreshed.error().message;
  EXPECT_TRUE(refreshed->todo_descriptions.empty());
  EXPECT_TRUE(artifact_versions("m1").empty());
}

TEST_F(MeetingRefreshTest, AnUnpublishableArtifactIsReported) {
  // A failed publication fails the whole refresh, so the caller gets the error in place of the
  // refreshed copies.
  block_artifacts();
  auto refreshed = refresh();
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error().message, kTodoArtifactFailed);
}

}  // namespace
}  // namespace quorvil::vocabulary_commands
