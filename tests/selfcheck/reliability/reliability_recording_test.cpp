// The reliability recording in the program's own states, on the fake audio source and the
// fake realtime speech service: the start through the production command and the health check
// that follows the meeting, and stage windows under an injected clock with the test writing
// the player's markers, as the outside runner does.
#include "selfcheck/reliability/reliability_recording.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <numbers>
#include <thread>

#include "capture/audio_pipeline_state.h"
#include "sealed_case/ui_check_case.h"
#include "selfcheck/capture/capture_report.h"
#include "selfcheck/reliability/reliability_stage.h"
#include "sealed_case/ui_check_root_marker.h"
#include "support/recording_app.h"
#include "support/run_task.h"
#include "support/scoped_cwd.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::selfcheck {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using core::Json;
using Kind = ReliabilityKind;

// Starts, checks and stage windows all receive this account.
constexpr std::int64_t kRecordingAccount = 7;

// A steady tone's 4.1 s: the capture of the two fake sources has a flat envelope, and so does
// this reference.
std::string flat_reference() {
  // A tenth of a second is 1600 samples or 3200 bytes, so 41 of them give 131200 bytes, which is
  // 65600 samples or 4.1 s at 16 kHz.
  std::string pcm(41 * 3200, '\0');
  for (std::size_t i = 0; i < pcm.size() / 2; ++i) {
    const auto value = static_cast<std::int16_t>(
        std::lround(3000 * std::sin(2 * std::numbers::pi * 300 * static_cast<double>(i) / 16000)));
    // Samples are stored low byte first: 3000 is 0x0BB8 and becomes B8, then 0B.
    pcm[2 * i] = static_cast<char>(value & 0xff);
    pcm[2 * i + 1] = static_cast<char>((value >> 8) & 0xff);
  }
  return pcm;
}

// The run's clock stands still until the test lets it jump: then each sleep moves it by `jump`.
struct SteppedClock {
  ReliabilityInstant start{std::chrono::hours(1)};
  // The offset and the release flag are atomic because the player thread sets the flag while the
  // stage is reading the clock.
  std::atomic<std::int64_t> offset_ms{0};
  std::atomic<bool> released{false};
  // One jump is as long as a stage window, so the first sleep after the release carries the run to
  // the window's scheduled end.
  std::chrono::milliseconds jump{60s};

  void set(std::chrono::milliseconds offset) { offset_ms = offset.count(); }
  ReliabilityClock clock() {
    ReliabilityClock clock;
    // The clock captures `this`, so the SteppedClock must outlive the stage it is handed to.
    clock.now = [this] { return start + std::chrono::milliseconds(offset_ms.load()); };
    clock.sleep = [this](std::chrono::steady_clock::duration) -> core::Task<void> {
      // The requested duration is ignored. Every sleep lasts 20 ms of real time, which lets audio,
      // cues and markers arrive while the run's own time stands still.
      co_await core::sleep_for(20ms);
      if (released) offset_ms += jump.count();
    };
    return clock;
  }
};

// One report and one collector serve all calls of a test, so a refused stage can be seen to leave
// no proof behind.
class ReliabilityRecordingTest : public ::quorvil::recording::RecordingTest {
 protected:
  ReliabilityRecordingTest() {
    std::ofstream(root / std::string(sealed_case::kStandaloneUiMarker)) << sealed_case::kStandaloneUiMarkerContent;
    settings::AsrTranscriptionSettings asr;
    asr.use_custom_audio_capture = true;
    asr.cloud_stt_mode = settings::CloudSttMode::RealtimeBatch;
    set_asr(asr);
  }
  ~ReliabilityRecordingTest() override {
    // An ASSERT can leave a test before its own join, and destroying a joinable thread ends the
    // program. The join also comes before the recording is stopped, since the player may still be
    // reading the collector or the kept audio.
    if (player.joinable()) player.join();
    stop_everything();
    sealed_case::clear_ui_check_case();
  }

  // Must come before the start, because the storage guard compares the kind being run with the
  // installed case.
  void install(std::string_view word) {
    sealed_case::clear_ui_check_case();
    ASSERT_TRUE(sealed_case::init_capture_check_state(*parse_capture_case(word, root)));
  }
  // The realtime service commits each text once its audio (16 kHz, 16-bit) reached the bytes.
  void speak(const std::vector<std::pair<std::uint64_t, std::string>>& lines) {
    // Each line becomes one entry of the peer's script, with the byte count that triggers it. The
    // script is written before the peer starts, and the keys then point the recording at that
    // peer.
    Json after = Json::array();
    for (const auto& [bytes, text] : lines) {
      after.push_back({{"bytes", bytes},
                       {"frames", Json::array({{{"message_type", "committed_transcript_with_timestamps"},
                                                {"text", text}}})}});
    }
    std::ofstream(root / "speech.json") << Json{{"after_audio", after}}.dump();
    auto peer = testing::PeerProcess::start("realtime_stt_peer.py", {"--script", (root / "speech.json").string()});
    ASSERT_TRUE(peer) << peer.error().message;
    realtime.emplace(std::move(*peer));
    set_keys(realtime->url("/v1/speech-to-text/realtime", "ws"));
  }
  // Returns the result unchecked, so that tests can also look at refusals.
  core::Result<ReliabilityHandle> start(Kind kind) {
    ReliabilityStart start{root, "Reliability soak", kRecordingAccount, harness.app(), kind};
    return testing::run(start_reliability_recording(std::move(start), collector, report), 70s);
  }
  core::Status check(const ReliabilityHandle& handle, Kind kind) {
    return testing::run(check_reliability_capture(root, kRecordingAccount, harness.app(), handle, kind));
  }
  // The window is placed by `run_start` and `index`, not by the moment of the call; the clock
  // passed in decides what time the stage believes it is.
  core::Status stage(const ReliabilityHandle& handle, Kind kind, std::uint64_t index, ReliabilityClock clock,
                     ReliabilityInstant run_start, const std::string& reference) {
    StageWindow window{run_start, harness.app(), root, kRecordingAccount, index, kind, reference, std::move(clock)};
    return testing::run(run_reliability_stage(std::move(window), handle, collector, report), 90s);
  }
  void write_marker(std::uint64_t index, std::string_view text) {
    // The stage looks for it all the while: it must never see it half-written.
    EXPECT_TRUE(testing::write_fresh_whole_file(root / playback_marker_name(index), std::string(text)));
  }
  // The doubled braces are format escapes: index 3 gives {"complete": true, "index": 3}.
  std::string marker(std::uint64_t index) { return fmt::format(R"({{"complete": true, "index": {}}})", index); }
  bool cue_heard(std::size_t index) { return collector.lines().copy().cues.at(index); }
  std::string phase() { return sealed_case::ui_check_case()->phase; }

  fs::path root = fs::canonical(dir());
  testing::ScopedCwd working{root};
  ReliabilityEventCollector collector;
  ReliabilityReport report;
  std::thread player;
};

// Each stale handle is a copy of the good one with one field changed, so each error code is tied
// to one field: the generation, the kept audio or the session.
TEST_F(ReliabilityRecordingTest, TheStartRefusesACaptureItDidNotStartAndTheCheckFollowsTheMeeting) {
  install("recording-soak");
  use_realtime_peer();
  auto handle = start(Kind::Soak);
  ASSERT_TRUE(handle) << handle.error().message;
  EXPECT_EQ(report.capture_starts, 1U);
  EXPECT_TRUE(report.source_matches);
  EXPECT_TRUE(report.realtime_batch);
  EXPECT_EQ(collector.lines().copy().session, handle->session);
  EXPECT_TRUE(check(*handle, Kind::Soak));
  EXPECT_EQ(check(*handle, Kind::SoakLong).error().message, "reliability_isolation_changed");
  auto stale = *handle;
  ++stale.generation;
  EXPECT_EQ(check(stale, Kind::Soak).error().message, "reliability_generation_changed");
  stale = *handle;
  // Session and generation still match here, so the refusal comes from the audio buffer not being
  // the one the running pipeline fills.
  stale.pcm = std::make_shared<capture::KeptPcm>();
  EXPECT_EQ(check(stale, Kind::Soak).error().message, "reliability_pipeline_replaced_or_stopped");
  stale = *handle;
  stale.session = "another";
  EXPECT_EQ(check(stale, Kind::Soak).error().message, "reliability_recording_state_changed");

  EXPECT_EQ(start(Kind::Soak).error().message, "reliability_existing_capture_refused");
  // The refused second start was not counted, so the number stands for captures really begun.
  EXPECT_EQ(report.capture_starts, 1U);
  // Pausing goes through the production command. The handle is still the right one, but the
  // session no longer counts as recording, which gives the same code as a wrong session.
  auto paused = harness.call("pause_recording", Json::object());
  ASSERT_TRUE(paused && paused->ok);
  EXPECT_EQ(check(*handle, Kind::Soak).error().message, "reliability_recording_state_changed");
}

// The capture does begin, as the count of one shows, and is refused afterwards because it mixes
// both sources where this kind wants the system output alone. The start reports an error even
// though a capture was begun.
TEST_F(ReliabilityRecordingTest, ASystemSoakRefusesTheMixAtItsFirstCheck) {
  install("recording-soak-system");
  use_realtime_peer();
  EXPECT_EQ(start(Kind::SoakSystem).error().message, "reliability_pipeline_replaced_or_stopped");
  EXPECT_EQ(report.capture_starts, 1U);
  EXPECT_FALSE(report.source_matches);
  EXPECT_TRUE(report.realtime_batch);
}

// The early refusals must be over before the first cue is heard, since stage 0 refuses a cue that
// came before its window. They have about three seconds of audio for that.
TEST_F(ReliabilityRecordingTest, SoakWindowsKeepTheirTimetableAndTheirMarkersAndARejectedOneLeavesItsFileOnce) {
  install("recording-soak");
  // At 32000 bytes a second the first cue is committed after 3 s of audio and the second after 6
  // s, which leaves room for stage 0 to finish before the cue of stage 1.
  speak({{96000, "The first word is amber."}, {192000, "The second word is birch."}});
  auto handle = start(Kind::Soak);
  ASSERT_TRUE(handle) << handle.error().message;
  SteppedClock stepped;
  const std::string reference = flat_reference();
  // Puts the run's clock at an offset from the start and opens the window there, so a test can ask
  // for any stage at any moment.
  const auto at = [&](std::chrono::milliseconds offset, std::uint64_t index) {
    stepped.set(offset);
    return stage(*handle, Kind::Soak, index, stepped.clock(), stepped.start, reference);
  };
  // Stage 3 is due at 3 × 60 = 180 s. One millisecond early is refused and so is 182 s, while
  // 181.9 s below is accepted and gets as far as the marker.
  EXPECT_EQ(at(179999ms, 3).error().message, "reliability_stage_schedule_missed");
  EXPECT_EQ(at(182s, 3).error().message, "reliability_stage_schedule_missed");
  // Index and completion are right, so it is the extra key alone that makes the marker invalid.
  write_marker(3, R"({"complete": true, "index": 3, "extra": 1})");
  EXPECT_EQ(at(181900ms, 3).error().message, "reliability_playback_marker_invalid");
  // The stage had announced itself as ready before it judged the marker; the phase carries the
  // index in two digits.
  EXPECT_EQ(phase(), "reliability_stage_03_ready");
  // Stage 2 opens on time at 120 s, and the first sleep then jumps to its end at 180 s with
  // neither a cue nor a marker. The flag has to be lowered again afterwards, or stage 0 would end
  // before its cue could arrive.
  stepped.released = true;
  EXPECT_EQ(at(120s, 2).error().message, "reliability_stage_live_or_playback_missing");
  stepped.released = false;

  // Stage 0: the cue arrives in the window, the marker follows, and the window is evaluated at
  // its scheduled end with a few seconds of audio where it needs a minute.
  player = std::thread([&] {
    EXPECT_TRUE(testing::wait_until([&] { return cue_heard(0); }, 60s));
    // The marker is written before the clock is released; the other way round, the window could
    // end without it and fail with a different code.
    write_marker(0, marker(0));
    stepped.released = true;
  });
  EXPECT_EQ(at(0s, 0).error().message, "reliability_stage_audio_or_speech_mismatch");
  player.join();
  const Json rejected = Json::parse(testing::read_file(root / std::string(kRejectedStageFile)));
  EXPECT_EQ(rejected["kind"], "soak");
  EXPECT_EQ(rejected["phase"], "reliability_stage_audio_or_speech_mismatch");
  EXPECT_EQ(rejected["version"], 1);
  EXPECT_EQ(rejected["stageProof"]["index"], 0);
  EXPECT_EQ(rejected["stageProof"]["newCueMatches"], 1);
  // The elapsed time comes from the stepped clock and the samples from real capture. 912000
  // samples are 57 s at 16 kHz, far more than the few real seconds the window lasted.
  EXPECT_GE(rejected["stageProof"]["elapsedMillis"], 60000);
  EXPECT_LT(rejected["stageProof"]["pcmSamples"], 912000);
  std::vector<std::string> keys;
  for (const auto& [key, value] : rejected["stageProof"].items()) keys.push_back(key);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // The exact bytes are kept to show later that a second rejection does not overwrite the first.
  const std::string first = testing::read_file(root / std::string(kRejectedStageFile));
  // A rejected window goes to its own file and adds nothing to the report's proofs.
  EXPECT_TRUE(report.stage_proofs.empty());

  // Stage 1 opens where the rejected window ended, sixty seconds after the run start; its
  // rejection leaves the first file as it was. The cue already heard fails a window of its own.
  stepped.released = false;
  player = std::thread([&] {
    EXPECT_TRUE(testing::wait_until([&] { return cue_heard(1); }, 60s));
    // The player thread can be assigned anew because it was joined after stage 0; assigning over a
    // joinable thread would end the program.
    write_marker(1, marker(1));
    stepped.released = true;
  });
  EXPECT_EQ(at(60s, 1).error().message, "reliability_stage_audio_or_speech_mismatch");
  player.join();
  EXPECT_EQ(testing::read_file(root / std::string(kRejectedStageFile)), first);
  // The clock is back at zero and the marker for stage 0 still exists, so the refusal rests on the
  // cue having been heard before the window opened.
  EXPECT_EQ(at(0s, 0).error().message, "reliability_cue_not_fresh");
}

// Runs on the default clock. Unlike a soak window, this one does not wait for its scheduled end,
// so the test lasts a few real seconds.
TEST_F(ReliabilityRecordingTest, AnInterruptionWindowIsEvaluatedOnceItsCueAndMarkerCame) {
  install("recording-interruption");
  speak({{96000, "The first word is amber."}});
  auto handle = start(Kind::Interruption);
  ASSERT_TRUE(handle) << handle.error().message;
  const ReliabilityInstant run_start = std::chrono::steady_clock::now();
  // Window 1 is refused for this kind, and it adds no proof: the report holds exactly one after
  // window 0.
  EXPECT_EQ(stage(*handle, Kind::Interruption, 1, {}, run_start, flat_reference()).error().message,
            "reliability_unexpected_capture_failure");
  player = std::thread([&] {
    // The size must be read after the window has opened, or audio from before it would count
    // towards the five seconds. 160000 bytes are 80000 samples, the lower bound checked on the
    // proof.
    EXPECT_TRUE(testing::wait_until([&] { return phase() == "reliability_stage_00_ready"; }, 30s));
    const std::uint64_t opened = handle->pcm->size();
    // Five seconds of audio in the window, and the cue.
    EXPECT_TRUE(testing::wait_until([&] { return cue_heard(0) && handle->pcm->size() >= opened + 160000; }, 60s));
    write_marker(0, marker(0));
  });
  ASSERT_TRUE(stage(*handle, Kind::Interruption, 0, {}, run_start, flat_reference()));
  player.join();
  ASSERT_EQ(report.stage_proofs.size(), 1U);
  const auto& proof = report.stage_proofs[0];
  EXPECT_EQ(proof.index, 0U);
  EXPECT_EQ(proof.scheduled_seconds, 0U);
  EXPECT_GE(proof.pcm_samples, 80000U);
  // Fewer than 57 s of samples shows that the window closed early and did not run its full minute.
  EXPECT_LT(proof.pcm_samples, 912000U);
  EXPECT_EQ(proof.full_speech_quarters, 4U);
  EXPECT_GE(proof.live_events, 1U);
  EXPECT_EQ(proof.new_cue_matches, 1U);
  EXPECT_GT(proof.rms_microunits, 100U);
  EXPECT_EQ(report.completed_stages, 1U);
  EXPECT_EQ(report.full_speech_stages, 1U);
  // The stage also writes its result to disk, so the file is read back and its proofs are compared
  // with those in memory.
  auto written = parse_reliability_report(testing::read_file(root / std::string(kReliabilityResultFile)));
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(written->stage_proofs, report.stage_proofs);
}

}  // namespace
}  // namespace quorvil::selfcheck
