// The recording check in the program's own states: a private PulseAudio server, the fake
// realtime speech service speaking the passage back sentence by sentence, and the summary from
// the agent server over the fake model. The test plays the synthesised passage into the
// default sink when the check says it is ready, as the outside runner does, and writes the
// playback marker.
#include "selfcheck/recording/mounted_recording_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "account/token_store.h"
#include "agent/opencode_agent_service.h"
#include "agent/managed_sidecar.h"
#include "platform/audio/linux/pulse_backend.h"
#include "support/batch_stt_peer.h"
#include "host/transition_lock.h"
#include "selfcheck/recording/settle_check_capture.h"
#include "settings/settings_state.h"
#include "storage/account_scope.h"
#include "support/net_helpers.h"
#include "support/profile_peer.h"
#include "support/pulse_server.h"
#include "support/recording_app.h"
#include "support/run_task.h"
#include "support/scoped_cwd.h"
#include "support/temp_dir.h"
#include "support/summary_meeting.h"
#include "support/wait.h"

namespace quorvil::selfcheck::recording {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using core::Json;

constexpr const char* kSentences[] = {
    "This is a synthetic quality assurance meeting.", "Alice will send the project recap tomorrow.",
    "Bob will review the budget on Friday.", "The violet lanterns glow over the harbor."};

constexpr std::string_view kSummaryAnswer = R"(<output_locale>en</output_locale>
<title>Synthetic quality assurance meeting</title>
<summary>
## Decisions
- Bob reviews the budget on Friday.
- Alice sends the recap.
{{action_items}}
</summary>
<todos>
```json
{"file_groups":[],"unattached_files":[],"new_files":[],"general":[{"description":"Review the budget","assignee":"Bob","utterances":["U001"]}]}
```
</todos>
<citations>{"items":[]}</citations>)";

// The batch service hears the whole passage, and the human passage a mix also records: its
// words a third of a second each.
Json passage_answer() {
  const std::string passage =
      "This is a synthetic quality assurance meeting. Alice will send the project recap tomorrow. Bob will review "
      "the budget on Friday. The team agreed to finish the recap before Friday. Please record the budget review as "
      "an action item. The launch checkpoint is green. This concludes the synthetic meeting. The violet lanterns "
      "glow over the harbor.";
  Json words = Json::array();
  std::istringstream in(passage);
  double at = 0;
  for (std::string word; in >> word; at += 0.33) {
    if (!words.empty()) words.push_back(Json{{"text", " "}, {"type", "spacing"}});
    words.push_back(testing::batch_word(word.c_str(), at, at + 0.3, "speaker_0"));
  }
  return Json{{"language_code", "en"}, {"text", passage}, {"words", words}};
}

Json committed(const std::string& text) {
  return Json{{"message_type", "committed_transcript_with_timestamps"}, {"text", text}};
}

// Writes the runner's marker as it does: created new (0600) and whole.
void write_marker(const fs::path& root) {
  EXPECT_TRUE(testing::write_fresh_whole_file(root / kPlaybackMarkerFile, R"({"completed": true})"));
}

class MountedRecordingCheckTest : public ::quorvil::recording::RecordingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running()) << server.error();
    use_audio(platform::audio::linux_pulse::make_pulse_audio_backend());
    env.set("QUORVIL_DATA_DIR", (dir() / "data").string())
        .set("TMPDIR", (dir() / "tmp").string())
        .set("OPENCODE_PROMPTS_DIR", testing::prompt_documents_dir().string());
    fs::create_directories(dir() / "tmp");
    cwd.emplace(dir() / "work");
    agent::set_managed_scope(std::nullopt);
    ASSERT_TRUE(account::TokenStore(secrets).save("relay-token"));
    settings::Settings chosen;
    chosen.capture_source = settings::CaptureSource::System;
    harness.states().manage(
        std::make_shared<settings::SettingsState>(chosen, [](const settings::Settings&) { return core::ok(); }));
    settings::AsrTranscriptionSettings asr;
    asr.use_custom_audio_capture = true;
    asr.cloud_stt_mode = settings::CloudSttMode::RealtimeBatch;
    set_asr(asr);
    start_speech_service();
    Json profile = testing::toolless_relay_profile_json();
    testing::script_peer(model, {{"/api/model-job-profiles",
                                  {{{"json", testing::profile_document_json({{"meeting_summary", profile}})}}}}});
    testing::script_replies(model,
                            Json::array({{{"contains", "Bob will review the budget"}, {"text", kSummaryAnswer}}}));
    keys.opencode.base_url = "";
    keys.opencode.port = testing::free_tcp_port();
    keys.opencode.use_velterand_server = true;
    keys.opencode.server_base_url = model.url("");
    keys.opencode.user_token = "relay-token";
    fs::create_directories(dir() / "batch");
    auto batch_peer = testing::BatchSttPeer::start(dir() / "batch", Json::array({Json{{"json", passage_answer()}}}));
    ASSERT_TRUE(batch_peer) << batch_peer.error().message;
    batch.emplace(std::move(*batch_peer));
    keys.asr.elevenlabs.batch_url = batch->url();
    set_keys(realtime->url("/v1/speech-to-text/realtime", "ws"));
    observer = std::make_shared<sealed_case::LiveTranscriptObserverSlot>();
    sealed_case::register_live_transcript_observer(observer);
  }
  void TearDown() override {
    sealed_case::register_live_transcript_observer(nullptr);
    if (player.joinable()) player.join();
    stop_everything();
    testing::run(agent::process_sidecar_manager()->stop_all_sidecars(), 60s);
  }

  // One sentence of the passage after each further two seconds of audio.
  void start_speech_service() {
    Json after = Json::array();
    std::uint64_t bytes = 64000;
    for (const char* sentence : kSentences) {
      after.push_back(Json{{"bytes", bytes}, {"frames", Json::array({committed(sentence)})}});
      bytes += 64000;
    }
    std::ofstream(dir() / "speech.json") << Json{{"after_audio", after}}.dump();
    auto peer = testing::PeerProcess::start("realtime_stt_peer.py", {"--script", (dir() / "speech.json").string()});
    ASSERT_TRUE(peer) << peer.error().message;
    realtime.emplace(std::move(*peer));
  }

  RecordingCheckRun run(CaptureSource source) {
    RecordingCheckRun run;
    run.root = dir();
    run.source = source;
    run.meeting_name = "Synthetic recording check";
    run.observer = observer;
    run.app = harness.app();
    run.record_phase = [this](const fs::path& root, std::string_view phase) {
      std::lock_guard lock(phases_mutex);
      phases.emplace_back(phase);
      if (phase == "recording_system_playback_ready") {
        player = std::thread([this, root] {
          // The sink's monitor reaches the capture a moment after the start: the passage plays
          // once a second of it arrived, as a person speaks once the recording shows.
          EXPECT_TRUE(testing::wait_until([this] { return captured_bytes() >= 32000; }, 30s));
          EXPECT_TRUE(server.play("meet_sink", root / kSpeechAudioFile));
          write_marker(root);
        });
      }
      return core::ok();
    };
    return run;
  }

  void choose_source(settings::CaptureSource source) {
    auto& state = harness.states().state<settings::SettingsState>();
    std::lock_guard lock(state.mutex());
    state.locked_settings().capture_source = source;
  }
  std::uint64_t captured_bytes() {
    auto kept = [](capture::AudioPipelineState* state) -> core::Task<std::shared_ptr<capture::KeptPcm>> {
      auto locked = co_await state->lock();
      co_return locked ? locked.get()->kept_pcm : nullptr;
    };
    auto pcm = testing::run(kept(&harness.states().state<capture::AudioPipelineState>()), 10s);
    return pcm ? pcm->size() : 0;
  }

  testing::PulseServer server;
  testing::ScopedEnv env;
  std::optional<testing::ScopedCwd> cwd;
  testing::PeerProcess model = testing::start_profile_peer();
  std::optional<testing::BatchSttPeer> batch;
  std::shared_ptr<sealed_case::LiveTranscriptObserverSlot> observer;
  std::mutex phases_mutex;
  std::vector<std::string> phases;
  std::thread player;
};

bool lowercase_digest(const std::string& text) { return std::regex_match(text, std::regex("[0-9a-f]{64}")); }

TEST_F(MountedRecordingCheckTest, TheSyntheticPassageIsRecordedFinishedAndReloadedAndTheCaptureIsSettled) {
  Report report = initial_recording_report(false);
  RecordingCheckOutputs outputs;
  auto result = testing::run(mounted_recording_check(run(CaptureSource::System), report, outputs), 240s);
  ASSERT_TRUE(result) << result.error().message << "\n" << serialize_recording_report(report).dump(2);
  EXPECT_TRUE(lowercase_digest(result->transcript) && lowercase_digest(result->summary) &&
              lowercase_digest(result->wav));
  EXPECT_EQ(phases, (std::vector<std::string>{"recording_generating_speech", "recording_starting",
                                              "recording_system_playback_ready", "recording_waiting_live",
                                              "recording_finishing", "recording_reloading"}));
  ASSERT_TRUE(outputs.meeting_id);
  EXPECT_FALSE(outputs.timed_out);
  ASSERT_TRUE(outputs.stop_flag);

  report.settings_restored = true;
  report.cleanup_complete = testing::run(settle_check_capture(outputs.meeting_id, harness.app()), 60s);
  EXPECT_TRUE(recording_report_passed(report, false, CaptureSource::System))
      << serialize_recording_report(report).dump(2);
  EXPECT_EQ(report.full_speech_quarters, 4u);
  EXPECT_TRUE(report.wav_matches_capture);
  EXPECT_TRUE(report.persistence_matches);
  EXPECT_FALSE(pipeline_held());
  // The stored transcript is the batch service's passage, whose end no live line said.
  EXPECT_EQ(batch->calls().size(), 1u);
  EXPECT_NE(testing::read_file(account_folder(7) / *outputs.meeting_id / "data" / "transcript.json")
                .find("This concludes the synthetic meeting."),
            std::string::npos);

  // A second run in the same root stops at its first fixture file.
  Report second = initial_recording_report(false);
  RecordingCheckOutputs again;
  auto refused = testing::run(mounted_recording_check(run(CaptureSource::System), second, again), 60s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "recording_fresh_file_required");
  EXPECT_EQ(second.capture_starts, 0u);
}

// The mix: the check hears the played passage first, then the human passage in the virtual
// microphone, and the meeting passes as one recording of both.
TEST_F(MountedRecordingCheckTest, TheMixHearsThePlaybackThenTheHumanPassageAndPasses) {
  choose_source(settings::CaptureSource::Mix);
  auto speech = server.speech("human", "The violet lanterns glow over the harbor.");
  ASSERT_TRUE(speech) << speech.error().message;
  auto check = run(CaptureSource::Mix);
  check.record_phase = [this, plays = check.record_phase, path = *speech](const fs::path& root, std::string_view phase) {
    if (phase == "recording_microphone_speech_ready") {
      // The passage's player wrote its marker before the check went on.
      if (player.joinable()) player.join();
      player = std::thread([this, path] { EXPECT_TRUE(server.play("mic_feed", path)); });
    }
    return plays(root, phase);
  };
  Report report = initial_recording_report(true);
  RecordingCheckOutputs outputs;
  auto result = testing::run(mounted_recording_check(std::move(check), report, outputs), 240s);
  ASSERT_TRUE(result) << result.error().message << "\n" << serialize_recording_report(report).dump(2);
  EXPECT_EQ(phases, (std::vector<std::string>{"recording_generating_speech", "recording_starting",
                                              "recording_system_playback_ready", "recording_microphone_speech_ready",
                                              "recording_waiting_live", "recording_finishing", "recording_reloading"}));
  report.settings_restored = true;
  report.cleanup_complete = testing::run(settle_check_capture(outputs.meeting_id, harness.app()), 60s);
  EXPECT_TRUE(recording_report_passed(report, false, CaptureSource::Mix)) << serialize_recording_report(report).dump(2);
  EXPECT_EQ(report.full_speech_quarters, 4u);
  EXPECT_TRUE(report.mic_contribution_matches);
}

// The settle of a run that failed after its start, for each way its capture can have ended or
// be held. Each step meddles with the capture of the last run started and settles its meeting
// (or no meeting); a run refused at the microphone phase leaves its capture running.
TEST_F(MountedRecordingCheckTest, TheSettleAnswersForEachWayTheFailedRunsCaptureEndedOrIsHeld) {
  choose_source(settings::CaptureSource::Microphone);
  RecordingCheckOutputs outputs;
  auto start_failing_run = [&] {
    auto check = run(CaptureSource::Microphone);
    check.record_phase = [](const fs::path&, std::string_view phase) {
      return phase == "recording_microphone_speech_ready" ? core::fail("capture_root_mismatch") : core::ok();
    };
    Report report = initial_recording_report(false);
    outputs = {};
    auto result = testing::run(mounted_recording_check(std::move(check), report, outputs), 60s);
    ASSERT_FALSE(result);
    ASSERT_EQ(result.error().message, "capture_root_mismatch");
    ASSERT_TRUE(outputs.meeting_id && outputs.stop_flag);
    ASSERT_TRUE(pipeline_held());
  };
  // Whatever capture is left is stopped, and the meeting ends as a failed one does, so that the
  // next run starts a meeting of its own.
  auto end_meeting = [&] {
    stop_everything();
    auto end = [](sessions::SessionManager* sessions) -> core::Task<bool> {
      auto failed = co_await sessions->change_run_state(sessions::RunStateChange::Fail);
      auto reset = co_await sessions->change_run_state(sessions::RunStateChange::Reset);
      co_return failed && reset;
    };
    ASSERT_TRUE(testing::run(end(&manager()), 30s));
  };
  auto settle = [&](std::optional<std::string> meeting, CaptureSettleLimits limits = {}) {
    return testing::run(settle_check_capture(std::move(meeting), harness.app(), limits), 30s);
  };
  const auto account = storage::active_account_scope();
  struct Step {
    std::string name;
    bool start;
    std::function<bool()> settle;
    bool answer;
    bool capture_left;
  };
  const Step steps[] = {
      {"without a meeting, a capture running", true, [&] { return settle(std::nullopt); }, false, true},
      {"without a meeting, the pipeline busy", false,
       [&] {
         auto busy = harness.states().state<capture::AudioPipelineState>().try_lock();
         return busy && settle(std::nullopt);
       },
       false, true},
      // The owner's stop is left to the owner: the settle waits for it until its deadline.
      {"its owner stopping it", false,
       [&] {
         outputs.stop_flag->store(true);
         return settle(outputs.meeting_id, {.overall = 500ms});
       },
       false, true},
      {"without a meeting, no capture", false,
       [&] {
         stop_everything();
         return settle(std::nullopt);
       },
       true, false},
      // Another transition holding the lock: the settle gives up at its early deadline, long
      // before its overall one.
      {"another transition holding the lock", true,
       [&] {
         auto held = host::recording_transition_lock().try_acquire();
         return held && settle(outputs.meeting_id, {.overall = 120s, .early = 200ms});
       },
       false, true},
      {"still running once the lock is free", false, [&] { return settle(outputs.meeting_id); }, true, false},
      {"the account switched while its owner stops it", true,
       [&] {
         outputs.stop_flag->store(true);
         auto answer = std::async(std::launch::async, [&] { return settle(outputs.meeting_id, {.overall = 120s}); });
         storage::set_active_account_scope(8);
         const bool settled = answer.get();
         storage::set_active_account_scope(account);
         return settled;
       },
       false, true},
      // Answered at the first look: a poll of an hour never sleeps.
      {"stopped and removed before the first look", true,
       [&] {
         stop_everything();
         return settle(outputs.meeting_id, {.poll = std::chrono::hours(1)});
       },
       true, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.start) {
      end_meeting();
      start_failing_run();
      if (HasFatalFailure()) return;
    }
    EXPECT_EQ(step.settle(), step.answer);
    EXPECT_EQ(pipeline_held(), step.capture_left);
  }
}

// A marker of each form, written by the player at the playback phase.
struct MarkerCase {
  std::string name;
  // Writes the marker, given the folder.
  std::function<void(const fs::path&)> write;
  std::string code;
};

class MountedRecordingMarkerTest : public MountedRecordingCheckTest,
                                   public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(MountedRecordingMarkerTest, AMarkerThatIsNotTheCompletedObjectEndsTheRunAndTheSettleStopsTheCapture) {
  auto check = run(CaptureSource::System);
  check.limits.playback = 1s;
  check.record_phase = [](const fs::path& root, std::string_view phase) {
    if (phase == "recording_system_playback_ready") GetParam().write(root);
    return core::ok();
  };
  Report report = initial_recording_report(false);
  RecordingCheckOutputs outputs;
  auto result = testing::run(mounted_recording_check(std::move(check), report, outputs), 120s);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, GetParam().code);
  // The failed run still names its meeting, and its capture is the settle's to stop.
  ASSERT_TRUE(outputs.meeting_id);
  EXPECT_TRUE(pipeline_held());
  EXPECT_TRUE(testing::run(settle_check_capture(outputs.meeting_id, harness.app()), 60s));
  EXPECT_FALSE(pipeline_held());
  EXPECT_EQ(report.finish_commands, 0u);
}

void write_marker_text(const fs::path& root, const std::string& text) {
  testing::write_file(root / kPlaybackMarkerFile, text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MountedRecordingMarkerTest,
    ::testing::Values(
        MarkerCase{"FurtherKey", [](const fs::path& r) { write_marker_text(r, R"({"completed":true,"extra":1})"); },
                   "recording_playback_failed"},
        MarkerCase{"TextFlag", [](const fs::path& r) { write_marker_text(r, R"({"completed":"true"})"); },
                   "recording_playback_failed"},
        MarkerCase{"PlainText", [](const fs::path& r) { write_marker_text(r, "played"); },
                   "recording_playback_marker_invalid"},
        MarkerCase{"Empty", [](const fs::path& r) { write_marker_text(r, ""); }, "recording_private_file_invalid"},
        // A link is no marker: the run waits for one until its deadline.
        MarkerCase{"Link",
                   [](const fs::path& r) {
                     testing::write_file(r / "elsewhere.json", R"({"completed": true})");
                     fs::create_symlink(r / "elsewhere.json", r / kPlaybackMarkerFile);
                   },
                   "recording_external_playback_timeout"}),
    [](const ::testing::TestParamInfo<MarkerCase>& info) { return info.param.name; });

TEST_F(MountedRecordingCheckTest, TheHumanPassageInTheMicrophoneCountsAndAHeldTransitionRefusesTheFinishAtOnce) {
  choose_source(settings::CaptureSource::Microphone);
  auto speech = server.speech("human", "The violet lanterns glow over the harbor.");
  ASSERT_TRUE(speech) << speech.error().message;
  std::optional<host::TransitionLock::Guard> held;
  auto check = run(CaptureSource::Microphone);
  check.record_phase = [&](const fs::path&, std::string_view phase) {
    std::lock_guard lock(phases_mutex);
    phases.emplace_back(phase);
    if (phase == "recording_microphone_speech_ready") {
      player = std::thread([this, path = *speech] {
        EXPECT_TRUE(testing::wait_until([this] { return captured_bytes() >= 32000; }, 30s));
        EXPECT_TRUE(server.play("mic_feed", path));
      });
    }
    if (phase == "recording_finishing") held = host::recording_transition_lock().try_acquire();
    return core::ok();
  };
  Report report = initial_recording_report(false);
  RecordingCheckOutputs outputs;
  auto result = testing::run(mounted_recording_check(std::move(check), report, outputs), 240s);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "recording_transition_busy");
  EXPECT_FALSE(outputs.timed_out);
  EXPECT_EQ(phases, (std::vector<std::string>{"recording_generating_speech", "recording_starting",
                                              "recording_microphone_speech_ready", "recording_waiting_live",
                                              "recording_finishing"}));
  // No fixture file is made for the microphone, and the system steps stay as they began.
  EXPECT_FALSE(fs::exists(dir() / kSpeechTextFile));
  EXPECT_TRUE(report.mic_contribution_matches);
  EXPECT_FALSE(report.system_playback_completed);
  EXPECT_EQ(report.full_speech_quarters, 0u);
  EXPECT_EQ(report.finish_commands, 1u);
  EXPECT_FALSE(report.finish_succeeded);
  held.reset();
  EXPECT_TRUE(testing::run(settle_check_capture(outputs.meeting_id, harness.app()), 60s));
}

}  // namespace
}  // namespace quorvil::selfcheck::recording
