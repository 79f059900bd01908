/*
 * Drives the stage logic of the chat check with hand-made records, without an agent or a window.
 * `admit_stage_step` lets through the step that belongs to the current stage, the `_verified`
 * functions judge turn records, session status and page flags, and `end_stage_step` turns that
 * verdict into an answer and moves the stage on by one when it holds. All of it works on one
 * `UiCheckState` passed along by the caller, and its report is also written to `ui-report.json`,
 * which the tests read back.
 */
#include "selfcheck/chat/fixture_stages.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "core/json_read.h"
#include "selfcheck/ui_check_records.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck::chat {
namespace {

namespace fs = std::filesystem;
using Json = core::Json;
using sealed_case::ChatObserver;

// A turn that ended properly: exactly one final that matched, and nothing in flight. Tests spoil
// one field at a time from here.
ChatObserver clean_turn(std::string text = "QUORVILUIRECOVERED42") {
  return ChatObserver{.tokens = 3, .text = std::move(text), .finals = 1, .final_matched = true, .in_flight = false};
}

// A turn that is still producing text: no final and no cancellation. `in_flight` keeps its
// default, which is why the finished variants clear it explicitly.
ChatObserver streaming_turn() { return ChatObserver{.tokens = 40, .text = "QUORVILUICANCEL001 QUORVILUICANCEL002"}; }

// The same text as the streaming turn, ended by a stop: one cancelled event and no final, which
// sets it apart from a turn that finished by itself.
ChatObserver cancelled_turn() {
  ChatObserver turn = streaming_turn();
  turn.cancelled = true;
  turn.cancelled_events = 1;
  turn.in_flight = false;
  return turn;
}

class FixtureStagesTest : public ::testing::Test {
 protected:
  FixtureStagesTest() {
    state.data_root = dir.path();
    state.session_id = "meeting-1";
  }

  // Reads the file rather than `state.report`, so an expectation on it also proves that the report
  // was written. An unreadable report fails the test and yields a default one.
  sealed_case::UiCheckReport written_report() const {
    auto report = parse_ui_check_report(testing::read_file(dir.path() / "ui-report.json"));
    EXPECT_TRUE(report) << report.error().message;
    return report.value_or(sealed_case::UiCheckReport{});
  }

  testing::TempDir dir;
  sealed_case::UiCheckState state;
};

// The steps run from 0 to 10. A failure code is the step name between `ui_` and `_failed`, so
// stage 6 gives `ui_todo_planned_failed`; a stage past the end has no step and falls back to the
// code of `finish`.
TEST(FixtureStageNamesTest, NameEachStageAndItsFailure) {
  EXPECT_EQ(fixture_stage_step(0), "chat_ready");
  EXPECT_EQ(fixture_stage_step(4), "drop");
  EXPECT_EQ(fixture_stage_step(10), "finish");
  EXPECT_EQ(fixture_stage_step(11), std::nullopt);
  EXPECT_EQ(ui_failure_code(0), "ui_chat_ready_failed");
  EXPECT_EQ(ui_failure_code(6), "ui_todo_planned_failed");
  EXPECT_EQ(ui_failure_code(9), "ui_reload_done_failed");
  EXPECT_EQ(ui_failure_code(10), "ui_finish_failed");
  EXPECT_EQ(ui_failure_code(12), "ui_finish_failed");
}

TEST(ObservedTest, TakesEightFlagsByNameOrInOrder) {
  // In array form the position decides: the first element is `bubble_visible` and the eighth
  // `reload_visible`. Either form with only seven flags is refused rather than filled with false.
  auto flags = core::read_json<Observed>(Json::parse("[true,false,false,false,false,false,false,true]"));
  ASSERT_TRUE(flags);
  EXPECT_TRUE(flags->bubble_visible && flags->reload_visible && !flags->error_visible);
  const Json without_reload = Json::parse(
      R"({"bubbleVisible":true,"partialVisible":true,"controlsLocked":false,"attachmentVisible":false,)"
      R"("todoVisible":false,"fileCardVisible":false,"errorVisible":false})");
  EXPECT_FALSE(core::read_json<Observed>(without_reload));
  EXPECT_FALSE(core::read_json<Observed>(Json::parse("[true,false,false,false,false,false,false]")));
}

TEST_F(FixtureStagesTest, AStepOutOfTurnIsRefusedAndChangesNothing) {
  state.stage = 4;
  // A full copy, so that the comparison after the refusal covers each field and not just the
  // stage.
  const sealed_case::UiCheckState before = state;
  auto early = admit_stage_step(state, "write_done");
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message, "checkpoint_out_of_order");
  EXPECT_EQ(state, before);
  EXPECT_TRUE(admit_stage_step(state, "drop"));

  // A verified step moves the stage from 4 to 5, and the same step is out of order from then on.
  ASSERT_TRUE(end_stage_step(state, "drop", true, Observed{.attachment_visible = true}, true));
  EXPECT_EQ(state.stage, 5u);
  auto again = admit_stage_step(state, "drop");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "checkpoint_out_of_order");
  // Stage 11 has no step, so not even `finish` is admitted once the run is past it.
  EXPECT_EQ(admit_stage_step(sealed_case::UiCheckState{.stage = 11}, "finish").error().message, "checkpoint_out_of_order");

  state.session_id.reset();
  EXPECT_EQ(admit_stage_step(state, "file_read").error().message, "Observed UI session is unavailable");
}

TEST_F(FixtureStagesTest, ACancelTurnThatFinishedBeforeTheStopKeepsTheStage) {
  // A final has arrived and nothing is in flight, so there is nothing left to stop. A cancelled
  // turn, a turn still streaming and a missing record do not count as this case.
  ChatObserver finished = streaming_turn();
  finished.finals = 1;
  finished.in_flight = false;
  EXPECT_TRUE(cancel_completed_before_stop(finished));
  EXPECT_FALSE(cancel_completed_before_stop(cancelled_turn()));
  EXPECT_FALSE(cancel_completed_before_stop(streaming_turn()));
  EXPECT_FALSE(cancel_completed_before_stop(std::nullopt));

  state.stage = 1;
  // The answer leaves the stage at 1, so the cancel step can be tried again, and the phase goes
  // into the report. An unset `resume` is left out of the JSON instead of being written as null.
  auto answer = answer_late_cancel(state);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(*answer, (CheckpointAnswer{.ready = false, .phase = "cancel_completed_before_stop"}));
  EXPECT_EQ(checkpoint_answer_json(*answer).dump(), R"({"ready":false,"phase":"cancel_completed_before_stop"})");
  EXPECT_EQ(state.stage, 1u);
  EXPECT_EQ(written_report().phase, "cancel_completed_before_stop");
}

TEST_F(FixtureStagesTest, TheCancellationNeedsExactlyOneStopCommand) {
  state.stage = 2;
  // The verdict passed in is true, yet two stop commands still cause a refusal: the count is
  // checked separately, and stage and report stay as they were.
  state.abort_commands = 2;
  auto twice = end_stage_step(state, "chat_cancelled", true, {}, true);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, "actual_abort_required");
  EXPECT_EQ(state.stage, 2u);
  EXPECT_FALSE(state.report.cancellation_drained);

  state.abort_commands = 1;
  auto once = end_stage_step(state, "chat_cancelled", true, Observed{.error_visible = true}, true);
  ASSERT_TRUE(once);
  EXPECT_EQ(*once, (CheckpointAnswer{.ready = true, .phase = "verified_chat_cancelled", .resume = "start"}));
  EXPECT_EQ(state.stage, 3u);
  EXPECT_TRUE(written_report().cancellation_drained);
}

// The phase follows from the verdict first and the error flag second: verified gives `verified_`
// plus the step, an unverified step with an error gives `ui_error_visible`, and otherwise it is
// `waiting_` plus the step. The last argument goes into `originals_intact` on each of these calls,
// verified or not.
TEST_F(FixtureStagesTest, AnErrorCardNamesThePhaseUnlessTheStepIsVerified) {
  state.stage = 3;
  auto waiting = end_stage_step(state, "chat_recovered", false, Observed{.error_visible = true}, false);
  ASSERT_TRUE(waiting);
  EXPECT_EQ(*waiting, (CheckpointAnswer{.ready = false, .phase = "ui_error_visible", .resume = "start"}));
  EXPECT_FALSE(state.report.originals_intact);
  auto plain = end_stage_step(state, "chat_recovered", false, {}, true);
  EXPECT_EQ(plain->phase, "waiting_chat_recovered");
  EXPECT_TRUE(written_report().originals_intact);
  auto verified = end_stage_step(state, "chat_recovered", true, Observed{.error_visible = true}, true);
  EXPECT_EQ(verified->phase, "verified_chat_recovered");
  EXPECT_TRUE(state.report.chat_recovered);
}

TEST_F(FixtureStagesTest, TheVerifiedUndoAsksForTheReloadWithTheMeetingLoadedAgain) {
  state.stage = 8;
  // Starts as loaded so that the clearing is visible. `reload_shown` requires this flag, so after
  // the undo it can hold only once the meeting has been loaded again.
  state.fixture_meeting_loaded = true;
  auto undone = end_stage_step(state, "undo_done", true, {}, true);
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone->resume, "reload");
  EXPECT_TRUE(state.resume_reload);
  EXPECT_FALSE(state.fixture_meeting_loaded);
  EXPECT_TRUE(state.report.undo_restored);
}

TEST(ChatStageChecksTest, JudgeTheTurnRecordsTheStatusAndThePage) {
  const Observed streamed{.bubble_visible = true, .partial_visible = true};
  const Observed locked{.partial_visible = true, .controls_locked = true};
  const AgentSessionStatus busy{.own_busy = true, .all_idle = false};
  const AgentSessionStatus idle{.own_busy = false, .all_idle = true};
  ChatTurns turns;
  // Blanks and a line feed around the markers do not matter; the comparison is made on the trimmed
  // text.
  turns[0] = clean_turn("  " + sealed_case::ui_ready_markers() + "\n");
  turns[1] = streaming_turn();
  EXPECT_TRUE(chat_ready_verified(turns, streamed));
  EXPECT_FALSE(chat_ready_verified(turns, Observed{.bubble_visible = true}));
  EXPECT_FALSE(chat_ready_verified(turns, Observed{.bubble_visible = true, .partial_visible = true, .error_visible = true}));
  EXPECT_TRUE(cancel_ready_verified(turns, busy, locked));
  EXPECT_FALSE(cancel_ready_verified(turns, idle, locked));
  // An unknown status is not read as busy, so the stop is not asked for on a guess.
  EXPECT_FALSE(cancel_ready_verified(turns, std::nullopt, locked));
  EXPECT_FALSE(chat_cancelled_verified(turns, idle, {}));

  turns[1] = cancelled_turn();
  EXPECT_TRUE(chat_cancelled_verified(turns, idle, {}));
  // The turn record alone is not enough: with partial text and locked controls still on the page,
  // the cancellation is not verified.
  EXPECT_FALSE(chat_cancelled_verified(turns, idle, locked));
  // The check's own session is idle here but another one is not, and `all_idle` is required.
  EXPECT_FALSE(chat_cancelled_verified(turns, AgentSessionStatus{.own_busy = false, .all_idle = false}, {}));
  turns[1]->cancelled_events = 2;
  EXPECT_FALSE(chat_cancelled_verified(turns, idle, {}));

  // The third turn has no record yet, so a visible bubble proves nothing.
  EXPECT_FALSE(chat_recovered_verified(turns, Observed{.bubble_visible = true}));
  turns[2] = clean_turn();
  EXPECT_TRUE(chat_recovered_verified(turns, Observed{.bubble_visible = true}));
  turns[2]->finals = 2;
  EXPECT_FALSE(chat_recovered_verified(turns, Observed{.bubble_visible = true}));

  turns[0] = clean_turn("QUORVILUIREADY001");
  EXPECT_FALSE(chat_ready_verified(turns, streamed));
  turns[0] = clean_turn(sealed_case::ui_ready_markers());
  // The text and the final are right, but a turn still in flight could go on, so it does not count
  // as ready.
  turns[0]->in_flight = true;
  EXPECT_FALSE(chat_ready_verified(turns, streamed));
}

// One `\n` at the end is tolerated because an editing tool may add it. A second one, a `\r\n` or a
// change of case counts as different content.
TEST(EditedContentTest, AllowsOneTrailingLineFeed) {
  EXPECT_TRUE(is_edited_content("QUORVILUIEDITED42"));
  EXPECT_TRUE(is_edited_content("QUORVILUIEDITED42\n"));
  EXPECT_FALSE(is_edited_content("QUORVILUIEDITED42\n\n"));
  EXPECT_FALSE(is_edited_content("quorviluiedited42"));
  EXPECT_FALSE(is_edited_content("QUORVILUIEDITED42\r\n"));
  EXPECT_FALSE(is_edited_content(""));
}

// In a first process the page has been mounted once before the reload, so one probe proves nothing
// and two are needed; a readback process starts after that, so its single mount suffices. Either
// way the meeting must be loaded, and a file card still on the page refuses the result.
TEST(ReloadShownTest, NeedsTheSecondMountInAFirstProcessAndOneInAReadback) {
  const Observed reloaded{.bubble_visible = true, .attachment_visible = true, .reload_visible = true};
  struct Case {
    bool readback;
    std::uint64_t probes;
    bool loaded;
    bool shown;
  };
  for (const Case& c : std::vector<Case>{{false, 1, true, false},
                                         {false, 2, true, true},
                                         {true, 1, true, true},
                                         {true, 0, true, false},
                                         {false, 2, false, false}}) {
    sealed_case::UiCheckState state{.fresh_readback = c.readback, .webview_probes = c.probes, .fixture_meeting_loaded = c.loaded};
    EXPECT_EQ(reload_shown(state, reloaded), c.shown) << c.readback << " " << c.probes << " " << c.loaded;
  }
  sealed_case::UiCheckState state{.webview_probes = 2, .fixture_meeting_loaded = true};
  Observed with_card = reloaded;
  with_card.file_card_visible = true;
  EXPECT_FALSE(reload_shown(state, with_card));
}

}  // namespace
}  // namespace quorvil::selfcheck::chat
