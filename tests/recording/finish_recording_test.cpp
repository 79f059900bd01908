// Finishing a recording through the dispatcher, over the fake audio source and the fake
// realtime speech service: the capture stops in order, the audio is kept as WAV files, the
// live lines become the transcript and the meeting ends ready, or in error with its audio
// and live transcript left on disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/control_lock.h"
#include "host/transition_lock.h"
#include "recording/capture_failure_diagnostics.h"
#include "recording/finish_stages.h"
#include "settings/settings_state.h"
#include "storage/capture_recovery.h"
#include "storage/file_system_seam.h"
#include "storage/session_record.h"
#include "support/recording_app.h"
#include "support/temp_dir.h"

namespace quorvil::recording {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using testing::read_file;

// Drives each finish through the command dispatcher and then checks three places that must agree:
// the command's answer, the events sent to the windows and the files under the meeting's folder.
// The helpers use EXPECT because they return values, so a failed start shows up as an empty id
// that the test itself must check. TearDown stops everything, also when an ASSERT has left a test
// early.
class FinishRecordingTest : public RecordingTest {
 protected:
  // A recording whose whole audio is kept, with live lines from the fake service.
  std::string start() {
    // The mode has to be set before the start: the whole audio is kept only when batch
    // transcription follows, and the tests compare the WAV file with that audio.
    record_realtime_and_batch();
    auto answer = harness.call("start_recording", {{"sessionName", "Standup"}});
    EXPECT_TRUE(answer && answer->ok && answer->value["success"] == true) << (answer ? answer->value.dump() : "");
    return answer ? answer->value["data"]["id"].get<std::string>() : std::string();
  }
  core::Json call(const std::string& command, core::Json args = core::Json::object()) {
    // Only the dispatcher's own `ok` is checked here. A command that was refused still answers ok
    // with "success": false in its value, so tests of refusals can use this helper too.
    auto answer = harness.call(command, args, {}, 120s);
    EXPECT_TRUE(answer && answer->ok) << (answer ? answer->error_text() : answer.error().message);
    return answer ? answer->value : core::Json();
  }
  bool saw_final_line() {
    for (const auto& line : payloads("transcript:line")) {
      if (line["isFinal"] == true) return true;
    }
    return false;
  }
  std::size_t kept_size(const std::shared_ptr<capture::KeptPcm>& kept) { return kept->size(); }
  storage::SessionState run_state() {
    return core::Runtime::global().block_on(manager().current_session_state(), 10s).value();
  }
  // Account 7 is the account these tests record under, so the files are looked for in its folder.
  fs::path folder(const std::string& id) { return account_folder(7) / id; }
  void TearDown() override { stop_everything(); }
};

TEST_F(FinishRecordingTest, FinishStopsTheCaptureKeepsItsAudioAndEndsReady) {
  const auto id = start();
  ASSERT_FALSE(id.empty());
  // Taken before the finish, because the pipeline is gone afterwards; this shared pointer keeps
  // the buffer readable for the comparison with the WAV file.
  auto kept = kept_buffer();
  ASSERT_TRUE(kept);
  // 32000 bytes are one second of 16 kHz mono 16-bit audio. Waiting for the final line as well
  // gives the finish both audio and a transcript to store.
  ASSERT_TRUE(testing::wait_until([&] { return saw_final_line() && kept_size(kept) > 32000; }, 30s));
  // Marks where the finish's events begin, so that the state changes sent by the start are not
  // counted in the order below.
  const auto before_finish = events().size();

  auto answer = call("finish_recording");
  ASSERT_EQ(answer["success"], true) << answer.dump();
  EXPECT_EQ(answer["data"]["id"], id);
  EXPECT_EQ(answer["data"]["state"], "ready");

  // The events of the finish, in order: processing, the transcript, ready; and the windows
  // were told that nothing records any more (that refresh comes from the main thread).
  std::vector<std::string> order;
  const auto all = events();
  for (std::size_t i = before_finish; i < all.size(); ++i) {
    const auto& e = all[i];
    if (e.event == "session:state_changed") order.push_back(e.payload["state"].get<std::string>());
    if (e.event == "transcript:replace") order.push_back("transcript");
  }
  // The whole list is compared, so a repeated or additional state event fails the test just as a
  // wrong order does.
  EXPECT_EQ(order, (std::vector<std::string>{"processing", "transcript", "ready"}));
  // A recording started at "Meeting ready" is not refused: the finish was over by then.
  EXPECT_EQ(transition_held_when_ready(), false);
  EXPECT_TRUE(testing::wait_until([&] { return shown_recording() == false; }));
  const auto replaced = payloads("transcript:replace");
  ASSERT_FALSE(replaced.empty());
  EXPECT_EQ(replaced.back()["sessionId"], id);
  EXPECT_EQ(replaced.back()["lines"][0]["text"], "hello world");

  // The WAV file holds exactly the kept audio behind the canonical header.
  const auto bytes = kept->read_all().value();
  const std::string pcm(bytes.begin(), bytes.end());
  const auto wav = read_file(folder(id) / "audio" / "0001.wav");
  EXPECT_EQ(wav.substr(0, 44), storage::recovery_wav_header(pcm.size()));
  // Compared inside EXPECT_TRUE so that a mismatch does not print the whole binary audio.
  EXPECT_TRUE(wav.substr(44) == pcm);
  EXPECT_FALSE(fs::exists(folder(id) / "audio" / "0002.wav"));

  // The transcript in its pretty form, the live copy beside it, and the meeting's end.
  const auto transcript = read_file(folder(id) / "data" / "transcript.json");
  const auto lines = storage::parse_transcript_lines(transcript);
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ((*lines)[0].text, "hello world");
  // Parsing and writing the lines again must give the same bytes, which pins the pretty format as
  // well as the content.
  EXPECT_EQ(transcript, *storage::serialize_transcript_lines_pretty(*lines));
  EXPECT_TRUE(fs::exists(folder(id) / "transcript.md"));
  EXPECT_EQ(read_file(folder(id) / "data" / "realtime_transcript.json"), transcript);
  const auto record = storage::load_session_metadata(root(), id);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state, storage::SessionState::Ready);
  ASSERT_TRUE(record->meeting && record->meeting->ended_at);
  // The duration comes from the audio, not from the clock: 16000 samples of 2 bytes a second make
  // 32 bytes a millisecond, so 48000 bytes give 1500 ms.
  EXPECT_EQ(record->duration_ms, pcm.size() / 32);

  // Exactly one switch on and one switch off, in that order; a second release or a missing one
  // changes the list.
  EXPECT_EQ(power->calls(), (std::vector<bool>{true, false}));
  EXPECT_FALSE(pipeline_held());
  EXPECT_EQ(run_state(), storage::SessionState::Ready);
  // If the finish kept this lock, the next start, resume or cancel would be refused as a
  // transition in progress.
  EXPECT_FALSE(host::recording_transition_lock().is_held());
}

TEST_F(FinishRecordingTest, APausedRecordingFinishes) {
  const auto id = start();
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(testing::wait_until([&] { return saw_final_line(); }, 30s));
  ASSERT_EQ(call("pause_recording")["success"], true);
  // The finish is asked for directly from the paused state, with no resume in between.
  auto answer = call("finish_recording");
  ASSERT_EQ(answer["success"], true) << answer.dump();
  EXPECT_EQ(answer["data"]["state"], "ready");
  EXPECT_TRUE(fs::exists(folder(id) / "audio" / "0001.wav"));
  EXPECT_FALSE(pipeline_held());
}

TEST_F(FinishRecordingTest, AnEmptyRecordingEndsReadyAndIsKept) {
  // A realtime service that never answers: the recording has no lines.
  use_silent_realtime_peer();
  // start() is not used here because it selects the mode that keeps audio; this case needs live
  // speech alone.
  settings::AsrTranscriptionSettings asr;
  asr.use_custom_audio_capture = true;
  asr.cloud_stt_mode = settings::CloudSttMode::Realtime;
  set_asr(asr);
  auto started = call("start_recording", {{"sessionName", "Quiet"}});
  ASSERT_EQ(started["success"], true) << started.dump();
  const std::string id = started["data"]["id"];
  auto answer = call("finish_recording");
  ASSERT_EQ(answer["success"], true) << answer.dump();
  EXPECT_EQ(answer["data"]["state"], "ready");
  EXPECT_TRUE(fs::exists(folder(id) / "session.json"));
  // An empty meeting still gets a transcript file holding an empty list, so a reader need not
  // treat a missing file as "no lines".
  EXPECT_EQ(read_file(folder(id) / "data" / "transcript.json"), "[]");
  // Live speech alone keeps no audio: no PCM, no file.
  EXPECT_FALSE(fs::exists(folder(id) / "audio" / "0001.wav"));
  // With no PCM kept the duration is 0, although the recording did run for a while.
  EXPECT_EQ(storage::load_session_metadata(root(), id)->duration_ms, 0u);
}

TEST_F(FinishRecordingTest, WithNothingActiveTheFinishFails) {
  auto answer = call("finish_recording");
  const std::string text = "Failed to finish recording: No active session";
  // The failure is an ordinary answer with "success": false, and the error event below must carry
  // the very same text.
  EXPECT_EQ(answer, core::Json({{"success", false}, {"error", text}}));
  const auto errors = payloads("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], core::Json({{"code", "ERROR"}, {"message", text}}));
}

TEST_F(FinishRecordingTest, AFinishAfterACaptureFailureUsesTheRecoveryCopy) {
  reopen_sources_at_once();
  const auto id = start();
  ASSERT_FALSE(id.empty());
  auto kept = kept_buffer();
  ASSERT_TRUE(testing::wait_until([&] { return saw_final_line() && kept_size(kept) > 16000; }, 30s));
  // Both inputs have to fail: with one of them left the recording would go on and there would be
  // no capture failure to finish after.
  for (auto* endpoint : {&audio->microphone(), &audio->system_output()}) {
    // The failing starts are queued before the stream fault. The other way round, a source could
    // reopen successfully between the two calls.
    for (int i = 0; i < 3; ++i) endpoint->fail_next_start(platform::audio::fake::StartFault::BuildFails, "gone");
    endpoint->fail({platform::audio::StreamFault::Kind::Stream, {}, {}, "unplugged"});
  }
  const auto diagnostics = folder(id) / "data" / std::string(kDiagnosticsFile);
  // The diagnostics file is the sign that the failure has been dealt with; the recovery copy is
  // verified right after it without any further wait.
  ASSERT_TRUE(testing::wait_until([&] { return fs::exists(diagnostics); }, 30s));
  auto receipt = storage::verify_capture_recovery(root(), id);
  // Two levels are checked: the outer result is empty when the verification itself failed, the
  // inner one when there is no receipt.
  ASSERT_TRUE(receipt && *receipt) << (receipt ? "no receipt" : receipt.error().message());
  // Both files are read before the finish, so that the checks below can tell whether the finish
  // rewrote them.
  const auto wav = read_file(folder(id) / "audio" / "0001.wav");
  const auto interruption = read_file(folder(id) / "data" / "capture_interruption.json");

  auto answer = call("finish_recording");
  ASSERT_EQ(answer["success"], true) << answer.dump();
  EXPECT_EQ(answer["data"]["state"], "ready");
  // The copy is left as it was and still verifies; its lines are the transcript.
  EXPECT_TRUE(read_file(folder(id) / "audio" / "0001.wav") == wav);
  EXPECT_EQ(read_file(folder(id) / "data" / "capture_interruption.json"), interruption);
  auto again = storage::verify_capture_recovery(root(), id);
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(**again, **receipt);
  const auto lines = storage::parse_transcript_lines(read_file(folder(id) / "data" / "transcript.json"));
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->size(), (*receipt)->transcript_lines);
  // The receipt's byte count gives the length at 32 bytes a millisecond, so the meeting's duration
  // must match the recovered audio.
  EXPECT_EQ(storage::load_session_metadata(root(), id)->duration_ms, (*receipt)->pcm_bytes / 32);
}

// A transcript file that cannot be put in place.
class RefusingTranscriptRename : public storage::FileSystemSeam {
 public:
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    // Only the exact name "transcript.json" is refused. The live copy, "realtime_transcript.json",
    // has another file name and still reaches its place, which the test relies on.
    if (to.filename() == "transcript.json") return std::make_error_code(std::errc::no_space_on_device);
    return FileSystemSeam::rename(from, to);
  }
};

TEST_F(FinishRecordingTest, AStorageFailureInTheCommitLeavesTheMeetingInErrorWithItsAudioAndLines) {
  const auto id = start();
  ASSERT_FALSE(id.empty());
  auto kept = kept_buffer();
  ASSERT_TRUE(testing::wait_until([&] { return saw_final_line() && kept_size(kept) > 16000; }, 30s));
  RefusingTranscriptRename refusing;
  // Installed after the start, so only the later work meets the refusal. It is declared after
  // `refusing` and therefore removed before that object is destroyed.
  storage::ScopedFileSystemSeam seam(refusing);

  auto answer = call("finish_recording");
  ASSERT_EQ(answer["success"], false) << answer.dump();
  const std::string text = answer["error"];
  // Only the prefix is fixed here; the rest of the text comes from the storage error, and the
  // event is compared with the answer's full text.
  EXPECT_TRUE(text.starts_with("Failed to finish recording: ")) << text;
  const auto errors = payloads("error");
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), core::Json({{"code", "ERROR"}, {"message", text}}));
  EXPECT_EQ(storage::load_session_metadata(root(), id)->state, storage::SessionState::Error);
  EXPECT_EQ(run_state(), storage::SessionState::Error);
  EXPECT_FALSE(fs::exists(folder(id) / "data" / "transcript.json"));
  std::size_t pcm_size = kept_size(kept);
  // The size is read after the finish, since the buffer could still grow after the wait above. The
  // file adds the 44-byte header, so 20000 bytes of audio make 20044.
  EXPECT_EQ(fs::file_size(folder(id) / "audio" / "0001.wav"), pcm_size + 44);
  const auto live = storage::parse_transcript_lines(read_file(folder(id) / "data" / "realtime_transcript.json"));
  ASSERT_TRUE(live);
  ASSERT_FALSE(live->empty());
  EXPECT_EQ(live->front().text, "hello world");
  EXPECT_FALSE(pipeline_held());
}

TEST_F(FinishRecordingTest, WhileAFinishWaitsAtALaterStageOnlyReadersGetThrough) {
  // Both flags are shared and captured by value, so the replaced stage can go on using them
  // independently of this function's locals.
  auto entered = std::make_shared<std::atomic<bool>>(false);
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto stages = std::make_shared<FinishStagesState>();
  // This stage holds the finish open at a known point: it reports that it was reached, then polls
  // every 10 ms until the test lets it go.
  stages->stages.model.prepare_model_jobs = [entered, release](ModelStageInput) -> core::Task<core::Status> {
    entered->store(true);
    while (!release->load()) co_await core::sleep_for(10ms);
    co_return core::fail(std::string(kNotAvailableInThisBuild));
  };
  // Registered before the recording starts, so the finish finds the replaced stage when it gets
  // there.
  harness.states().manage(stages);

  const auto id = start();
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(testing::wait_until([&] { return saw_final_line(); }, 30s));
  // invoke returns without waiting for the answer. A plain call would block here, as the finish
  // cannot end before `release` is set further down.
  auto finishing = harness.invoke("finish_recording", core::Json::object());
  ASSERT_TRUE(testing::wait_until([&] { return entered->load(); }, 60s));

  const core::Json refused = {{"success", false}, {"error", std::string(host::kTransitionInProgress)}};
  EXPECT_EQ(call("start_recording", {{"sessionName", "Next"}}), refused);
  EXPECT_EQ(call("resume_recording"), refused);
  // The id is the right one, so the refusal can only be about the running transition.
  EXPECT_EQ(call("cancel_recording", {{"sessionId", id}}), refused);
  EXPECT_EQ(call("prepare_new_session"), refused);
  auto load = harness.call("load_session", {{"sessionId", id}}, {}, 30s);
  ASSERT_TRUE(load);
  // The default of true makes an answer without a "success" field fail this check.
  EXPECT_EQ(load->value.value("success", true), false) << load->value.dump();
  EXPECT_EQ(load->value.value("error", std::string()), std::string(host::kTransitionInProgress));
  // The watchdog's keep-recording answer does not wait for the finish either.
  auto keep = harness.call("keep_recording_after_inactivity", {{"sessionId", id}, {"deadlineMs", 1}}, {}, 30s);
  ASSERT_TRUE(keep);
  // This command refuses through the dispatcher's error and not in its value, so the call()
  // helper, which expects ok, cannot be used.
  EXPECT_FALSE(keep->ok);
  EXPECT_EQ(keep->error_text(), std::string(host::kTransitionInProgress));
  // The state is readable at once: the control lock is free and the meeting is processing.
  auto take_control = []() -> core::Task<bool> {
    auto control = co_await host::lock_recording_control();
    co_return true;
  };
  // A lock that is not free within 5 s gives no value, which value_or turns into a failure.
  EXPECT_TRUE(core::Runtime::global().block_on(take_control(), 5s).value_or(false));
  auto current = core::Runtime::global().block_on(manager().fetch_session(), 5s);
  ASSERT_TRUE(current && *current);
  EXPECT_EQ((*current)->state, storage::SessionState::Processing);
  // Proves that all the answers above came while the finish was still waiting.
  EXPECT_FALSE(finishing.answered());

  release->store(true);
  auto answer = finishing.wait(60s);
  ASSERT_TRUE(answer) << answer.error().message;
  // The held stage ended with a failure, yet the meeting is ready: the outcome of that stage does
  // not decide the meeting's state.
  EXPECT_EQ(answer->value["data"]["state"], "ready") << answer->value.dump();
}

}  // namespace
}  // namespace quorvil::recording
