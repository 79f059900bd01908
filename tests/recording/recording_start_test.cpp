// The recording start through the dispatcher, with the fake audio source and the fake
// realtime speech service.
#include <gtest/gtest.h>

#include <fstream>

#include "capture/audio_pipeline_state.h"
#include "capture/source_capture.h"
#include "commands/bridge_messages.h"
#include "core/json.h"
#include "core/net/http_client.h"
#include "core/runtime.h"
#include "host/transition_lock.h"
#include "recording/capture_services_state.h"
#include "recording/set_recording.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "storage/storage_root.h"
#include "support/recording_app.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::recording {
namespace {

using namespace std::chrono_literals;

// Sends the recording commands through the dispatcher and compares three views of the outcome: the
// answer, the events shown to the UI, and what lies on disk or in the shared capture state. The
// speech service is a fake one that answers or stays silent, and it is chosen before the start, as
// are the settings, templates and microphone access a test depends on. Several tests go on from a
// start to a pause, a stop or a second start, so their steps build on one another. Events and the
// shown state can arrive after the answer, hence the polling waits.
class RecordingStartTest : public RecordingTest {};

// The application's end (its state's task scope closing) ends the tasks a running recording
// left, which reach the shell and the state: the live transcript consumer, still waiting for a
// service that never answers, among them. A stop asked for after it is answered at once.
TEST_F(RecordingStartTest, TheApplicationsEndEndsTheTasksTheRecordingLeft) {
  use_silent_realtime_peer();
  auto answer = harness.call("start_recording", {{"sessionName", "Weekly sync"}});
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_TRUE(answer->ok) << answer->value.dump();
  // Three outcomes are kept apart: true or false for a consumer that exists, and nothing when the
  // lock fails, no consumer is held or the read times out. The final value_or folds the timeout
  // into that last case.
  auto consumer_finished = [this]() -> std::optional<bool> {
    // The state comes in as a parameter, not as a capture: a coroutine copies its parameters into
    // its own frame, while captures stay behind in the lambda object.
    auto read = [](capture::AudioPipelineState* state) -> core::Task<std::optional<bool>> {
      auto locked = co_await state->lock();
      if (!locked || !locked.get()->consumer) co_return std::nullopt;
      co_return locked.get()->consumer.is_finished();
    };
    auto& pipelines = harness.states().state<capture::AudioPipelineState>();
    return core::Runtime::global().block_on(read(&pipelines), 60s).value_or(std::nullopt);
  };
  // This has to be false and not merely empty, otherwise the check after the close would say
  // nothing about a consumer that had been running.
  ASSERT_EQ(consumer_finished(), std::optional<bool>(false));

  harness.states().tasks().close();
  // Read without a polling wait: the consumer has to have ended by the time close returns.
  EXPECT_EQ(consumer_finished(), std::optional<bool>(true));
  auto stop = harness.call("stop_recording");
  ASSERT_TRUE(stop) << stop.error().message;
  // The call itself still returns an answer; it is the command in it that failed.
  EXPECT_FALSE(stop->ok);
  EXPECT_EQ(stop->error_text(), "command stop_recording failed: the application ended before the command finished");
}

TEST_F(RecordingStartTest, StartRecordsTheMeetingAndLiveLinesArriveThenTheSwitchPausesIt) {
  use_realtime_peer();
  auto answer = harness.call("start_recording", {{"sessionName", "Weekly sync"}});
  ASSERT_TRUE(answer) << answer.error().message;
  // An answer has three layers: the call came back at all, the command did not fail, and the body
  // reports success. A refused start can pass the first two and fail only the third, so the later
  // tests look at the body as well.
  ASSERT_TRUE(answer->ok) << answer->error_text();
  ASSERT_EQ(answer->value["success"], true) << answer->value.dump();
  const auto& session = answer->value["data"];
  EXPECT_EQ(session["state"], "recording");
  EXPECT_EQ(session["name"], "Weekly sync");
  ASSERT_TRUE(session.contains("recordingStartedAt"));
  const std::string id = session["id"];

  // The record is read back from disk, so the state and start time in the answer are compared with
  // what was saved, not with the answer itself.
  auto record = storage::load_session_metadata(root(), id);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state, storage::SessionState::Recording);
  ASSERT_TRUE(record->meeting);
  EXPECT_EQ(record->meeting->source, "live");
  EXPECT_EQ(record->meeting->started_at, record->meeting->recorded_at);
  EXPECT_EQ(session["recordingStartedAt"], *record->meeting->started_at);

  const auto changed = payloads("session:state_changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0]["sessionId"], id);
  EXPECT_EQ(changed[0]["state"], "recording");
  EXPECT_TRUE(pipeline_held());
  EXPECT_EQ(power->calls(), std::vector<bool>{true});
  EXPECT_TRUE(testing::wait_until([&] { return shown_recording() == true; }));

  // Lines come only after the start was announced.
  ASSERT_TRUE(testing::wait_until([&] { return saw("transcript:line"); }, 20s));
  // Positions are stored from 1 so that 0 can mean "not seen yet" and only the first event of each
  // kind is kept. With the state change at index 2 and the first line at index 5 the values are 3
  // and 6. A state change that never came would leave 0 and pass the comparison, but exactly one
  // was required above.
  std::size_t state_at = 0, line_at = 0;
  const auto all = events();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].event == "session:state_changed" && !state_at) state_at = i + 1;
    if (all[i].event == "transcript:line" && !line_at) line_at = i + 1;
  }
  EXPECT_LT(state_at, line_at);
  // The first line to arrive need not hold the whole phrase, so later ones are searched too.
  ASSERT_TRUE(testing::wait_until(
      [&] {
        for (const auto& line : payloads("transcript:line")) {
          if (line.dump().find("hello world") != std::string::npos) return true;
        }
        return false;
      },
      20s));

  auto off = harness.call("set_recording", {{"isRecording", false}});
  ASSERT_TRUE(off) << off.error().message;
  EXPECT_TRUE(off->ok) << off->error_text();
  EXPECT_TRUE(off->value.is_null());
  EXPECT_TRUE(testing::wait_until([&] { return shown_recording() == false; }));
  EXPECT_TRUE(pipeline_held());  // paused in place
  auto& pipelines = harness.states().state<capture::AudioPipelineState>();
  // Reads the pause flag under the pipeline's lock. A failed lock gives false, and so does a
  // timeout through value_or, so neither can pass for a pause.
  auto paused = [](capture::AudioPipelineState* state) -> core::Task<bool> {
    auto held = co_await state->lock();
    co_return held && held.get()->paused->load();
  };
  EXPECT_TRUE(core::Runtime::global().block_on(paused(&pipelines), 10s).value_or(false));

  // Switching back on keeps the first start of the meeting.
  auto on = harness.call("set_recording", {{"isRecording", true}});
  ASSERT_TRUE(on) << on.error().message;
  EXPECT_TRUE(on->ok) << on->error_text();
  auto again = storage::load_session_metadata(root(), id);
  ASSERT_TRUE(again && again->meeting);
  // The comparison is with the record loaded before the pause, so a start time written anew on
  // resuming would show here.
  EXPECT_EQ(again->meeting->started_at, record->meeting->started_at);
}

TEST_F(RecordingStartTest, AnEnglishMeetingAsksTheRealtimeServiceForEnglish) {
  use_realtime_peer();
  // Starting from a copy of the working realtime settings leaves the language as the only
  // difference. It is set before the start, because the language is part of the address the
  // connection is opened with.
  settings::AsrTranscriptionSettings asr = realtime_recording_config().asr_transcription;
  asr.primary_language = settings::AsrLanguage::En;
  set_asr(asr);
  auto answer = harness.call("start_recording", {{"sessionName", "English sync"}});
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_TRUE(answer->ok) << answer->error_text();

  auto client = core::net::HttpClient::build();
  ASSERT_TRUE(client);
  std::string path;
  // The fake service lists the requests it has seen. A request that fails or a list without an
  // "open" entry only leads to another try; if there are several, the path of the last one is
  // kept.
  ASSERT_TRUE(testing::wait_until(
      [&] {
        core::net::HttpRequest request;
        request.url = realtime->url("/__peer/requests");
        auto response = core::Runtime::global().block_on((*client)->send(std::move(request)), 10s);
        if (!response || !*response) return false;
        for (const auto& entry : core::Json::parse((*response)->body)) {
          if (entry.value("event", "") == "open") path = entry.value("path", "");
        }
        return !path.empty();
      },
      20s));
  // The setting En reaches the service as the three-letter code "eng".
  EXPECT_NE(path.find("language_code=eng"), std::string::npos) << path;
}

TEST_F(RecordingStartTest, TheStartWritesTheMeetingLanguageOfTheSettings) {
  use_realtime_peer();
  auto asr = realtime_recording_config().asr_transcription;
  asr.primary_language = settings::AsrLanguage::ZhCn;
  set_asr(asr);
  // Options within their ranges do not stand in the way of the start.
  auto answer = harness.call("start_recording", {{"sessionName", "Budget"},
                                                 {"visualDecisionOptions", {{"reviewGroupSize", 8}, {"provider", "openai"}}}});
  ASSERT_TRUE(answer && answer->ok && answer->value["success"] == true) << answer->value.dump();
  const std::string id = answer->value["data"]["id"];
  // One setting yields two spellings: "zh-cn" for the meeting language and "zh-CN" for the summary
  // locale. The comparison is of the exact text, including the two-space indent and the absence of
  // a final newline.
  EXPECT_EQ(testing::read_file(account_folder(7) / id / "data" / "meeting-locale.json"),
            "{\n  \"meetingLanguage\": \"zh-cn\",\n  \"summaryLocale\": \"zh-CN\"\n}");
}

TEST_F(RecordingStartTest, TheStartFreezesTheAccountsSelectedSummaryTemplate) {
  // The templates belong to the account, while the frozen copy read below lies in the data folder
  // of the meeting. Both files are written before the start, since that is when the copy is taken.
  use_realtime_peer();
  const std::filesystem::path account = storage::user_data_dir() / storage::account_scope_for_user(7);
  testing::write_file(account / "summary-template-quorvil-classic.md", "# Ours\n");
  testing::write_file(account / "summary-templates.json", R"({"selected":"editable","custom":[]})");
  auto answer = harness.call("start_recording", {{"sessionName", "Budget"}});
  ASSERT_TRUE(answer && answer->ok && answer->value["success"] == true) << answer->value.dump();
  const std::string id = answer->value["data"]["id"];
  // The frozen record holds the text of the template itself, not just its name, so it can be read
  // without the account's file. The newline at the end of "# Ours" is gone.
  EXPECT_EQ(testing::read_file(account_folder(7) / id / "data" / "meeting-summary-template.json"),
            R"({"selected":"editable","topic":false,"structure":"# Ours","action_items":false})");
}

TEST_F(RecordingStartTest, AnUnreadableCatalogueStillFreezesATemplateAndRecords) {
  use_realtime_peer();
  const std::filesystem::path account = storage::user_data_dir() / storage::account_scope_for_user(7);
  testing::write_file(account / "summary-templates.json", "garbage");
  auto answer = harness.call("start_recording", {{"sessionName", "Budget"}});
  ASSERT_TRUE(answer && answer->ok && answer->value["success"] == true) << answer->value.dump();
  const std::string id = answer->value["data"]["id"];
  const std::string record = testing::read_file(account_folder(7) / id / "data" / "meeting-summary-template.json");
  // With the catalogue unreadable, the choice falls back to "byTopic". Only the beginning is
  // compared, so the rest of that template's text can change without breaking this test.
  EXPECT_TRUE(record.starts_with(R"({"selected":"byTopic","topic":true,"structure":"# Meeting Summary)")) << record;
  // The unreadable file is left as it was, not replaced by defaults.
  EXPECT_EQ(testing::read_file(account / "summary-templates.json"), "garbage");
}

TEST_F(RecordingStartTest, OptionsOutOfTheirRangesRefuseTheStartBeforeAnyMeetingIsMade) {
  struct Case {
    core::Json options;
    std::string message;
  };
  // The second and third cases hold the same two bad values in opposite order, and each expects
  // the message for the one given first; this relies on the JSON object keeping its insertion
  // order. The array case shows that options given as a list go through the range checks as well:
  // its 0 lies below the minimum of 1.
  const Case cases[] = {
      {{{"reviewGroupSize", 9}}, "Review group size must be 1 to 8"},
      {{{"visualIntervalSeconds", 1}, {"captureContextSeconds", 500}}, "Visual interval must be 2 to 60 seconds"},
      {{{"captureContextSeconds", 500}, {"visualIntervalSeconds", 1}}, "Capture context must be 0 to 300 seconds"},
      {core::Json::array({3.5, 0}), "Center dimensions must be 1 to 100 percent"},
      {{{"lookbackSeconds", -1}}, "Screenshot lookback must be a finite, nonnegative number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.dump());
    auto refused = harness.call("start_recording", {{"sessionName", "Budget"}, {"visualDecisionOptions", c.options}});
    ASSERT_TRUE(refused) << refused.error().message;
    // Bad options fail the command as a whole, as an invalid argument, and not as a body with
    // success set to false.
    ASSERT_FALSE(refused->ok) << refused->value.dump();
    EXPECT_EQ(refused->error_text(), commands::invalid_args_message("start_recording", "visualDecisionOptions", c.message));
  }
  // The refusal leaves no trace: no folder, no event and no call to the power control, which a
  // start that gets as far as capturing does make.
  EXPECT_TRUE(meeting_folders().empty());
  EXPECT_FALSE(saw("session:state_changed"));
  EXPECT_FALSE(saw("error"));
  EXPECT_TRUE(power->calls().empty());
}

TEST_F(RecordingStartTest, StartWhileAnotherTransitionRunsOrWhileRecordingIsRefused) {
  use_realtime_peer();
  {
    // Holding the lock plays the part of another transition. It is released at the end of this
    // block, which the start after it depends on.
    auto held = host::recording_transition_lock().try_acquire();
    ASSERT_TRUE(held);
    auto refused = harness.call("start_recording", core::Json::object());
    ASSERT_TRUE(refused && refused->ok);
    // The two commands report the same refusal differently: the start answers with success set to
    // false, while the switch fails as a command.
    EXPECT_EQ(refused->value, (core::Json{{"success", false}, {"error", host::kTransitionInProgress}}));
    auto switch_refused = harness.call("set_recording", {{"isRecording", false}});
    ASSERT_TRUE(switch_refused);
    EXPECT_FALSE(switch_refused->ok);
    EXPECT_EQ(switch_refused->error_text(), host::kTransitionInProgress);
  }
  EXPECT_TRUE(meeting_folders().empty());

  auto first = harness.call("start_recording", core::Json::object());
  ASSERT_TRUE(first && first->ok && first->value["success"] == true) << first->value.dump();
  auto second = harness.call("start_recording", core::Json::object());
  ASSERT_TRUE(second && second->ok);
  EXPECT_EQ(second->value["success"], false);
  // No transition is running any more, so this refusal comes from the state of the meeting already
  // being recorded. Unlike a bad option, it is also shown to the UI as an error event, with a
  // prefix before the same text.
  EXPECT_EQ(second->value["error"], "State error: Invalid transition from Recording to Recording");
  auto errors = payloads("error");
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back()["message"],
            "Failed to start recording: State error: Invalid transition from Recording to Recording");
  // The running meeting is still the active one and nothing else was made.
  EXPECT_EQ(meeting_folders().size(), 1u);
  auto current = core::Runtime::global().block_on(manager().current_session_id(), 10s);
  // The outer value says that the call completed, the inner one that there is a current meeting.
  ASSERT_TRUE(current && *current);
  EXPECT_EQ(**current, first->value["data"]["id"].get<std::string>());
}

TEST_F(RecordingStartTest, CaptureFailureLeavesAReusableIdleMeeting) {
  use_realtime_peer();
  // Denied before the start, so the failure comes after the meeting folder has been made but
  // before any recording is announced.
  audio->set_microphone_access(platform::audio::MicrophoneAccess::Denied);
  auto failed = harness.call("start_recording", {{"sessionName", "Planning"}});
  ASSERT_TRUE(failed && failed->ok);
  EXPECT_EQ(failed->value["success"], false);
  const std::string text = failed->value["error"];
  EXPECT_NE(text.find("microphone access is denied"), std::string::npos) << text;
  auto errors = payloads("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["code"], "MACOS_MICROPHONE_PERMISSION_REQUIRED");
  EXPECT_EQ(errors[0]["message"], text);
  EXPECT_FALSE(saw("session:state_changed"));
  EXPECT_FALSE(pipeline_held());
  // The power control was switched on for the attempt and off again when capture failed; without
  // the second call it would stay on with nothing being recorded.
  EXPECT_EQ(power->calls(), (std::vector<bool>{true, false}));
  EXPECT_TRUE(testing::wait_until([&] { return shown_recording() == false; }));

  const auto folders = meeting_folders();
  ASSERT_EQ(folders.size(), 1u);
  auto record = storage::load_session_metadata(root(), folders[0]);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state, storage::SessionState::Idle);
  // The saved record has gone back to idle and carries no live meeting details, so the folder can
  // serve the next start.
  EXPECT_FALSE(record->meeting);
  auto state = core::Runtime::global().block_on(manager().current_session_state(), 10s);
  ASSERT_TRUE(state);
  EXPECT_EQ(*state, storage::SessionState::Idle);

  // The next start records into that same meeting.
  audio->set_microphone_access(platform::audio::MicrophoneAccess::Authorized);
  // No name is passed this time: the meeting keeps both its folder and the name "Planning" from
  // the failed attempt.
  auto retried = harness.call("start_recording", core::Json::object());
  ASSERT_TRUE(retried && retried->ok && retried->value["success"] == true) << retried->value.dump();
  EXPECT_EQ(retried->value["data"]["id"], folders[0]);
  EXPECT_EQ(retried->value["data"]["name"], "Planning");
  EXPECT_EQ(meeting_folders().size(), 1u);
}

// A stop that overtakes a start: the start ends without a pipeline, without announcing a
// recording, and without the UI showing one.
TEST_F(RecordingStartTest, StopDuringASlowStartLeavesNoPipelineBehind) {
  auto silent = testing::PeerProcess::start("raw_peer.py", {"--silent"});
  ASSERT_TRUE(silent) << silent.error().message;
  set_keys(silent->url("/v1/speech-to-text/realtime", "ws"));
  // Unlike the calls elsewhere, invoke does not wait for the answer, which leaves the test free to
  // stop the recording while the start is still under way.
  auto start = harness.invoke("start_recording", core::Json::object());
  // Once the sources run, the capture start waits for the silent service.
  ASSERT_TRUE(testing::wait_until([&] { return audio->microphone().streams_running() > 0; }, 20s));
  // The function is called directly, not through the dispatcher, whose set_recording command is
  // refused while a transition is running.
  auto stopped = core::Runtime::global().block_on(set_recording(harness.app(), false), 10s);
  ASSERT_TRUE(stopped && *stopped);
  auto answer = start.wait(30s);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->ok);
  EXPECT_FALSE(pipeline_held());
  EXPECT_FALSE(saw("session:state_changed"));
  EXPECT_FALSE(saw("transcript:line"));
  EXPECT_TRUE(testing::wait_until([&] { return shown_recording() == false; }));
  // It is not enough that the last state shown is off: a single event claiming a recording,
  // however brief, would fail here.
  for (const auto& state : payloads("state-changed")) EXPECT_EQ(state["is_recording"], false);
  auto record = storage::load_session_metadata(root(), meeting_folders()[0]);
  ASSERT_TRUE(record);
  // The meeting's folder exists by then, but the overtaken start must not have saved any live
  // meeting details in it.
  EXPECT_FALSE(record->meeting);
  // The abandoned start's source threads end as well, before the process may exit under them.
  EXPECT_TRUE(testing::wait_until([] { return capture::running_source_threads() == 0; }, 20s));
}

TEST_F(RecordingStartTest, StopAndDeviceSwitchWithoutARecording) {
  auto stop = harness.call("stop_recording", core::Json::object());
  ASSERT_TRUE(stop && stop->ok);
  // With nothing to stop, the command itself succeeds and its body carries the failure, which is
  // also shown as an error event.
  EXPECT_EQ(stop->value, (core::Json{{"success", false}, {"error", "No active session"}}));
  auto errors = payloads("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], (core::Json{{"code", "ERROR"}, {"message", "Failed to stop recording: No active session"}}));

  auto device = harness.call("capture_from_device", {{"deviceName", "Speakers"}});
  ASSERT_TRUE(device);
  EXPECT_FALSE(device->ok);
  EXPECT_EQ(device->error_text(), "no active recording");

  // The text "true" is not accepted in place of the boolean.
  auto wrong = harness.call("set_recording", {{"isRecording", "true"}});
  ASSERT_TRUE(wrong);
  EXPECT_FALSE(wrong->ok);

  auto no_meeting = core::Runtime::global().block_on(set_recording(harness.app(), true), 10s);
  ASSERT_TRUE(no_meeting);
  ASSERT_FALSE(*no_meeting);
  EXPECT_EQ(no_meeting->error().message, "No active recording session");
  // Still the one error from the stop: the device switch, the wrong argument and the direct call
  // report only to their caller.
  EXPECT_EQ(payloads("error").size(), 1u);
}

TEST_F(RecordingStartTest, AudioPlayingOnAnOutputThatIsNotRecordedIsToldWhileRecording) {
  use_realtime_peer();
  // Shortened before the start, so that the mismatch and its clearing both show up well within the
  // waits below.
  harness.states().state<CaptureServicesState>().services.limits.mismatch_poll = 100ms;
  auto answer = harness.call("start_recording", {{"sessionName", "Standup"}});
  ASSERT_TRUE(answer && answer->ok && answer->value["success"] == true);

  // The stream plays on a headset that the recording does not take its sound from, and the event
  // names both the device and the application.
  audio->set_playing_streams(std::vector<platform::audio::PlayingStream>{{"Call", {9, "USB Headset"}}});
  ASSERT_TRUE(testing::wait_until([&] { return saw("audio:capture_mismatch"); }));
  EXPECT_EQ(payloads("audio:capture_mismatch")[0], core::Json({{"deviceName", "USB Headset"}, {"appName", "Call"}}));
  audio->set_playing_streams(std::vector<platform::audio::PlayingStream>{});
  ASSERT_TRUE(testing::wait_until([&] { return saw("audio:capture_mismatch_cleared"); }));
  // The stream may have been seen by several polls at 100 ms each, yet the mismatch was told once,
  // not once per poll.
  EXPECT_EQ(payloads("audio:capture_mismatch").size(), 1u);
}

}  // namespace
}  // namespace quorvil::recording
