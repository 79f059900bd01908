// What is heard at the very start and the very end of a recording is kept: with a real
// PulseAudio server and a player already playing into an input, a click is played into that
// input as the start answers and another just before the finish, and both are in the meeting's
// kept audio, for each capture source and each input it records.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "capture/audio_pipeline_state.h"
#include "platform/audio/linux/pulse_backend.h"
#include "settings/settings_state.h"
#include "storage/capture_recovery.h"
#include "support/batch_stt_peer.h"
#include "support/pulse_server.h"
#include "support/recording_app.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::recording {
namespace {

using namespace std::chrono_literals;

struct EdgeCase {
  settings::CaptureSource source;
  std::string sink;  // "mic_feed" is what the microphone hears, "meet_sink" the computer's output
  std::uint32_t rate;
  std::uint16_t channels;
};

void PrintTo(const EdgeCase& edge, std::ostream* out) {
  *out << (edge.source == settings::CaptureSource::Mix ? "mix" : "system") << " into " << edge.sink;
}

// A click of 5 ms after the player's first 100 ms, which a sink that is already running may
// render before the new stream's audio reaches it, then 20 ms of silence.
std::string click_pcm(const EdgeCase& edge) {
  const std::size_t frames = edge.rate / 10 + edge.rate / 200 + edge.rate / 50;
  std::string pcm(frames * edge.channels * 2, '\0');
  for (std::size_t frame = edge.rate / 10; frame < edge.rate / 10 + edge.rate / 200; ++frame) {
    for (std::uint16_t channel = 0; channel < edge.channels; ++channel) {
      const std::int16_t value = 26000;
      std::memcpy(pcm.data() + (frame * edge.channels + channel) * 2, &value, 2);
    }
  }
  return pcm;
}

std::string click_wav(const EdgeCase& edge) {
  const std::string pcm = click_pcm(edge);
  std::string header = storage::recovery_wav_header(pcm.size());
  // The recovery header is 16 kHz mono: its format fields are rewritten for this file.
  auto put = [&](std::size_t at, std::uint32_t value, std::size_t bytes) { std::memcpy(header.data() + at, &value, bytes); };
  put(22, edge.channels, 2);
  put(24, edge.rate, 4);
  put(28, edge.rate * edge.channels * 2, 4);
  put(32, edge.channels * 2u, 2);
  return header + pcm;
}

// The samples where a click begins in 16-bit mono PCM.
std::vector<double> click_seconds(const std::string& pcm) {
  std::vector<double> onsets;
  const std::size_t samples = pcm.size() / 2;
  for (std::size_t i = 0; i < samples; ++i) {
    std::int16_t value;
    std::memcpy(&value, pcm.data() + i * 2, 2);
    if (std::abs(static_cast<int>(value)) > 6000) {
      onsets.push_back(static_cast<double>(i) / 16000.0);
      i += 16000 / 5;  // past the click and its ringing
    }
  }
  return onsets;
}

// A player whose stream runs from before the recording starts, as a meeting's audio does: it
// plays silence in 10 ms blocks at the pace of the clock.
class RunningPlayer {
 public:
  explicit RunningPlayer(const EdgeCase& edge) {
    core::SpawnOptions options;
    options.argv = {"pacat", "--playback", "--raw", "-d", edge.sink, "--format=s16le",
                    "--rate=" + std::to_string(edge.rate), "--channels=" + std::to_string(edge.channels),
                    "--latency-msec=30"};
    options.pipe_stdin = true;
    auto spawned = core::ChildProcess::spawn(options);
    if (!spawned) throw std::runtime_error(spawned.error().message);
    m_child.emplace(std::move(*spawned));
    const std::string silence(edge.rate / 100 * edge.channels * 2, '\0');
    m_thread = std::thread([this, silence] {
      auto next = std::chrono::steady_clock::now();
      while (!m_done.load() && m_child->write_stdin(silence)) {
        next += 10ms;
        std::this_thread::sleep_until(next);
      }
    });
  }
  ~RunningPlayer() {
    m_done.store(true);
    m_thread.join();
  }

 private:
  std::optional<core::ChildProcess> m_child;
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

class KeptEdgesPulseTest : public RecordingTest, public ::testing::WithParamInterface<EdgeCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running()) << server.error();
    ASSERT_TRUE(batch);
    use_audio(platform::audio::linux_pulse::make_pulse_audio_backend());
  }
  void TearDown() override { stop_everything(); }

  testing::PulseServer server;
  testing::TempDir files;
  std::optional<testing::BatchSttPeer> batch = testing::BatchSttPeer::start(
      files.path(), core::Json::array({core::Json{{"json", testing::two_speaker_answer()}}}), files.path())
                                                   .value();
};

TEST_P(KeptEdgesPulseTest, ClicksPlayedAsTheStartAnswersAndJustBeforeTheFinishAreKept) {
  const auto& edge = GetParam();
  const auto click = files / "click.wav";
  testing::write_file(click, click_wav(edge));
  auto settings = settings::default_settings();
  settings.capture_source = edge.source;
  harness.states().manage(
      std::make_shared<settings::SettingsState>(settings, [](const settings::Settings&) { return core::ok(); }));
  keys.asr.elevenlabs.batch_url = batch->url();
  record_realtime_and_batch();

  RunningPlayer player(edge);
  auto answer = harness.call("start_recording", {{"sessionName", "Edges"}}, {}, 60s);
  ASSERT_TRUE(answer && answer->value["success"] == true) << (answer ? answer->value.dump() : answer.error().message);
  const std::string id = answer->value["data"]["id"];
  ASSERT_TRUE(server.play(edge.sink, click));

  // A short recording: the second click follows once two seconds of audio are kept.
  auto kept = kept_buffer();
  ASSERT_TRUE(kept);
  ASSERT_TRUE(testing::wait_until([&] { return kept->size() >= 64000; }, 60s));
  ASSERT_TRUE(server.play(edge.sink, click));
  auto finished = harness.call("finish_recording", {}, {}, 120s);
  ASSERT_TRUE(finished && finished->value["success"] == true) << (finished ? finished->value.dump() : "");

  std::ifstream in(account_folder(7) / id / "audio" / "0001.wav", std::ios::binary);
  std::ostringstream wav;
  wav << in.rdbuf();
  ASSERT_GT(wav.str().size(), 44u);
  const auto clicks = click_seconds(wav.str().substr(44));
  const double kept_seconds = static_cast<double>(wav.str().size() - 44) / 32000.0;
  ASSERT_EQ(clicks.size(), 2u) << kept_seconds << " s kept";
  EXPECT_LT(clicks[0], 1.0) << "of " << kept_seconds << " s kept";
  EXPECT_GT(clicks[1], 2.0) << "of " << kept_seconds << " s kept";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, KeptEdgesPulseTest,
    ::testing::Values(EdgeCase{settings::CaptureSource::Mix, "mic_feed", 16000, 1},
                      EdgeCase{settings::CaptureSource::Mix, "meet_sink", 48000, 2},
                      EdgeCase{settings::CaptureSource::System, "meet_sink", 48000, 2}),
    [](const auto& info) {
      return std::string(info.param.source == settings::CaptureSource::Mix ? "Mix" : "System") +
             (info.param.sink == "mic_feed" ? "Microphone" : "Output");
    });

}  // namespace
}  // namespace quorvil::recording
