/*
 * Drives the speech hooks and the live transcript observer through state shared by the whole
 * process. Each test installs a recording case or registers an observer slot, calls the hooks, and
 * reads the state back. The tests take no result from a hook, so a refusal shows as a failure
 * word, a counter or an unchanged map. That is why the shared state is cleared around each case
 * and the slot is taken out at the end.
 */
#include "sealed_case/selfcheck_speech_hooks.h"

#include <gtest/gtest.h>

#include "sealed_case/live_transcript_observer.h"
#include "sealed_case/recording_ui_case.h"

namespace quorvil::sealed_case {
namespace {

class SelfcheckSpeechHooksTest : public ::testing::Test {
 protected:
  // Also called by hand at the top of the row loops below. It clears first, so a row starts
  // without the failure, bound run or mapped parts that the row before it left behind.
  void SetUp() override {
    clear_recording_ui_state();
    auto state = initial_recording_ui_case("/check", 7, false, false);
    state.armed = true;
    state.session_id = "m1";
    ASSERT_TRUE(install_recording_ui_state(state));
  }
  void TearDown() override { clear_recording_ui_state(); }
  // Returns a copy, so every expectation sees the state as it is at that moment. Without an
  // installed state, value() throws and the test fails.
  RecordingUiCaseState state() const { return recording_ui_state().value(); }
};

TEST_F(SelfcheckSpeechHooksTest, FinalSpeechOfTheCaseMeetingCountsAndAnotherMeetingsIsAFailure) {
  note_selfcheck_final_speech("m1");
  note_selfcheck_final_speech("m1");
  EXPECT_EQ(state().report.final_speech_events, 2u);
  EXPECT_TRUE(state().report.timestamped_speech);
  EXPECT_EQ(state().report.unexpected_actions, 0u);
  // The foreign event is not counted as speech: the counter stays at 2, while the failure word is
  // set and the unexpected actions go from 0 to 1.
  note_selfcheck_final_speech("m2");
  EXPECT_EQ(state().report.final_speech_events, 2u);
  EXPECT_EQ(state().failure, "recording_ui_speech_wrong_session");
  EXPECT_EQ(state().report.unexpected_actions, 1u);
}

TEST_F(SelfcheckSpeechHooksTest, PartsEnterTheLineageMapUntilTheFirstUnsoundOne) {
  struct Case {
    std::string name;
    std::vector<host::SpeechPartView> parts;
    std::size_t mapped;
    std::size_t cues;
    std::optional<std::string_view> failure;
  };
  // 3 + 298 = 301 bytes, one over the limit. The prefix is the right one for the run, so only the
  // length can cause the refusal.
  const std::string long_id = "r1:" + std::string(298, 'x');
  // In the first row all three parts are mapped, but "crimson" alone is no cue, hence 3 and 2. In
  // the second, "r1:0" is already mapped when "r2:1" fails, and the sound "r1:2" after it is not
  // taken, hence 1.
  const Case cases[] = {
      {"cue words in capitals and run together",
       {{"r1:0", "The CRIMSON Valley", 100}, {"r1:1", "crimsonvalley", 200}, {"r1:2", "crimson", 300}},
       3,
       2,
       std::nullopt},
      {"another run's part",
       {{"r1:0", "a", 100}, {"r2:1", "b", 200}, {"r1:2", "c", 300}},
       1,
       0,
       "recording_ui_speech_lineage_invalid"},
      {"an id over 300 bytes", {{long_id, "a", 100}}, 0, 0, "recording_ui_speech_lineage_invalid"},
      {"no speech end", {{"r1:0", "a", 0}}, 0, 0, "recording_ui_speech_lineage_invalid"},
      {"the run id without its colon", {{"r1x:0", "a", 100}}, 0, 0, "recording_ui_speech_lineage_invalid"},
  };
  for (const auto& c : cases) {
    SetUp();
    check_selfcheck_speech_lineage("m1", "r1", c.parts);
    EXPECT_EQ(state().speech_parts.size(), c.mapped) << c.name;
    EXPECT_EQ(state().cue_parts.size(), c.cues) << c.name;
    EXPECT_EQ(state().failure, c.failure) << c.name;
  }
}

TEST_F(SelfcheckSpeechHooksTest, TheFirstRunOfTheCaseMeetingIsBoundAndAnotherRunOrMeetingIsRejected) {
  const struct {
    const char* why;
    const char* meeting;
    const char* run;
  } rejected[] = {{"another run", "m1", "r2"}, {"no run", "m1", ""}, {"another meeting", "m2", "r1"}};
  for (const auto& row : rejected) {
    SetUp();
    check_selfcheck_speech_lineage("m1", "r1", {{"r1:0", "a", 100}});
    EXPECT_EQ(state().speech_run, "r1") << row.why;
    // The part's id is built from the row's own run, so id and run agree. The refusal therefore
    // comes from the run or meeting not matching the bound case, and its word is "rejected", not
    // "invalid".
    check_selfcheck_speech_lineage(row.meeting, row.run, {{std::string(row.run) + ":1", "b", 200}});
    EXPECT_EQ(state().failure, "recording_ui_speech_lineage_rejected") << row.why;
    EXPECT_EQ(state().speech_parts.size(), 1u) << row.why;
    EXPECT_EQ(state().speech_run, "r1") << row.why;
  }
}

TEST_F(SelfcheckSpeechHooksTest, TheFiveHundredAndFirstPartIsRefused) {
  std::vector<std::string> ids;
  // Ids run from r1:0 to r1:500. The first 500 stay mapped although the update as a whole ends in
  // a failure.
  for (int i = 0; i < 501; ++i) ids.push_back("r1:" + std::to_string(i));
  std::vector<host::SpeechPartView> parts;
  for (const auto& id : ids) parts.push_back({id, "word", 100});
  check_selfcheck_speech_lineage("m1", "r1", parts);
  EXPECT_EQ(state().speech_parts.size(), 500u);
  EXPECT_EQ(state().failure, "recording_ui_speech_lineage_invalid");
}

TEST(SelfcheckSpeechHooksOutsideTest, WithoutAnArmedMountedCaseTheHooksChangeNothing) {
  clear_recording_ui_state();
  note_selfcheck_final_speech("m1");
  check_selfcheck_speech_lineage("m1", "r1", {{"r2:x", "a", 1}});
  EXPECT_FALSE(recording_ui_state());
  auto readback = initial_recording_ui_case("/check", 7, true, false);
  readback.armed = true;
  readback.session_id = "m1";
  ASSERT_TRUE(install_recording_ui_state(readback));
  // On the armed first-run case of the fixture this call would be a failure. On a readback the
  // whole report must stay equal to the one installed.
  note_selfcheck_final_speech("m2");
  EXPECT_EQ(recording_ui_state()->report, readback.report);
  clear_recording_ui_state();
}

TEST(LiveTextObserverTest, OnlyWellFormedLinesOfTheWatchedMeetingBeforeTheFreezeCount) {
  auto slot = std::make_shared<LiveTranscriptObserverSlot>();
  register_live_transcript_observer(slot);
  const core::Json line = {{"sessionId", "m1"}, {"seq", 0}, {"text", "Violet lanterns"}, {"isFinal", true}, {"ts", 10}};
  observe_live_text(line);
  // A registered slot without a session watches no meeting, so even a well-formed line is dropped.
  EXPECT_EQ(slot->copy().lines, 0u);
  slot->observer.session = "m1";
  observe_live_text(line);
  core::Json without_seq = line;
  without_seq.erase("seq");
  observe_live_text(without_seq);
  core::Json blank = line;
  blank["text"] = "  ";
  observe_live_text(blank);
  core::Json other = line;
  other["sessionId"] = "m2";
  observe_live_text(other);
  EXPECT_EQ(slot->copy().lines, 1u);
  // One of the four lines sent since the session was set is taken. Its text is stored with a blank
  // after it, which keeps it apart from whatever follows.
  EXPECT_EQ(slot->copy().text, "Violet lanterns ");
  slot->observer.frozen = true;
  observe_live_text(line);
  EXPECT_EQ(slot->copy().lines, 1u);
  register_live_transcript_observer(nullptr);
}

}  // namespace
}  // namespace quorvil::sealed_case
