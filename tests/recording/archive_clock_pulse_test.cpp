// A recording that hears the computer's own audio keeps its archive clock beside the kept
// audio: with a real PulseAudio server, some seconds of capture, then the finish and its
// whole-meeting transcription attempt.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "capture/audio_pipeline_state.h"
#include "core/json.h"
#include "platform/audio/linux/pulse_backend.h"
#include "recording/capture_services_state.h"
#include "settings/settings_file.h"
#include "settings/settings_state.h"
#include "speaker_evidence/archive_clock.h"
#include "speaker_evidence/compact_chunk.h"
#include "support/batch_stt_peer.h"
#include "support/pulse_server.h"
#include "support/recording_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/two_clock_backend.h"
#include "support/wait.h"

namespace quorvil::recording {
namespace archive_clock_pulse_test {

using namespace std::chrono_literals;
namespace se = speaker_evidence;

struct CapturedClock {
  std::vector<se::DecodedSpan> spans;
  std::vector<std::string> lines;
};

CapturedClock read_clock(const std::filesystem::path& data, const std::string& run) {
  CapturedClock out;
  std::istringstream in(testing::read_file(data / se::clock_journal_name(run)));
  for (std::string line; std::getline(in, line);) {
    out.lines.push_back(line);
    if (!line.starts_with("{\"sourceChunk\":\"")) continue;
    auto spans = se::decode_compact_chunk(line.substr(16, line.size() - 18), 16000);
    if (!spans) throw std::runtime_error(spans.error().message);
    out.spans.insert(out.spans.end(), spans->begin(), spans->end());
  }
  return out;
}

bool has(const se::DecodedSpan& span, std::string_view token) {
  return std::find(span.uncertainty.begin(), span.uncertainty.end(), token) != span.uncertainty.end();
}

class ArchiveClockPulseTest : public RecordingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running()) << server.error();
    use_audio(platform::audio::linux_pulse::make_pulse_audio_backend());
    harness.states().state<CaptureServicesState>().services.archive_clock = std::make_shared<se::ArchiveClockFiles>();
  }
  // Records from `source` until `seconds` of audio are kept and `until` holds, with speech on
  // the system output, and finishes; the meeting's id.
  std::string record(settings::CaptureSource source, int seconds,
                     std::function<bool(const capture::KeptPcm&)> until = [](const capture::KeptPcm&) { return true; }) {
    auto settings = settings::default_settings();
    settings.capture_source = source;
    harness.states().manage(
        std::make_shared<settings::SettingsState>(settings, [](const settings::Settings&) { return core::ok(); }));
    auto speech = server.speech("weekly", "The weekly numbers are ready. Please review them before Friday.");
    EXPECT_TRUE(speech);
    keys.asr.elevenlabs.batch_url = batch->url();
    record_realtime_and_batch();
    auto answer = harness.call("start_recording", {{"sessionName", "Weekly"}}, {}, 60s);
    EXPECT_TRUE(answer && answer->value["success"] == true);
    const std::string id = answer->value["data"]["id"];
    auto kept = kept_buffer();
    EXPECT_TRUE(kept);
    {
      // The speech plays while the audio is kept; one that outlasts it stops there.
      auto playing = server.start_playing("meet_sink", speech.value_or(std::filesystem::path()));
      EXPECT_TRUE(playing) << playing.error().message;
      EXPECT_TRUE(testing::wait_until(
          [&] { return kept && kept->size() >= std::uint64_t(seconds) * 32000 && until(*kept); }, 180s));
    }
    auto finished = harness.call("finish_recording", {}, {}, 120s);
    EXPECT_TRUE(finished && finished->value["success"] == true) << (finished ? finished->value.dump() : "");
    return id;
  }

  // The archive and clock evidence of the meeting's one batch attempt (its record, not the
  // diagnostics beside it).
  core::Json attempt_record(const std::filesystem::path& data) {
    for (const auto& entry : std::filesystem::directory_iterator(data / "batch-attempts")) {
      if (entry.path().extension() == ".json" && !entry.path().filename().string().ends_with("-diagnostics.json")) {
        return core::parse_json(testing::read_file(entry.path())).value();
      }
    }
    return nullptr;
  }

  testing::PulseServer server;
  testing::TempDir uploads;
  std::optional<testing::BatchSttPeer> batch = testing::BatchSttPeer::start(
      uploads.path(), core::Json::array({core::Json{{"json", testing::two_speaker_answer()}}}), uploads.path())
                                                   .value();
};

TEST_F(ArchiveClockPulseTest, ASystemCaptureIsJournaledAndSealedAgainstTheArchiveTheAttemptNames) {
  // A span is one processed block: five seconds of kept audio journal well over a hundred.
  const auto id = record(settings::CaptureSource::System, 5);
  const auto data = account_folder(7) / id / "data";
  const auto attempt = attempt_record(data);
  ASSERT_EQ(attempt["clock"]["kind"], "captured_uncalibrated") << attempt.dump();
  const std::string run = attempt["clock"]["capture"]["captureRunId"];
  const se::RecordedCapture expected{7, id, attempt["clock"]["capture"]["recordingGeneration"].get<std::uint64_t>(), run};
  ASSERT_TRUE(se::load_clock_index(data, expected));
  const auto seal = se::load_clock_seal(data / se::clock_run_record_name(run));
  ASSERT_TRUE(seal);
  EXPECT_EQ(seal->state, "sealed");
  EXPECT_TRUE(seal->metadata_complete);
  ASSERT_TRUE(seal->archive);
  EXPECT_EQ(seal->archive->pcm_sha256, attempt["archive"]["pcmSha256"].get<std::string>());
  EXPECT_EQ(seal->archive->frames, attempt["archive"]["frames"]);

  const auto clock = read_clock(data, run);
  ASSERT_GE(clock.lines.size(), 3u);
  EXPECT_EQ(clock.lines.front(), se::journal_header_text(expected, 16000));
  EXPECT_NE(clock.lines.back().find("\"teamsObservations\":{\"attached\":false"), std::string::npos);
  std::uint64_t frames = 0;
  std::size_t discontinuities = 0;
  for (const auto& span : clock.spans) {
    EXPECT_EQ(span.first_frame, frames);
    frames += span.frames;
    if (has(span, "loopback-clock-discontinuity")) ++discontinuities;
    EXPECT_TRUE(span.loopback.has_value() || has(span, "capture-origin-or-interval-unavailable"));
    EXPECT_FALSE(span.microphone.has_value());
  }
  EXPECT_EQ(frames, seal->archive->frames);
  std::cout << clock.spans.size() << " spans, " << discontinuities << " after a discontinuity\n";
  EXPECT_GT(clock.spans.size(), 100u);
  EXPECT_LE(discontinuities * 100, clock.spans.size()) << discontinuities << " of " << clock.spans.size();
}

TEST_F(ArchiveClockPulseTest, EverySpanOfAMixCaptureOnTwoClocksWithBothIntervalsSaysTheyDiffer) {
  use_audio(std::make_shared<testing::TwoClockPulseBackend>());
  // Two streams on two clocks never come to one: the spans of two seconds say what all would.
  const auto id = record(settings::CaptureSource::Mix, 2);
  const auto data = account_folder(7) / id / "data";
  const auto attempt = attempt_record(data);
  ASSERT_EQ(attempt["clock"]["kind"], "captured_uncalibrated") << attempt.dump();
  const std::string run = attempt["clock"]["capture"]["captureRunId"];
  EXPECT_TRUE(se::load_clock_seal(data / se::clock_run_record_name(run))->metadata_complete);
  std::size_t both = 0;
  for (const auto& span : read_clock(data, run).spans) {
    if (!span.microphone || !span.loopback) continue;
    ++both;
    EXPECT_TRUE(has(span, "source-intervals-differ"));
    EXPECT_NE(*span.microphone, *span.loopback);
  }
  EXPECT_GT(both, 0u);
}

// One stream holds both inputs: every span has the same interval for both. Until the mix has
// settled they are journaled as resampled, which vouches for no instant; from then on on the
// callback's clock, one clock for both, except while the mix says its inputs are apart again
// (as when a loaded machine stalled the sound server): here once, at the look after it settled.
TEST_F(ArchiveClockPulseTest, AMixCaptureJournalsBothInputsOnOneClockWhileItsMixIsSettled) {
  use_audio(std::make_shared<testing::StalledOnceMixBackend>());
  testing::LogCapture logs;
  // Two seconds of audio more once it settled again, so that the journal has spans of it.
  std::optional<std::uint64_t> settled_again;
  const auto id = record(settings::CaptureSource::Mix, 1, [&](const capture::KeptPcm& kept) {
    if (logs.count("mix inputs on one clock") < 2) return false;
    if (!settled_again) settled_again = kept.size();
    return kept.size() >= *settled_again + 64000;
  });
  const auto data = account_folder(7) / id / "data";
  const auto attempt = attempt_record(data);
  ASSERT_EQ(attempt["clock"]["kind"], "captured_uncalibrated") << attempt.dump();
  const std::string run = attempt["clock"]["capture"]["captureRunId"];
  EXPECT_TRUE(se::load_clock_seal(data / se::clock_run_record_name(run))->metadata_complete);
  std::size_t settling = 0, settled = 0, settled_runs = 0;
  bool in_settled = false;
  for (const auto& span : read_clock(data, run).spans) {
    if (!span.microphone || !span.loopback) {
      EXPECT_TRUE(has(span, "capture-origin-or-interval-unavailable"));
      continue;
    }
    EXPECT_EQ(*span.microphone, *span.loopback);
    EXPECT_FALSE(has(span, "source-intervals-differ"));
    if (span.microphone->quality == 1) {
      ++settling;
    } else {
      EXPECT_EQ(span.microphone->quality, 0);
      ++settled;
    }
    if (span.microphone->quality == 0 && !in_settled) ++settled_runs;
    in_settled = span.microphone->quality == 0;
  }
  EXPECT_GT(settling, 0u);
  EXPECT_GT(settled, 50u) << settling << " spans settling";
  // Settled, apart, settled again; and once more after each time a stall put the inputs apart
  // (the last of which may come after the journal's last span).
  const auto apart = logs.count("mix inputs apart again");
  EXPECT_GE(apart, 1u);
  EXPECT_GE(settled_runs, 2u);
  EXPECT_LE(settled_runs, 1u + apart);
}

// The user picks another microphone, then another output, while the meeting records: each
// time the mix moves its loopbacks to the new default and its stream goes on, so the kept
// audio grows with the wall time through both moves; the journal starts a new clock span at
// each move and is on one clock again once the mix settled anew.
TEST_F(ArchiveClockPulseTest, AChangedDefaultMovesTheMixWithoutLosingAudioAndStartsANewClockSpan) {
  ASSERT_TRUE(server.pactl({"load-module", "module-null-sink", "sink_name=othermic", "rate=16000", "channels=1"}));
  ASSERT_TRUE(server.pactl({"load-module", "module-null-sink", "sink_name=other_sink", "rate=48000", "channels=2"}));
  testing::LogCapture logs;
  const std::vector<std::vector<std::string>> moves{{"set-default-source", "othermic.monitor"},
                                                    {"set-default-sink", "other_sink"}};
  std::size_t made = 0;
  using MonoClock = std::chrono::steady_clock;
  std::optional<std::pair<MonoClock::time_point, std::uint64_t>> first_move;
  double wall_ms = 0, kept_ms = 0;
  std::optional<std::uint64_t> last_settled;
  const auto id = record(settings::CaptureSource::Mix, 1, [&](const capture::KeptPcm& kept) {
    // Each move once the mix is on one clock; done once it is on one clock after the last.
    if (logs.count("mix inputs on one clock") <= made) return false;
    if (made == moves.size()) {
      // Two seconds more on one clock.
      if (!last_settled) last_settled = kept.size();
      if (kept.size() < *last_settled + 64000) return false;
      wall_ms = std::chrono::duration<double, std::milli>(MonoClock::now() - first_move->first).count();
      kept_ms = static_cast<double>(kept.size() - first_move->second) / 32.0;
      return true;
    }
    if (!first_move) first_move.emplace(MonoClock::now(), kept.size());
    EXPECT_TRUE(server.pactl(moves[made]));
    ++made;
    return false;
  });
  EXPECT_EQ(logs.count("mix follows the new defaults"), 2u);
  std::cout << "over " << wall_ms << " ms of wall time with two moves, " << kept_ms << " ms of audio kept\n";
  EXPECT_NEAR(kept_ms, wall_ms, 500.0);

  const auto data = account_folder(7) / id / "data";
  const auto attempt = attempt_record(data);
  const std::string run = attempt["clock"]["capture"]["captureRunId"];
  // Runs of spans on one clock, and the spans where a new stream began (no interval).
  std::size_t settled_runs = 0, restarts = 0;
  bool in_settled = false;
  for (const auto& span : read_clock(data, run).spans) {
    if (!span.microphone && !span.loopback) ++restarts;
    const bool settled = span.microphone && span.loopback && span.microphone->quality == 0;
    if (settled) {
      EXPECT_EQ(*span.microphone, *span.loopback);
    }
    if (settled && !in_settled) ++settled_runs;
    in_settled = settled;
  }
  // On one clock after the start and after each move, and again after each time the inputs
  // were apart (the last of which may come after the journal's last span).
  EXPECT_GE(settled_runs, 3u);
  EXPECT_LE(settled_runs, 3u + logs.count("mix inputs apart again"));
  EXPECT_EQ(restarts, 2u);
}

TEST_F(ArchiveClockPulseTest, AMicrophoneCaptureLeavesNoClockFiles) {
  const auto id = record(settings::CaptureSource::Microphone, 2);
  const auto data = account_folder(7) / id / "data";
  EXPECT_FALSE(std::filesystem::exists(data / "speaker-clock.json"));
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("speaker-clock")) << entry.path();
  }
  EXPECT_EQ(attempt_record(data)["clock"]["reason"], "missing_clock");
}

}  // namespace archive_clock_pulse_test
}  // namespace quorvil::recording
