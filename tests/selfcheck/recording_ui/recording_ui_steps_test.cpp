// The recording UI driver's steps over prepared case states: each step is confirmed only on its
// evidence, waits without it and changes nothing then, and fails with its code where the
// evidence contradicts the run; the counter moves by the order rule.
#include "selfcheck/recording_ui/recording_ui_steps.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/json_read.h"
#include "core/sha256.h"
#include "selfcheck/recording_ui/recording_ui_proof.h"
#include "selfcheck/recording_ui/recording_ui_stimuli.h"
#include "support/recording_ui_meeting.h"
#include "support/speech_pcm.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

using sealed_case::RecordingUiCaseState;
using sealed_case::RecordingUiSnapshot;
using Step = RecordingUiStep;
using testing::silence;
using testing::utterance;

// A fixed instant instead of the real clock, so the settle time can be hit or missed by exactly
// one millisecond. The hour keeps it apart from a default time point, which an unset last
// transition would equal.
const auto kStart = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);

// Reads the string's bytes in place as the unsigned bytes the buffer takes. No byte is converted,
// so digests and sizes worked out from the strings can be compared with those of the buffer.
void append(capture::KeptPcm& buffer, const std::string& pcm) {
  buffer.append(std::span(reinterpret_cast<const std::uint8_t*>(pcm.data()), pcm.size()));
}

// One prepared call: the case record at the counter of its step, what the page shows and the
// capture that runs.
struct Call {
  // Both input and result: the step under test changes this record in place, and the checks read
  // it afterwards.
  RecordingUiCaseState state;
  RecordingUiSnapshot seen;
  // The capture in here is optional. Resetting it stands for a page on which no recording runs any
  // more, which the finished step waits for.
  StepEvidence evidence;
};

// The record and the running capture that at() prepares share one buffer, so bytes a case appends
// after at() are seen through both. The tables' functions reach the buffer and the root through
// the fixture, so they use the buffer in place when they run, not the one in place when the table
// was built.
class RecordingUiStepsTest : public ::testing::Test {
 protected:
  // An armed default case at `step`, recording into a buffer that holds a second of silence,
  // its last transition at the start and the page showing the recording controls.
  Call at(Step step) {
    Call call;
    auto& s = call.state;
    s.root = root.path();
    s.armed = true;
    // A step is due when the counter equals its own number, and confirming it adds one: Started is
    // 1 and leaves 2, Paused is 5 and leaves 6. The numbers in the tables follow from this, except
    // for Ready and Fail.
    s.step = static_cast<std::uint64_t>(step);
    s.last_transition = kStart;
    s.capture_buffer = buffer;
    // In the order before, paused, after. The case with a silent reference relies on this when it
    // replaces index 1 for the paused speech.
    s.stimulus_references = std::array<std::string, 3>{utterance(50), utterance(45), utterance(50)};
    // The counts the early steps ask for are exactly one; two starts hold Started back. Pauses,
    // resumes and finishes are not set here, so a case about those steps sets its own count.
    s.report.starts = s.report.ai_enables = s.report.manual_captures = 1;
    s.report.default_zav = s.report.zav_decision_saved = true;
    // Two samples are the least AiEnabled accepts here, as the case with one sample waits.
    // PausedSpeech also compares this number with the one kept at the pause.
    s.report.samples = 2;
    s.report.final_speech_events = 1;
    call.seen.recording_controls = true;
    // The time lies exactly at the end of the settle time after the last transition. That is
    // already enough for Paused, so the limit is inclusive.
    call.evidence = {.capture = RunningCapture{.source = capture::CaptureSource::Mix,
                                               .realtime_and_batch = true,
                                               .buffer = buffer},
                     .now = kStart + kPauseSettle};
    return call;
  }

  // Leaves the file that says a stimulus has finished playing. Without it a speech step waits;
  // with content other than the default, a case can make the marker invalid.
  void played(Stimulus stimulus, const std::string& content = R"({"completed": true})") {
    testing::write_file(root.path() / playback_marker_name(stimulus), content);
  }

  testing::TempDir root;
  // Ten units make the second of silence. Its digest and size are the known starting point from
  // which the pause cases build their snapshots by hand.
  std::shared_ptr<capture::KeptPcm> buffer = [] {
    auto kept = std::make_shared<capture::KeptPcm>();
    append(*kept, silence(10));
    return kept;
  }();
};

struct Case {
  const char* name;
  Step step;
  // Runs on the record that at() prepared, just before the step, so it needs to state just what
  // differs from a good run.
  std::function<void(Call&)> change;
  // The verdict: confirmed or not, or the failure's code.
  bool confirmed;
  // Empty when no error is expected, and then the confirmed flag decides between a confirmed and a
  // waiting step. When a code is given, the flag is not looked at.
  std::string_view failure;
  std::uint64_t counter_after;
  // Called without a check for an empty function, which would throw, so cases with nothing more to
  // look at pass no_check.
  std::function<void(const RecordingUiCaseState&)> expect;
};

void nothing(Call&) {}
void no_check(const RecordingUiCaseState&) {}

// Judges the prepared call: the verdict or code of the case, a step that waits changes nothing
// but the latest snapshot, and the counter after.
void expect_verdict(const Case& c, Call& call) {
  // Copied after the case's change and before the step, so the comparison below shows what the
  // step itself wrote.
  const RecordingUiCaseState before = call.state;
  const auto verdict = advance_recording_ui_step(call.state, c.step, call.seen, call.evidence);
  if (c.failure.empty()) {
    // A failed ASSERT returns from this helper alone. The rest of this case is skipped, and the
    // caller's loop goes on with the next one.
    ASSERT_TRUE(verdict) << verdict.error().message;
    EXPECT_EQ(verdict->confirmed, c.confirmed);
    if (!c.confirmed) {
      auto unchanged = before;
      // What the page showed is recorded even by a step that waits, so it is the one difference
      // allowed. A step that wrote a report field before finding its evidence incomplete would
      // fail here.
      unchanged.latest_snapshot = call.seen;
      EXPECT_TRUE(call.state == unchanged);
    }
  } else {
    ASSERT_FALSE(verdict);
    EXPECT_EQ(verdict.error().message, c.failure);
  }
  EXPECT_EQ(call.state.step, c.counter_after);
  // Stands outside the branches because the snapshot is also kept when the step fails.
  EXPECT_TRUE(call.state.latest_snapshot == call.seen);
  c.expect(call.state);
}

// Ready is the one step here confirmed at several counters. At 0 it needs an enabled Start button
// and moves to 1. At 1 and at 10, after the reload, it is confirmed without the button and leaves
// the counter alone; at 10 it also marks the page as mounted, at 1 it does not.
TEST_F(RecordingUiStepsTest, EachStepIsConfirmedOnItsEvidenceAlone) {
  const Case cases[] = {
      {"ready before the case is armed", Step::Ready,
       [](Call& c) {
         // The page alone would be enough here, so the wait comes from the case not being armed.
         c.state.armed = false;
         c.seen.start_ready = true;
       },
       false, "", 0, [](const RecordingUiCaseState& s) { EXPECT_FALSE(s.report.ui_mounted); }},
      {"ready with Start enabled", Step::Ready, [](Call& c) { c.seen.start_ready = true; }, true, "", 1,
       [](const RecordingUiCaseState& s) { EXPECT_TRUE(s.report.ui_mounted); }},
      {"ready with Start hidden", Step::Ready, nothing, false, "", 0, no_check},
      {"ready at 0 in a readback", Step::Ready,
       [](Call& c) {
         // Start is enabled as in the confirmed case, so the readback flag alone holds the step
         // back at counter 0.
         c.state.readback = true;
         c.seen.start_ready = true;
       },
       false, "", 0, no_check},
      {"ready again at 1", Step::Ready, [](Call& c) { c.state.step = 1; }, true, "", 1,
       [](const RecordingUiCaseState& s) { EXPECT_FALSE(s.report.ui_mounted); }},
      {"ready after the reload", Step::Ready, [](Call& c) { c.state.step = 10; }, true, "", 10,
       [](const RecordingUiCaseState& s) { EXPECT_TRUE(s.report.ui_mounted); }},
      {"started on the mix", Step::Started, [](Call& c) { c.state.capture_buffer.reset(); }, true, "", 2,
       [this](const RecordingUiCaseState& s) {
         EXPECT_TRUE(s.report.default_mix);
         // The case emptied the record's buffer first, so finding it again shows that the step
         // took it from the running capture. The transition time is likewise the time of the
         // evidence, from which a later pause measures its settle time.
         EXPECT_EQ(s.capture_buffer, buffer);
         EXPECT_EQ(s.last_transition, kStart + kPauseSettle);
       }},
      {"started on the system source in the default case", Step::Started,
       [](Call& c) { c.evidence.capture->source = capture::CaptureSource::System; }, false, "", 1, no_check},
      {"started in the system case", Step::Started,
       [](Call& c) {
         // The system flag changes which source is accepted: the same source without the flag
         // waits at 1. The match is then reported as source_matches, while default_mix stays
         // false.
         c.state.system = true;
         c.evidence.capture->source = capture::CaptureSource::System;
       },
       true, "", 2,
       [](const RecordingUiCaseState& s) {
         EXPECT_TRUE(s.report.source_matches == true);
         EXPECT_FALSE(s.report.default_mix);
       }},
      {"started on the microphone", Step::Started,
       [](Call& c) { c.evidence.capture->source = capture::CaptureSource::Microphone; }, false, "", 1, no_check},
      {"started without the batch transcription", Step::Started,
       [](Call& c) { c.evidence.capture->realtime_and_batch = false; }, false, "", 1, no_check},
      {"started twice", Step::Started, [](Call& c) { c.state.report.starts = 2; }, false, "", 1, no_check},
      {"ai_enabled", Step::AiEnabled, [](Call& c) { c.seen.ai_checked = true; }, true, "", 3, no_check},
      {"ai_enabled after one sample", Step::AiEnabled,
       [](Call& c) {
         c.seen.ai_checked = true;
         // The box is checked as in the confirmed case, so the missing second sample is what makes
         // the step wait.
         c.state.report.samples = 1;
       },
       false, "", 2, no_check},
      {"manual_saved", Step::ManualSaved, [](Call& c) { c.seen.manual_count = 1; }, true, "", 4,
       [this](const RecordingUiCaseState& s) { EXPECT_EQ(s.capture_mark, buffer->size()); }},
      {"before_speech heard after the mark", Step::BeforeSpeech,
       [this](Call& c) {
         // The mark is set before the speech is appended, so the utterance lies in the part that
         // is searched. The order of these two lines is the whole difference from the next case.
         c.state.capture_mark = buffer->size();
         append(*buffer, utterance(50) + silence(5));
         played(Stimulus::Before);
         c.seen.transcript_visible = true;
       },
       true, "", 5, [](const RecordingUiCaseState& s) { EXPECT_TRUE(s.report.before_audio_complete); }},
      {"before_speech heard before the mark only", Step::BeforeSpeech,
       [this](Call& c) {
         // The same speech now lies before the mark, and six seconds of silence follow it. The
         // marker and the transcript are present, so the step must look at the sound after the
         // mark and not just find some sound in the buffer.
         append(*buffer, utterance(50));
         c.state.capture_mark = buffer->size();
         append(*buffer, silence(60));
         played(Stimulus::Before);
         c.seen.transcript_visible = true;
       },
       false, "", 4, [](const RecordingUiCaseState& s) { EXPECT_FALSE(s.report.before_audio_complete); }},
      {"before_speech not played yet", Step::BeforeSpeech,
       [this](Call& c) {
         // Speech and transcript are there but the marker is absent. That is evidence still to
         // come, so the step waits; a marker that exists with wrong content fails with a code in
         // the next case.
         append(*buffer, utterance(50) + silence(5));
         c.seen.transcript_visible = true;
       },
       false, "", 4, no_check},
      {"before_speech with a broken marker", Step::BeforeSpeech,
       [this](Call&) { played(Stimulus::Before, R"({"completed": false})"); }, false,
       "recording_ui_playback_marker_invalid", 4, no_check},
      {"paused after two seconds", Step::Paused,
       [](Call& c) {
         c.seen.paused = true;
         c.state.report.pauses = 1;
       },
       true, "", 6,
       [](const RecordingUiCaseState& s) {
         ASSERT_TRUE(s.paused_snapshot);
         // The digest covers the whole buffer, not the part after the mark, so bytes added while
         // paused change it. The sample count is kept beside it, taken from the report's 2.
         EXPECT_EQ(s.paused_snapshot->digest, core::sha256_hex(silence(10)));
         EXPECT_EQ(s.paused_snapshot->bytes, silence(10).size());
         EXPECT_EQ(s.paused_snapshot->samples, 2u);
       }},
      {"paused within two seconds of the last step", Step::Paused,
       [](Call& c) {
         c.seen.paused = true;
         c.state.report.pauses = 1;
         // One millisecond short of the settle time. The step waits and takes no snapshot, so a
         // capture that may not have settled does not become the reference for the paused speech.
         c.evidence.now = kStart + kPauseSettle - std::chrono::milliseconds(1);
       },
       false, "", 5, [](const RecordingUiCaseState& s) { EXPECT_FALSE(s.paused_snapshot); }},
      {"paused_speech left out of the capture", Step::PausedSpeech,
       [this](Call& c) {
         played(Stimulus::Paused);
         // Built by hand as the Paused step would store it for this buffer: digest, size and the
         // report's two samples. With all three unchanged, the played speech counts as left out.
         c.state.paused_snapshot = sealed_case::PausedSnapshot{core::sha256_hex(silence(10)), buffer->size(), 2};
       },
       true, "", 7, [](const RecordingUiCaseState& s) { EXPECT_TRUE(s.report.paused_audio_excluded); }},
      {"paused_speech captured while paused", Step::PausedSpeech,
       [this](Call& c) {
         played(Stimulus::Paused);
         c.state.paused_snapshot = sealed_case::PausedSnapshot{core::sha256_hex(silence(10)), buffer->size(), 2};
         // Appended after the snapshot was taken, so size and digest no longer agree. Waiting
         // could not mend that, so the step fails at once.
         append(*buffer, utterance(5));
       },
       false, "recording_ui_paused_capture_changed", 6, no_check},
      {"paused_speech with a new sample while paused", Step::PausedSpeech,
       [this](Call& c) {
         played(Stimulus::Paused);
         // The snapshot says 1 and the report says 2, which means a sample was added during the
         // pause. The audio is unchanged, so the sample count alone leads to the same code.
         c.state.paused_snapshot = sealed_case::PausedSnapshot{core::sha256_hex(silence(10)), buffer->size(), 1};
       },
       false, "recording_ui_paused_capture_changed", 6, no_check},
      {"paused_speech with a silent reference", Step::PausedSpeech,
       [this](Call& c) {
         played(Stimulus::Paused);
         // The capture is unchanged, but leaving out a silent stimulus shows nothing about the
         // pause. The step therefore waits instead of reporting the audio as excluded.
         c.state.paused_snapshot = sealed_case::PausedSnapshot{core::sha256_hex(silence(10)), buffer->size(), 2};
         (*c.state.stimulus_references)[1] = silence(45);
       },
       false, "", 6, no_check},
      {"resumed", Step::Resumed, [](Call& c) { c.state.report.resumes = 1; }, true, "", 8,
       [this](const RecordingUiCaseState& s) { EXPECT_EQ(s.capture_mark, buffer->size()); }},
      {"resumed at the counter of paused", Step::Resumed,
       [](Call& c) {
         // Resumed is due at 7. Its own evidence is given, so the failure comes from the order
         // rule, and the counter stays at 5.
         c.state.step = 5;
         c.state.report.resumes = 1;
       },
       false, "recording_ui_checkpoint_order", 5, no_check},
      {"after_speech without a meeting", Step::AfterSpeech, nothing, false, "recording_ui_session_missing", 8,
       no_check},
      {"finished while a capture runs", Step::Finished,
       [](Call& c) {
         // The page already shows the summary, but at() leaves a capture running, so the step
         // waits. The next case removes that capture and gets as far as the meeting, which this
         // record does not have.
         c.seen.recording_controls = false;
         c.seen.summary_visible = true;
         c.state.report.finishes = 1;
       },
       false, "", 9, no_check},
      {"finished without a meeting", Step::Finished,
       [](Call& c) {
         c.seen.recording_controls = false;
         c.seen.summary_visible = true;
         c.state.report.finishes = 1;
         c.evidence.capture.reset();
       },
       false, "recording_ui_session_missing", 9, no_check},
      {"reloaded without a meeting", Step::Reloaded,
       [](Call& c) { c.seen.summary_visible = c.seen.image_rendered = c.seen.image_matches = true; }, false,
       "recording_ui_session_missing", 10, no_check},
      {"finish with a report that misses a requirement", Step::Finish, nothing, false,
       "recording_ui_contract_failed", 11,
       [](const RecordingUiCaseState& s) {
         // The phase says complete even though the contract failed, so the done flag is what tells
         // a passed run from a failed one.
         EXPECT_EQ(s.report.phase, "complete");
         EXPECT_FALSE(s.done);
       }},
      {"a visible error", Step::AiEnabled, [](Call& c) { c.seen.error_visible = true; }, false,
       "recording_ui_error_visible", 2, no_check},
      {"the driver's failure", Step::Fail, nothing, false, "recording_ui_driver_failed", 1, no_check},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases append to the buffer, so each starts from a new one with a second of silence. It has
    // to be in place before at(), which hands the pointer to the record and the capture.
    buffer = std::make_shared<capture::KeptPcm>();
    append(*buffer, silence(10));
    // Removes playback markers left by earlier cases. One left behind would let a later speech
    // step pass, or fail, on evidence that is not its own.
    std::filesystem::remove_all(root.path());
    std::filesystem::create_directories(root.path());
    auto call = at(c.step);
    // Fail has no place of its own in the run, so the counter is put at an ordinary value. The
    // case then shows that the failure leaves it there.
    if (c.step == Step::Fail) call.state.step = 1;
    c.change(call);
    expect_verdict(c, call);
  }
}

TEST_F(RecordingUiStepsTest, TheSpeechMarksPublishTheirCapturePhase) {
  struct PhaseCase {
    Step step;
    std::function<void(Call&)> change;
    // Empty for a step that is confirmed without announcing a phase, as AiEnabled is.
    std::optional<std::string_view> phase;
  };
  const PhaseCase cases[] = {
      {Step::ManualSaved, [](Call& c) { c.seen.manual_count = 1; }, "recording_ui_before_speech_ready"},
      {Step::Paused,
       [](Call& c) {
         c.seen.paused = true;
         c.state.report.pauses = 1;
       },
       "recording_ui_paused_speech_ready"},
      {Step::Resumed, [](Call& c) { c.state.report.resumes = 1; }, "recording_ui_after_speech_ready"},
      {Step::AiEnabled, [](Call& c) { c.seen.ai_checked = true; }, std::nullopt},
  };
  // The buffer and root are shared by these cases without a reset, which works because none of
  // them appends sound or writes a marker.
  for (const auto& c : cases) {
    auto call = at(c.step);
    c.change(call);
    const auto verdict = advance_recording_ui_step(call.state, c.step, call.seen, call.evidence);
    ASSERT_TRUE(verdict && verdict->confirmed);
    EXPECT_TRUE(verdict->capture_phase == c.phase) << kRecordingUiStepNames[static_cast<std::size_t>(c.step)];
  }
}

// The finished and reloaded steps over a stored meeting of the case: both prove the meeting,
// the finish keeps its proof and the reload must find it unchanged.
class RecordingUiStoredMeetingStepsTest : public ::testing::Test, protected testing::RecordingUiMeeting {
 protected:
  // Static, so it has its value before any part of the object is built; the constructor passes it
  // to the base class, which is set up first.
  static constexpr storage::UserId kAccount = 12;
  RecordingUiStoredMeetingStepsTest() : RecordingUiMeeting(kAccount) {}

  // The case at `step` with its meeting known and the page showing the summary.
  Call at(Step step) const {
    // No capture is put into the evidence and no recording controls on the page, as Finished would
    // wait on a running capture.
    Call call;
    auto& s = call.state;
    s.root = m_root;
    s.account = kAccount;
    s.armed = true;
    s.step = static_cast<std::uint64_t>(step);
    s.session_id = testing::kRecordingUiMeeting;
    s.report.finishes = s.report.loads = 1;
    // The same audio as the stored meeting holds, so the finish finds that they match. Two cases
    // below change or empty it.
    s.expected_capture = std::string(1600, '\x02');
    call.seen.summary_visible = call.seen.image_rendered = call.seen.image_matches = true;
    return call;
  }
};

TEST_F(RecordingUiStoredMeetingStepsTest, TheFinishKeepsTheMeetingsProofAndTheReloadFindsItUnchanged) {
  // Works the proof out from the files at the moment of the call, so it must be called after
  // write_meeting() and, in the reload cases, before the meeting is changed.
  const auto proof = [this] { return verify_recording_ui_session(m_root, kAccount, testing::kRecordingUiMeeting); };
  const Case cases[] = {
      {"finished", Step::Finished, nothing, true, "", 10,
       [&](const RecordingUiCaseState& s) {
         EXPECT_TRUE(s.proof == proof().value());
         // The match is reported, not required: with other audio or an empty capture the finish is
         // still confirmed and moves to 10, but this field stays false. An empty capture never
         // counts as a match.
         EXPECT_TRUE(s.report.wav_matches_capture);
         EXPECT_TRUE(s.report.summary_saved && s.report.history_matches && s.report.cleanup_complete);
       }},
      {"finished with audio other than the capture's", Step::Finished,
       [](Call& c) { c.state.expected_capture = std::string(1600, '\x03'); }, true, "", 10,
       [](const RecordingUiCaseState& s) { EXPECT_FALSE(s.report.wav_matches_capture); }},
      {"finished with nothing captured", Step::Finished, [](Call& c) { c.state.expected_capture.clear(); }, true, "",
       10, [](const RecordingUiCaseState& s) { EXPECT_FALSE(s.report.wav_matches_capture); }},
      {"finished while the meeting is processed", Step::Finished,
       [this](Call&) { write_meeting(storage::SessionState::Processing); }, false, "recording_ui_not_completed", 9,
       no_check},
      {"finished without audio", Step::Finished, [this](Call&) { std::filesystem::remove_all(folder() / "audio"); },
       false, "recording_wav_missing", 9, no_check},
      {"reloaded", Step::Reloaded, [&](Call& c) { c.state.proof = proof().value(); }, true, "", 11,
       [](const RecordingUiCaseState& s) {
         EXPECT_TRUE(s.report.history_matches && s.report.screenshot_rendered && s.report.reload_matches);
       }},
      {"reloaded after the summary changed", Step::Reloaded,
       [&](Call& c) {
         // The proof is taken before the summary is edited, so the reload compares the old proof
         // with changed files. The other order would make them agree. The step waits at 10 and
         // does not fail.
         c.state.proof = proof().value();
         write(folder() / "summary.md", "# Summary\n\nProject Atlas, edited.\n");
       },
       false, "", 10, no_check},
      {"reloaded before the history loaded it", Step::Reloaded,
       [&](Call& c) {
         c.state.proof = proof().value();
         // The proof still matches, so what is missing is a load counted by the report.
         c.state.report.loads = 0;
       },
       false, "", 10, no_check},
      {"reloaded before the image matched", Step::Reloaded,
       [&](Call& c) {
         c.state.proof = proof().value();
         c.seen.image_matches = false;
       },
       false, "", 10, no_check},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Writes the meeting again for each case, because earlier ones leave it processing, without
    // audio or with an edited summary. It comes before the change, which may alter these files or
    // take their proof.
    write_meeting();
    auto call = at(c.step);
    c.change(call);
    expect_verdict(c, call);
  }
}

TEST(RecordingUiCallerTest, OnlyTheChatbotWindowOnTheAppsOwnPagesIsAnswered) {
  const struct {
    std::string label, url;
    bool allowed;
  } cases[] = {
      {"chatbot", "app://localhost/", true},
      {"chatbot", "app://localhost", true},
      {"chatbot", "app://localhost/chat?x=1", true},
      {"main", "app://localhost/", false},
      {"recording-ui-fixture", "app://localhost/", false},
      {"chatbot", "app://localhost.evil/", false},
      {"chatbot", "app://other/", false},
      {"chatbot", "http://localhost:1420/", false},
      {"chatbot", "quorvil-recording-ui://localhost/fixture", false},
      {"chatbot", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recording_ui_caller_allowed({c.label, c.url}), c.allowed) << c.label << " " << c.url;
  }
}

TEST(RecordingUiStepNameTest, EveryNameIsItsStepAndNothingElseIsOne) {
  // The position in the name table must be the step's number. The driver's words are read through
  // these names and the counter works with the numbers, so a swapped entry would confirm the wrong
  // step.
  for (std::size_t i = 0; i < kRecordingUiStepNames.size(); ++i) {
    EXPECT_TRUE(core::read_json<Step>(core::Json(kRecordingUiStepNames[i])) == static_cast<Step>(i)) << i;
  }
  // Near misses: names are matched with their case and without trimming, so a capital letter or a
  // trailing space makes a name unknown.
  for (std::string_view other : {"", "Ready", "step", "finish ", "done"}) {
    EXPECT_FALSE(core::read_json<Step>(core::Json(other))) << other;
  }
}

}  // namespace
}  // namespace quorvil::selfcheck
