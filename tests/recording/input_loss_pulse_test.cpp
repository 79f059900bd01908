// A recording of both inputs that loses a device of the real, private PulseAudio server, in
// the one-clock mix and in two streams alike: a lost microphone is said to be reconnecting and
// the recording goes on; the output lost as well ends the capture with the meeting's audio
// saved; a microphone back within the reconnect window is heard again.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "capture/audio_pipeline_state.h"
#include "platform/audio/linux/pulse_backend.h"
#include "recording/capture_failure_diagnostics.h"
#include "storage/capture_recovery.h"
#include "support/pulse_server.h"
#include "support/recording_app.h"
#include "support/two_clock_backend.h"
#include "support/wait.h"

namespace quorvil::recording {
namespace input_loss_pulse_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Capture {
  std::string name;
  std::function<std::shared_ptr<platform::audio::AudioBackend>()> backend;
  friend void PrintTo(const Capture& capture, std::ostream* out) { *out << capture.name; }
};

const Capture kCaptures[] = {
    {"OneClockMix", [] { return platform::audio::linux_pulse::make_pulse_audio_backend(); }},
    {"TwoStreams", [] { return std::make_shared<testing::TwoClockPulseBackend>(); }},
};

// The loudest 16-bit sample of the kept audio from byte `from` on.
int loudest(const std::vector<std::uint8_t>& pcm, std::size_t from) {
  int peak = 0;
  for (std::size_t i = from; i + 1 < pcm.size(); i += 2) {
    peak = std::max(peak, std::abs(static_cast<int>(static_cast<std::int16_t>(pcm[i] | (pcm[i + 1] << 8)))));
  }
  return peak;
}

class InputLossPulseTest : public RecordingTest, public ::testing::WithParamInterface<Capture> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running()) << server.error();
    auto said = server.speech("mic", "The quarterly numbers are ready for review.");
    ASSERT_TRUE(said) << said.error().message;
    speech = *said;
  }
  void TearDown() override {
    stop_everything();
    EXPECT_TRUE(testing::wait_until([] { return capture::running_source_threads() == 0; }));
  }

  // A "mix" recording through the case's backend, once a second of its audio is kept; its id.
  std::string start() {
    use_audio(GetParam().backend());
    record_realtime_and_batch();
    auto answer = harness.call("start_recording", {{"sessionName", "Weekly"}}, {}, 60s);
    EXPECT_TRUE(answer && answer->value["success"] == true) << (answer ? answer->value.dump() : "");
    if (!(answer && answer->value["success"] == true)) return {};
    kept = kept_buffer();
    EXPECT_TRUE(kept);
    EXPECT_TRUE(kept && testing::wait_until([&] { return kept->size() >= 32000; }, 60s));
    return answer->value["data"]["id"];
  }
  std::vector<std::uint8_t> kept_audio() {
    if (!kept) return {};
    return kept->read_all().value_or(std::vector<std::uint8_t>{});
  }

  void unload(const std::string& device) {
    auto module = server.module_of(device);
    ASSERT_TRUE(module) << module.error().message;
    ASSERT_TRUE(server.pactl({"unload-module", *module}));
  }
  // The microphone's states as the window was told them.
  std::vector<std::string> microphone_states() const {
    std::vector<std::string> out;
    for (const auto& change : payloads("audio:source_state_changed")) {
      if (change["input"] == "microphone") out.push_back(change["state"]);
    }
    return out;
  }
  bool microphone_was(const std::string& state) const {
    const auto states = microphone_states();
    return std::find(states.begin(), states.end(), state) != states.end();
  }
  std::size_t capture_failures() const {
    std::size_t n = 0;
    for (const auto& error : payloads("error")) n += error["code"] == "AUDIO_CAPTURE_FAILED" ? 1 : 0;
    return n;
  }

  testing::PulseServer server;
  std::filesystem::path speech;
  std::shared_ptr<capture::KeptPcm> kept;
};

TEST_P(InputLossPulseTest, ALostMicrophoneReconnectsAndTheLostOutputEndsTheCaptureWithItsAudioSaved) {
  const auto id = start();
  ASSERT_FALSE(id.empty());

  unload("mic_feed");
  ASSERT_TRUE(testing::wait_until([&] { return microphone_was("reconnecting"); }, 60s)) << "no reconnect";
  // The reconnect ends, and the recording goes on with what is left.
  ASSERT_TRUE(testing::wait_until([&] { return microphone_states().back() != "reconnecting"; }, 60s));
  const auto before = kept->size();
  ASSERT_TRUE(testing::wait_until([&] { return kept->size() >= before + 32000; }, 60s));
  EXPECT_EQ(capture_failures(), 0u);

  // With the output gone too nothing is left to record: not even the program's own sink.
  unload("meet_sink");
  ASSERT_TRUE(testing::wait_until([&] { return capture_failures() > 0; }, 60s)) << "the capture went on";
  EXPECT_TRUE(testing::wait_until([&] { return shown_recording() == false; }, 60s));
  const auto folder = account_folder(7) / id;
  ASSERT_TRUE(testing::wait_until([&] { return fs::exists(folder / "data" / std::string(kDiagnosticsFile)); }, 60s));
  auto receipt = storage::verify_capture_recovery(root(), id);
  ASSERT_TRUE(receipt && *receipt) << (receipt ? "no receipt" : receipt.error().message());
  EXPECT_GE((*receipt)->pcm_bytes, 64000u);
  EXPECT_EQ(capture_failures(), 1u);
}

TEST_P(InputLossPulseTest, AMicrophoneBackWithinTheReconnectWindowIsRecordedAgain) {
  ASSERT_FALSE(start().empty());

  unload("mic_feed");
  ASSERT_TRUE(testing::wait_until([&] { return microphone_was("reconnecting"); }, 60s)) << "no reconnect";
  ASSERT_TRUE(server.pactl({"load-module", "module-null-sink", "sink_name=mic_feed", "rate=16000", "channels=1"}));
  ASSERT_TRUE(server.pactl({"set-default-source", "mic_feed.monitor"}));
  ASSERT_TRUE(testing::wait_until([&] { return microphone_was("recovered"); }, 60s));

  // What the returned microphone hears reaches the kept audio.
  const auto before = kept->size();
  auto playing = server.start_playing("mic_feed", speech);
  ASSERT_TRUE(playing) << playing.error().message;
  EXPECT_TRUE(testing::wait_until([&] { return loudest(kept_audio(), before) > 600; }, 60s)) << "not heard";
  EXPECT_EQ(capture_failures(), 0u);
  EXPECT_NE(microphone_states().back(), "unavailable");
}

INSTANTIATE_TEST_SUITE_P(BothInputs, InputLossPulseTest, ::testing::ValuesIn(kCaptures),
                         [](const auto& info) { return info.param.name; });

}  // namespace input_loss_pulse_test
}  // namespace quorvil::recording
