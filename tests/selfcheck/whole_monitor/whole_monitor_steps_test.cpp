// The whole-monitor driver's steps over prepared case records: each step is confirmed only on its
// evidence, waits without it and changes nothing then, and fails with its code where the
// evidence contradicts the run; the counter moves by the order rule.
#include "selfcheck/whole_monitor/whole_monitor_steps.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>

#include "core/json_read.h"
#include "selfcheck/check_code.h"
#include "selfcheck/recording_ui/recording_ui_stimuli.h"
#include "support/speech_pcm.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace whole_monitor_steps_test {

using sealed_case::Proof;
using sealed_case::WholeMonitorCaseState;
using sealed_case::WholeMonitorSnapshot;
using Step = WholeMonitorStep;
using testing::silence;
using testing::utterance;

// Views the string's bytes as unsigned through a span, without copying them first; the span points
// into `pcm`, so the string has to live until the buffer's append returns.
void append(capture::KeptPcm& buffer, const std::string& pcm) {
  buffer.append(std::span(reinterpret_cast<const std::uint8_t*>(pcm.data()), pcm.size()));
}

// The one proof that both meeting steps are judged against: a finish must store a value equal to
// it, and a reload must find it unchanged. Its session and its 640 by 480 size agree with the
// session id and display that the fixture's record carries, so a row that wants a mismatch has to
// make one itself.
const Proof kProof{.session = "meeting-1",
                   .width = 640,
                   .height = 480,
                   .transcript = "t",
                   .summary = "s",
                   .wav = "w",
                   .references = "r",
                   .image = "i",
                   .image_transcript_id = "meeting-1:7",
                   .image_file = "f.png"};

// One prepared call: the case record at the counter of its step, what the page shows and what
// the process shows.
struct Call {
  // The record is passed to the step function by reference and changed there, so a test reads the
  // outcome from this member as well as from the verdict.
  WholeMonitorCaseState state;
  WholeMonitorSnapshot seen;
  WholeMonitorEvidence evidence;
};

// Builds calls whose shared preconditions already hold, so a row sets the evidence its step still
// needs, or breaks one condition, and the outcome can be put down to that. The buffer pointer
// stays null until a test creates one; the table test does so before each call of `at`.
class WholeMonitorStepsTest : public ::testing::Test {
 protected:
  // An armed default case at the counter of `step`, recording into a buffer that holds a second
  // of silence, on the mix with both transcriptions, its actions counted once, its display known
  // and the page showing the recording controls.
  Call at(Step step, std::uint64_t counter) {
    Call call;
    auto& s = call.state;
    s.root = root.path();
    s.mounted_ready = true;
    // The counter is written directly, so a test can enter the run at any step without playing the
    // earlier ones.
    s.case_step = counter;
    s.session_id = "meeting-1";
    // The record and the running capture further down share this one buffer. Bytes that a row
    // appends later are therefore seen through both.
    s.capture_buffer = buffer;
    s.before_speech_reference = utterance(50);
    // The same ten units of silence that the table test puts in the buffer. A finished meeting's
    // WAV is compared with this as its beginning.
    s.expected_capture = silence(10);
    s.display = sealed_case::CaseDisplay{"screen-0", 640, 480};
    s.approved_rasters = {"raster"};
    s.decided_references = {"meeting-1:3"};
    // Two samples are just enough for the restored step; the row that lowers this to one must
    // wait.
    s.samples_after_restore = 2;
    // These counts stand at exactly one because a repeated action blocks its step: the row with
    // two starts is not confirmed.
    s.report.starts = s.report.ai_enables = s.report.manual_captures = 1;
    s.report.default_zav = true;
    // Two visible samples are enough for the AI step, and one is not.
    s.report.samples_visible = 2;
    s.report.ai_references = s.report.final_speech_events = 1;
    call.seen.recording_controls = true;
    // The capture is on the mix with both transcriptions running, which the started step accepts
    // for a default case. Rows for other sources change this evidence and leave the rest alone.
    call.evidence.capture =
        RunningCapture{.source = capture::CaptureSource::Mix, .realtime_and_batch = true, .buffer = buffer};
    (void)step;
    return call;
  }

  // Writes the marker that tells the before-speech step its playback has ended. With no marker the
  // step waits; with a marker whose content is `{}` it fails with a code instead.
  void played_before() { testing::write_file(root.path() / playback_marker_name(Stimulus::Before), R"({"completed": true})"); }

  testing::TempDir root;
  // The table's lambdas capture `this` and not this pointer. The table is built while the pointer
  // is still null, and each lambda reads it only when its row runs, so it gets that row's buffer.
  std::shared_ptr<capture::KeptPcm> buffer;
};

// The finished step's page and counts, after the capture stopped.
void finished_page(Call& c) {
  // The controls must be gone from the page: a row that shows them again keeps the step waiting.
  c.seen.recording_controls = false;
  c.seen.summary_visible = true;
  c.state.report.finishes = 1;
  // Clears the capture that `at` put in place, since the step waits while one runs. A row that
  // wants a running capture must therefore set it after calling this helper.
  c.evidence.capture.reset();
  // The WAV is longer than the expected capture, 13 units against 10, and still passes because it
  // begins with those 10. A trailing remainder is allowed; a different beginning is not.
  c.evidence.meeting = CheckedMeeting{kProof, silence(10) + silence(3)};
}

// The reloaded step's page and count, with the proof of the first run stored.
void reloaded_page(Call& c) {
  c.seen.summary_visible = c.seen.image_rendered = c.seen.image_matches = true;
  c.state.report.loads = 1;
  // Stands in for what a confirmed finish would have stored. The reload is compared with this
  // proof, and without it the step fails instead of waiting.
  c.state.stored_proof = kProof;
  c.evidence.capture.reset();
  c.evidence.meeting = CheckedMeeting{kProof, ""};
}

// The report of a mounted default run that did everything.
void complete_report(Call& c) {
  // Fills in only what `at` leaves open. The single start, AI enable and manual capture come from
  // there, so this helper gives a complete report only on a call made by `at`.
  auto& r = c.state.report;
  r.ui_mounted = r.default_mix = r.default_zav = r.manual_saved = r.ai_enabled = r.whole_monitor_source = true;
  r.foreign_fixture_owned = r.full_raster_verified = r.system_overlay_verified = r.native_whitelist_stable = true;
  r.native_whitelist_verified = r.native_cursor_reference_verified = r.positive_own_marker = r.own_ui_excluded = true;
  r.incognito_entered = r.incognito_hidden = r.incognito_sampling = r.incognito_associated = true;
  r.restored_position = r.before_speech_complete = r.incognito_speech_complete = r.summary_saved = true;
  r.wav_matches_capture = r.history_matches = r.screenshot_rendered = r.reload_matches = true;
  // Exactly one finish and one load belong to a complete run; a report with two loads does not
  // pass.
  r.finishes = r.loads = 1;
  r.samples_visible = r.samples_incognito = r.zav_text_decisions = r.frames_validated = 4;
  r.final_speech_events = 4;
}

// One row of the table: where the run stands, what is changed in the prepared call, and what must
// come out.
struct Case {
  const char* name;
  Step step;
  std::uint64_t counter;
  // Runs on the call after `at` has prepared it, so it overrides the defaults.
  std::function<void(Call&)> change;
  // The verdict: confirmed or not, or the failure's code.
  bool confirmed;
  // Empty means the step must return a verdict, and `confirmed` is then compared. Otherwise it is
  // the exact error message expected, and `confirmed` is not looked at.
  std::string_view failure;
  // Checked for failing rows too, where it equals the starting counter. A confirmed step raises it
  // by one, except a repeated ready and the finish, which leave it as it was.
  std::uint64_t counter_after;
  std::function<void(const WholeMonitorCaseState&)> expect;
};

// Rows without a change or a check name these two functions because calling an empty
// `std::function` would throw.
void nothing(Call&) {}
void no_check(const WholeMonitorCaseState&) {}

TEST_F(WholeMonitorStepsTest, EachStepIsConfirmedOnItsEvidenceAlone) {
  const Case cases[] = {
      {"ready before the case is armed", Step::Ready, 0,
       [](Call& c) {
         // Start is shown as enabled in this row, so the unarmed case alone is what holds the step
         // back.
         c.state.mounted_ready = false;
         c.seen.start_ready = true;
       },
       false, "", 0, no_check},
      {"ready with Start enabled", Step::Ready, 0, [](Call& c) { c.seen.start_ready = true; }, true, "", 1,
       [](const WholeMonitorCaseState& s) { EXPECT_TRUE(s.report.ui_mounted); }},
      {"ready with Start hidden", Step::Ready, 0, nothing, false, "", 0, no_check},
      {"ready at 0 in a readback", Step::Ready, 0,
       [](Call& c) {
         // The same page confirms the step at 0 in an ordinary run; in a readback it must wait.
         c.state.readback = true;
         c.seen.start_ready = true;
       },
       false, "", 0, no_check},
      {"ready again at 1", Step::Ready, 1, nothing, true, "", 1,
       [](const WholeMonitorCaseState& s) { EXPECT_FALSE(s.report.ui_mounted); }},
      {"ready after the reload", Step::Ready, 9, nothing, true, "", 9,
       [](const WholeMonitorCaseState& s) { EXPECT_TRUE(s.report.ui_mounted); }},
      {"started on the mix", Step::Started, 1, [](Call& c) { c.state.capture_buffer.reset(); }, true, "", 2,
       [this](const WholeMonitorCaseState& s) {
         // In a default case the mix is recorded in its own flag and `source_matches` stays empty;
         // the system case below does the reverse.
         EXPECT_TRUE(s.report.default_mix);
         EXPECT_FALSE(s.report.source_matches.has_value());
         // The row emptied the record's buffer beforehand, so this shows that the step itself took
         // it over from the running capture.
         EXPECT_EQ(s.capture_buffer, buffer);
       }},
      {"started on the microphone", Step::Started, 1,
       [](Call& c) { c.evidence.capture->source = capture::CaptureSource::Microphone; }, false, "", 1, no_check},
      {"started in the system case", Step::Started, 1,
       [](Call& c) {
         c.state.system_variant = true;
         c.evidence.capture->source = capture::CaptureSource::System;
       },
       true, "", 2,
       [](const WholeMonitorCaseState& s) {
         // Comparing the optional with `true` fails both when it is empty and when it holds false,
         // so the step must have set it.
         EXPECT_TRUE(s.report.source_matches == true);
         EXPECT_FALSE(s.report.default_mix);
       }},
      {"started without the batch transcription", Step::Started, 1,
       [](Call& c) { c.evidence.capture->realtime_and_batch = false; }, false, "", 1, no_check},
      {"started on a capture no start made", Step::Started, 1, [](Call& c) { c.evidence.capture->source.reset(); },
       false, "", 1, no_check},
      {"started twice", Step::Started, 1, [](Call& c) { c.state.report.starts = 2; }, false, "", 1, no_check},
      {"started with no capture", Step::Started, 1, [](Call& c) { c.evidence.capture.reset(); }, false, "", 1,
       no_check},
      {"ai_enabled", Step::AiEnabled, 2, [](Call& c) { c.seen.ai_checked = true; }, true, "", 3, no_check},
      {"ai_enabled after one sample", Step::AiEnabled, 2,
       [](Call& c) {
         c.seen.ai_checked = true;
         c.state.report.samples_visible = 1;
       },
       false, "", 2, no_check},
      {"manual_saved", Step::ManualSaved, 3, [](Call& c) { c.seen.manual_count = 1; }, true, "", 4,
       [this](const WholeMonitorCaseState& s) { EXPECT_EQ(s.capture_mark, buffer->size()); }},
      {"manual_saved with two shown", Step::ManualSaved, 3, [](Call& c) { c.seen.manual_count = 2; }, false, "", 3,
       no_check},
      {"manual_saved at counter 2", Step::ManualSaved, 2, [](Call& c) { c.seen.manual_count = 1; }, false,
       "whole_monitor_checkpoint_order", 2, no_check},
      {"before_speech heard after the mark", Step::BeforeSpeech, 4,
       [this](Call& c) {
         // The mark is taken before the speech is appended, so the utterance lies behind it and
         // can be heard. The next row swaps these two lines and must wait, although the buffer
         // holds the same bytes.
         c.state.capture_mark = buffer->size();
         append(*buffer, utterance(50));
         played_before();
         c.seen.transcript_visible = true;
       },
       true, "", 5, [](const WholeMonitorCaseState& s) { EXPECT_TRUE(s.report.before_speech_complete); }},
      {"before_speech heard only before the mark", Step::BeforeSpeech, 4,
       [this](Call& c) {
         append(*buffer, utterance(50));
         c.state.capture_mark = buffer->size();
         played_before();
         c.seen.transcript_visible = true;
       },
       false, "", 4, no_check},
      {"before_speech with a mark past the buffer's end", Step::BeforeSpeech, 4,
       [this](Call& c) {
         append(*buffer, utterance(50));
         // Four times the buffer's size is a position that does not exist. The step must treat
         // this as nothing heard yet and wait, neither reading there nor failing.
         c.state.capture_mark = buffer->size() * 4;
         played_before();
         c.seen.transcript_visible = true;
       },
       false, "", 4, no_check},
      {"before_speech before the playback ended", Step::BeforeSpeech, 4,
       [this](Call& c) {
         // No marker is written here. The earlier rows wrote one, so this row depends on the
         // directory being emptied before each row.
         append(*buffer, utterance(50));
         c.seen.transcript_visible = true;
       },
       false, "", 4, no_check},
      {"before_speech with no decided reference", Step::BeforeSpeech, 4,
       [this](Call& c) {
         append(*buffer, utterance(50));
         played_before();
         c.seen.transcript_visible = true;
         // Speech, marker and visible transcript are all present, which leaves the missing
         // decision as the one reason to wait.
         c.state.decided_references.clear();
       },
       false, "", 4, no_check},
      {"before_speech with a marker of another content", Step::BeforeSpeech, 4,
       [this](Call&) { testing::write_file(root.path() / playback_marker_name(Stimulus::Before), "{}"); }, false,
       "recording_ui_playback_marker_invalid", 4, no_check},
      {"restored at 5", Step::Restored, 5, [](Call& c) { c.state.report.restored_position = true; }, false, "", 5,
       no_check},
      {"restored at 7", Step::Restored, 7, [](Call& c) { c.state.report.restored_position = true; }, true, "", 8,
       no_check},
      {"restored with one sample since", Step::Restored, 7,
       [](Call& c) {
         c.state.report.restored_position = true;
         c.state.samples_after_restore = 1;
       },
       false, "", 7, no_check},
      {"finished", Step::Finished, 8, finished_page, true, "", 9,
       [](const WholeMonitorCaseState& s) {
         // The proof carried by the checked meeting is now in the record, where the reloaded step
         // will look for it.
         EXPECT_TRUE(s.stored_proof == kProof);
         EXPECT_TRUE(s.report.summary_saved && s.report.wav_matches_capture && s.report.history_matches);
       }},
      {"finished while a capture runs", Step::Finished, 8,
       [this](Call& c) {
         // The helper comes first because it clears the capture; in the other order the capture
         // set here would be lost.
         finished_page(c);
         c.evidence.capture = RunningCapture{.source = capture::CaptureSource::Mix, .buffer = buffer};
       },
       false, "", 8, no_check},
      {"finished with the Stop pill shown", Step::Finished, 8,
       [](Call& c) {
         finished_page(c);
         c.seen.recording_controls = true;
       },
       false, "", 8, no_check},
      {"finished without a meeting", Step::Finished, 8,
       [](Call& c) {
         finished_page(c);
         // A missing meeting id contradicts a run that has reached this step, so it ends in a
         // failure code and not in waiting.
         c.state.session_id.reset();
       },
       false, "whole_monitor_session_missing", 8, no_check},
      {"finished without the display", Step::Finished, 8,
       [](Call& c) {
         finished_page(c);
         c.state.display.reset();
       },
       false, "whole_monitor_state_missing", 8, no_check},
      {"finished whose meeting fails its verification", Step::Finished, 8,
       [](Call& c) {
         finished_page(c);
         // The evidence holds either a checked meeting or an error. The error's own code must come
         // out as the step's failure.
         c.evidence.meeting = check_failure("whole_monitor_summary_missing");
       },
       false, "whole_monitor_summary_missing", 8, no_check},
      {"finished whose WAV does not begin with the capture", Step::Finished, 8,
       [](Call& c) {
         finished_page(c);
         // The proof is right and only the audio differs from the expected silence. That leaves
         // the step waiting, unlike a failed verification.
         c.evidence.meeting = CheckedMeeting{kProof, utterance(10)};
       },
       false, "", 8, no_check},
      {"reloaded", Step::Reloaded, 9, reloaded_page, true, "", 10,
       [](const WholeMonitorCaseState& s) {
         EXPECT_TRUE(s.report.history_matches && s.report.screenshot_rendered && s.report.reload_matches);
       }},
      {"reloaded with no proof stored", Step::Reloaded, 9,
       [](Call& c) {
         reloaded_page(c);
         // Taken away after the helper has stored it, so that the proof is the only thing missing.
         c.state.stored_proof.reset();
       },
       false, "whole_monitor_proof_missing", 9, no_check},
      {"reloaded whose meeting changed", Step::Reloaded, 9,
       [](Call& c) {
         reloaded_page(c);
         auto changed = kProof;
         // One differing field is enough for the reload to count as changed.
         changed.image_file = "g.png";
         c.evidence.meeting = CheckedMeeting{changed, ""};
       },
       false, "whole_monitor_reload_changed", 9, no_check},
      {"reloaded before the image matches", Step::Reloaded, 9,
       [](Call& c) {
         reloaded_page(c);
         // An image that does not match yet is a matter of waiting, while a changed meeting is a
         // failure.
         c.seen.image_matches = false;
       },
       false, "", 9, no_check},
      {"finish of a complete run", Step::Finish, 10, complete_report, true, "", 10,
       [](const WholeMonitorCaseState& s) {
         EXPECT_TRUE(s.finished && s.report.passed && s.report.cleanup_complete);
         EXPECT_EQ(s.report.phase, "complete");
       }},
      // The system variant's record as installed, started on the system source.
      {"finish of a complete system run", Step::Finish, 10,
       [](Call& c) {
         c.state.system_variant = true;
         // Builds a system case the regular way and copies two of its report fields, because the
         // record made by `at` is filled by hand and lacks what installing that variant sets.
         const auto installed = sealed_case::new_whole_monitor_case(c.state.root, 0, false, true).report;
         c.state.report.capture_source = installed.capture_source;
         c.state.report.settings_restored = installed.settings_restored;
         complete_report(c);
         // Must follow `complete_report`, which sets the mix flag for a default run. A system run
         // passes with that flag off and `source_matches` true.
         c.state.report.default_mix = false;
         c.state.report.source_matches = true;
       },
       true, "", 10, [](const WholeMonitorCaseState& s) { EXPECT_TRUE(s.finished && s.report.passed); }},
      {"a visible error", Step::AiEnabled, 2, [](Call& c) { c.seen.error_visible = true; }, false,
       "whole_monitor_error_visible", 2, no_check},
      {"the driver's failure", Step::Fail, 3, nothing, false, "whole_monitor_driver_failed", 3, no_check},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows append speech to the buffer, so each gets a new one holding only silence. It has to
    // exist before `at` copies the pointer into the call.
    buffer = std::make_shared<capture::KeptPcm>();
    append(*buffer, silence(10));
    // Removes playback markers left by earlier rows. The call deletes the root directory as well,
    // so it is created again for rows that write into it.
    std::filesystem::remove_all(root.path());
    std::filesystem::create_directories(root.path());
    auto call = at(c.step, c.counter);
    c.change(call);
    // Copied after the row's change and before the step, so only the step's own effects show up as
    // differences. The copy shares the buffer, and the comparison below is of pointers, not of
    // audio.
    const WholeMonitorCaseState before = call.state;
    const auto verdict = advance_whole_monitor_step(call.state, c.step, call.seen, call.evidence);
    if (c.failure.empty()) {
      // A failed assertion leaves the whole test, so the rows after it do not run. It also guards
      // the dereference of the verdict below.
      ASSERT_TRUE(verdict) << verdict.error().message;
      EXPECT_EQ(verdict->confirmed, c.confirmed);
      // A step that waits must leave the report, buffer, mark, stored proof and finished flag as
      // they were.
      if (!c.confirmed) {
        auto unchanged = before;
        unchanged.latest_snapshot = call.seen;
        EXPECT_TRUE(call.state.report == unchanged.report);
        EXPECT_EQ(call.state.capture_buffer, unchanged.capture_buffer);
        EXPECT_EQ(call.state.capture_mark, unchanged.capture_mark);
        EXPECT_TRUE(call.state.stored_proof == unchanged.stored_proof);
        EXPECT_EQ(call.state.finished, unchanged.finished);
      }
    } else {
      ASSERT_FALSE(verdict);
      EXPECT_EQ(verdict.error().message, c.failure);
    }
    EXPECT_EQ(call.state.case_step, c.counter_after);
    // The page's snapshot is recorded whatever the outcome, for waiting and failing steps as well.
    EXPECT_TRUE(call.state.latest_snapshot == call.seen);
    c.expect(call.state);
  }
}

// This case stands outside the table because an unconfirmed finish does change the report, which
// the table forbids for unconfirmed rows.
TEST_F(WholeMonitorStepsTest, AFinishThatMissesTheContractKeepsItsPhaseAndStaysNotPassed) {
  auto call = at(Step::Finish, 10);
  complete_report(call);
  // One load too many, 2 where a complete run has 1, is the only departure from a passing report.
  call.state.report.loads = 2;
  const auto verdict = advance_whole_monitor_step(call.state, Step::Finish, call.seen, call.evidence);
  ASSERT_TRUE(verdict);
  EXPECT_FALSE(verdict->confirmed);
  EXPECT_FALSE(call.state.report.passed);
  EXPECT_FALSE(call.state.finished);
  // The phase and the cleanup flag are written even though the contract is missed; only the passed
  // and finished flags are withheld.
  EXPECT_EQ(call.state.report.phase, "complete");
  EXPECT_TRUE(call.state.report.cleanup_complete);
  EXPECT_EQ(call.state.case_step, 10u);
}

TEST_F(WholeMonitorStepsTest, OnlyTheManualScreenshotPublishesACapturePhase) {
  auto call = at(Step::ManualSaved, 3);
  call.seen.manual_count = 1;
  auto verdict = advance_whole_monitor_step(call.state, Step::ManualSaved, call.seen, call.evidence);
  ASSERT_TRUE(verdict && verdict->confirmed);
  EXPECT_TRUE(verdict->capture_phase == "whole_monitor_before_speech_ready");
  call.seen.ai_checked = true;
  // The confirmed screenshot moved the counter from 3 to 4. It is set back to 2 so that the same
  // record can take the AI step.
  call.state.case_step = 2;
  verdict = advance_whole_monitor_step(call.state, Step::AiEnabled, call.seen, call.evidence);
  ASSERT_TRUE(verdict && verdict->confirmed);
  EXPECT_FALSE(verdict->capture_phase);
}

// The verification runs only for a finished or reloaded step at its counter whose page and
// counts allow it, and for a reload against the stored proof's meeting.
TEST_F(WholeMonitorStepsTest, TheMeetingIsCheckedOnlyWhenTheStepCanBeConfirmed) {
  auto call = at(Step::Finished, 8);
  finished_page(call);
  // The step's evidence is not passed in, so the request can rest only on the record, the page and
  // the final flag.
  auto check = meeting_check_for(call.state, Step::Finished, call.seen, false);
  ASSERT_TRUE(check);
  EXPECT_EQ(check->session_id, "meeting-1");
  // The record has no stored proof at this point, so the width comes from its display.
  EXPECT_EQ(check->width, 640u);
  EXPECT_FALSE(check->stored_proof);
  // Only the last argument differs from the call that asked for a check, and it alone prevents
  // one.
  EXPECT_FALSE(meeting_check_for(call.state, Step::Finished, call.seen, true));
  // The counter is 8 and a reload belongs to 9, so nothing is requested.
  EXPECT_FALSE(meeting_check_for(call.state, Step::Reloaded, call.seen, false));
  call.state.display.reset();
  EXPECT_FALSE(meeting_check_for(call.state, Step::Finished, call.seen, false));

  auto reload = at(Step::Reloaded, 9);
  reloaded_page(reload);
  // Made to differ from the proof's session on purpose: the check must name `meeting-1` from the
  // stored proof, not the record's current id.
  reload.state.session_id = "another";
  check = meeting_check_for(reload.state, Step::Reloaded, reload.seen, false);
  ASSERT_TRUE(check);
  EXPECT_EQ(check->session_id, "meeting-1");
  EXPECT_TRUE(check->stored_proof == kProof);
}

TEST(WholeMonitorStepArgumentTest, TakesANameOrAnObjectOfOneNameAndNothingElse) {
  struct Row {
    const char* json;
    // Empty means that the JSON must be refused.
    std::optional<WholeMonitorStep> step;
  };
  // The object form takes one known name with a null value. Two names, no name, or a value such as
  // 1 are refused, as is an unknown name in the string form.
  const Row rows[] = {{R"("restored")", WholeMonitorStep::Restored},
                      {R"({"finish": null})", WholeMonitorStep::Finish},
                      {R"("paused")", std::nullopt},
                      {R"({"finish": null, "fail": null})", std::nullopt},
                      {R"({})", std::nullopt},
                      {R"({"finish": 1})", std::nullopt}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    const auto read = core::read_json<WholeMonitorStep>(core::Json::parse(row.json));
    // Covers both directions: a valid text that is refused and an invalid one that is accepted
    // each fail here. The condition below then keeps the dereference to rows where both sides hold
    // a step.
    EXPECT_EQ(read.has_value(), row.step.has_value());
    if (read && row.step) {
      EXPECT_EQ(*read, *row.step);
    }
  }
}

TEST(WholeMonitorSnapshotArgumentTest, TakesExactlyItsNineKeysOrTheirValuesInOrder) {
  // The array form goes by position, with the count in fourth place. Reordering the snapshot's
  // fields would give these values other meanings.
  const auto snapshot = core::read_json<WholeMonitorSnapshot>(
      core::Json::parse(R"([true, false, true, 3, false, true, false, true, false])"));
  ASSERT_TRUE(snapshot) << snapshot.error().message;
  // Fields not named here keep their defaults, so the comparison also shows that the false entries
  // landed where they belong.
  EXPECT_TRUE(*snapshot == (WholeMonitorSnapshot{.start_ready = true,
                                                 .ai_checked = true,
                                                 .manual_count = 3,
                                                 .summary_visible = true,
                                                 .image_matches = true}));
  // In turn: all nine keys plus a tenth, a single key with the others absent, and a full array
  // whose count is negative.
  const char* refused[] = {
      (R"({"startReady":true,"recordingControls":false,"aiChecked":false,"manualCount":0,"transcriptVisible":false,)"
       R"("summaryVisible":false,"imageRendered":false,"imageMatches":false,"errorVisible":false,"extra":1})"),
      R"({"startReady":true})",
      R"([true, false, true, -1, false, true, false, true, false])"};
  for (const char* json : refused) EXPECT_FALSE(core::read_json<WholeMonitorSnapshot>(core::Json::parse(json))) << json;
}

}  // namespace whole_monitor_steps_test
}  // namespace quorvil::selfcheck
