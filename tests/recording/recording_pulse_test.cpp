// From the record command to live lines and back off, with a real PulseAudio server as the
// audio source and the fake realtime speech service.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/net/http_client.h"
#include "platform/audio/linux/pulse_backend.h"
#include "support/batch_stt_peer.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"
#include "support/recording_app.h"

namespace quorvil::recording {
namespace {

using namespace std::chrono_literals;

// Drives whole recordings through the command harness while speech files are played into a
// microphone source of a real PulseAudio server. The first test follows the sound to the realtime
// service and back as transcript lines; the others compare the kept audio with the finished WAV
// file, and the WAV file with what the batch service received. Each test sets up its speech
// services before it starts recording. The fixture owns the sound server, so the recording has to
// be stopped in the teardown, before the fixture's members are destroyed.
class RecordingPulseTest : public RecordingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running()) << server.error();
    use_audio(platform::audio::linux_pulse::make_pulse_audio_backend());
  }
  void TearDown() override {
    // Destroying a std::thread that is still joinable ends the whole process, so the player is
    // joined here in case a test has not done so.
    if (player.joinable()) player.join();
    // The recording stops while its sound server and the variables naming it are still there:
    // stopped after them, it opened a sound client that made a runtime folder of its own in
    // the system's temporary folder.
    stop_everything();
  }

  // Fetches from the fake service the sound it has received so far. A timeout and a failed request
  // both give an empty string, so a caller that polls simply tries again.
  std::string received_audio() {
    auto client = core::net::HttpClient::build();
    core::net::HttpRequest request;
    request.url = realtime->url("/__peer/audio/0");
    auto response = core::Runtime::global().block_on((*client)->send(std::move(request)), 10s);
    return response && *response ? (*response)->body : std::string();
  }

  // Members of this class are destroyed before its base, so a recording left for the base to stop
  // would outlive this server.
  testing::PulseServer server;
  std::thread player;
};

TEST_F(RecordingPulseTest, SpeechIntoTheMicrophoneBecomesLiveLinesUntilTheSwitchGoesOff) {
  auto speech = server.speech("standup", "The quarterly numbers are ready for review.");
  ASSERT_TRUE(speech) << speech.error().message;
  use_realtime_peer();

  auto answer = harness.call("start_recording", {{"sessionName", "Standup"}}, {}, 60s);
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_EQ(answer->value["success"], true) << answer->value.dump();
  const std::string id = answer->value["data"]["id"];
  {
    // The speech plays until the service has heard it.
    auto playing = server.start_playing("mic_feed", *speech);
    ASSERT_TRUE(playing) << playing.error().message;

    // Only a final line of this very meeting ends the wait; interim lines do not count.
    ASSERT_TRUE(testing::wait_until(
        [&] {
          for (const auto& line : payloads("transcript:line")) {
            if (line["sessionId"] == id && line["isFinal"] == true) return true;
          }
          return false;
        },
        30s));

    // What the service heard is the microphone's speech, not silence.
    auto loudest = [](const std::string& pcm) {
      int peak = 0;
      for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        // Samples are 16-bit, low byte first. Each byte goes through an unsigned type so that a
        // negative char cannot spill its sign into the other half: the bytes A8 FD give 0xFDA8,
        // which is -600 and counts as a peak of 600.
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[i]) |
                                                      (static_cast<std::uint8_t>(pcm[i + 1]) << 8));
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
      }
      return peak;
    };
    EXPECT_TRUE(testing::wait_until([&] { return loudest(received_audio()) > 600; }, 20s));
  }

  auto off = harness.call("set_recording", {{"isRecording", false}});
  ASSERT_TRUE(off && off->ok) << (off ? off->error_text() : off.error().message);
  // Switching off pauses in place: the pipeline stays held, and the power list still has only the
  // call from the start.
  EXPECT_TRUE(pipeline_held());
  EXPECT_EQ(power->calls(), std::vector<bool>{true});
}

TEST_F(RecordingPulseTest, TheFinishedMeetingsAudioBeginsWithWhatWasCapturedBeforeTheFinish) {
  auto speech = server.speech("recap", "Friday recap: the budget is approved.");
  ASSERT_TRUE(speech) << speech.error().message;
  record_realtime_and_batch();

  auto answer = harness.call("start_recording", {{"sessionName", "Recap"}}, {}, 60s);
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_EQ(answer->value["success"], true) << answer->value.dump();
  const std::string id = answer->value["data"]["id"];
  auto kept = kept_buffer();
  ASSERT_TRUE(kept);
  // The thread gets its own copy of the path. It is joined at once, so the call that plays the
  // clip has returned before the kept audio is measured.
  player = std::thread([this, path = *speech] { EXPECT_TRUE(server.play("mic_feed", path)); });
  player.join();
  std::string before;
  ASSERT_TRUE(testing::wait_until(
      [&] {
        const auto bytes = kept->read_all().value();
        before.assign(bytes.begin(), bytes.end());
        // At 32000 bytes a second (16 kHz, 16-bit, mono), 64000 bytes are two seconds of sound.
        return before.size() > 64000;
      },
      30s));

  auto finished = harness.call("finish_recording", {}, {}, 120s);
  ASSERT_TRUE(finished) << finished.error().message;
  ASSERT_EQ(finished->value["success"], true) << finished->value.dump();
  std::ifstream in(account_folder(7) / id / "audio" / "0001.wav", std::ios::binary);
  std::ostringstream wav;
  wav << in.rdbuf();
  // The samples start after the 44-byte WAV header. More audio may be added between the snapshot
  // and the finish, so the file may be longer, but it has to begin with exactly the snapshot's
  // bytes.
  const std::string data = wav.str().substr(44);
  ASSERT_GE(data.size(), before.size());
  EXPECT_TRUE(data.compare(0, before.size(), before) == 0);
}

// The length of an audio file as ffprobe reads it, in seconds; negative when it cannot.
double probed_seconds(const std::filesystem::path& file) {
  const std::string command = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[64] = {};
  // No output line means that ffprobe could not read the file, and gives -1. The options above
  // reduce its output to the bare number of seconds.
  const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
  ::pclose(pipe);
  return read ? std::atof(buffer) : -1;
}

TEST_F(RecordingPulseTest, TheBatchServiceGetsTheMeetingAsOggOpusAsLongAsItsWavFile) {
  auto speech = server.speech("review", "Please review the release notes before Thursday.");
  ASSERT_TRUE(speech) << speech.error().message;
  // Declared before the service that saves its uploads here, the folder is removed after that
  // service is gone.
  testing::TempDir uploads;
  auto batch = testing::BatchSttPeer::start(uploads.path(), core::Json::array({core::Json{{"json", testing::two_speaker_answer()}}}),
                                            uploads.path());
  ASSERT_TRUE(batch) << batch.error().message;
  keys.asr.elevenlabs.batch_url = batch->url();
  record_realtime_and_batch();
  auto answer = harness.call("start_recording", {{"sessionName", "Review"}}, {}, 60s);
  ASSERT_TRUE(answer && answer->value["success"] == true);
  const std::string id = answer->value["data"]["id"];
  player = std::thread([this, path = *speech] { EXPECT_TRUE(server.play("mic_feed", path)); });
  player.join();
  auto finished = harness.call("finish_recording", {}, {}, 120s);
  ASSERT_TRUE(finished && finished->value["success"] == true) << (finished ? finished->value.dump() : "");

  const auto sent = batch->calls();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["file"]["content_type"], "audio/ogg");
  const auto wav_bytes = std::filesystem::file_size(account_folder(7) / id / "audio" / "0001.wav");
  // A file of 96044 bytes, for example, has 96000 bytes of samples and so lasts 3 seconds.
  const double wav_seconds = static_cast<double>(wav_bytes - 44) / 32000.0;
  const double ogg_seconds = probed_seconds(sent[0]["file"]["saved"].get<std::string>());
  // Without this lower bound two nearly empty files would agree in length and pass.
  EXPECT_GT(wav_seconds, 1.0);
  EXPECT_NEAR(ogg_seconds, wav_seconds, 0.040);
}

}  // namespace
}  // namespace quorvil::recording
