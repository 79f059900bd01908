// The mix on one clock against a real, private PulseAudio server: one client plays a click
// train into the microphone input and the default sink at once (a combine sink of both), the
// mix's monitor is recorded as two channels, and wherever the mix says its loopbacks are
// settled every click is in both channels within 2 ms of each other, for twenty seconds of such
// audio: twenty of the loopbacks' rate corrections and forty clicks (QUORVIL_MIX_CLOCK_SECONDS
// sets another length; tests/tools/mix-clock-soak runs it for five minutes beside a CPU load). A loaded machine that stalls the server puts one input
// behind for a while; the mix must say so until it has caught up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/audio/linux/pulse_mix.h"
#include "platform/audio/linux/pulse_stream.h"
#include "storage/capture_recovery.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"

namespace quorvil::platform::audio::linux_pulse {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kRate = PulseMix::kRate;
// A click of 1 ms every half second, at the microphone feed's 16 kHz.
constexpr std::uint32_t kClickRate = storage::kRecoverySampleRate;
constexpr std::uint32_t kClickEvery = kClickRate / 2;
constexpr std::uint32_t kClickLength = kClickRate / 1000;

// How long the inputs are compared once the loopbacks settled.
std::size_t compared_seconds() {
  const char* value = std::getenv("QUORVIL_MIX_CLOCK_SECONDS");
  return value ? std::stoul(value) : 20;
}

// The audio the loopbacks may take to settle, far beyond the 3-12 s they take.
constexpr std::size_t kSettleLimitSeconds = 120;

std::string click_train(std::chrono::seconds length) {
  const auto samples = static_cast<std::size_t>(length.count()) * kClickRate;
  std::string pcm(samples * 2, '\0');
  for (std::size_t at = 0; at < samples; at += kClickEvery) {
    for (std::size_t i = at; i < std::min(samples, at + kClickLength); ++i) {
      const std::int16_t value = 26000;
      std::memcpy(pcm.data() + i * 2, &value, 2);
    }
  }
  return storage::recovery_wav_header(pcm.size()) + pcm;
}

// The frames where a click begins in one channel of interleaved stereo.
std::vector<std::size_t> click_onsets(const std::vector<float>& stereo, int channel, std::size_t from) {
  std::vector<std::size_t> onsets;
  const std::size_t frames = stereo.size() / 2;
  for (std::size_t frame = from; frame < frames; ++frame) {
    if (std::fabs(stereo[frame * 2 + channel]) > 0.2f) {
      onsets.push_back(frame);
      frame += kRate / 10;  // past the click and its ringing
    }
  }
  return onsets;
}

struct Recording {
  std::mutex mutex;
  std::condition_variable grown;
  std::vector<float> stereo;
  std::optional<std::string> fault;

  std::size_t frames() {
    std::lock_guard lock(mutex);
    return stereo.size() / 2;
  }
};

TEST(PulseMixClockTest, BothInputsOfTheMixAgreeWithinTwoMillisecondsOnceTheLoopbacksSettled) {
  testing::PulseServer server;
  ASSERT_TRUE(server.running()) << server.error();
  // The combine sink keeps its two outputs in step as the loopbacks do, once a second.
  auto combined = server.pactl(
      {"load-module", "module-combine-sink", "sink_name=both", "slaves=mic_feed,meet_sink", "adjust_time=1"});
  ASSERT_TRUE(combined) << combined.error().message;
  testing::TempDir dir;
  const auto clicks = dir / "clicks.wav";
  const auto seconds = compared_seconds();
  testing::write_file(clicks, click_train(std::chrono::seconds(kSettleLimitSeconds + 3 * seconds + 10)));

  auto connection = std::make_shared<PulseConnection>();
  auto mix = PulseMix::load(connection, {"mic_feed.monitor", "meet_sink"});
  ASSERT_TRUE(mix) << mix.error().message;

  Recording recording;
  PulseStream::Setup setup;
  setup.endpoint = Endpoint::OutputMonitor;
  setup.source = (*mix)->monitor();
  setup.followed = "meet_sink";
  setup.format = StreamFormat{kRate, 2, SampleFormat::F32};
  setup.callbacks.on_data = [&](std::span<const std::byte> data, const StreamFormat&) {
    std::lock_guard lock(recording.mutex);
    const auto* samples = reinterpret_cast<const float*>(data.data());
    recording.stereo.insert(recording.stereo.end(), samples, samples + data.size() / sizeof(float));
    recording.grown.notify_all();
  };
  setup.callbacks.on_error = [&](const StreamFault& fault) {
    std::lock_guard lock(recording.mutex);
    recording.fault = fault.message;
    recording.grown.notify_all();
  };
  auto stream = PulseStream::open(connection, std::move(setup));
  ASSERT_TRUE(stream) << stream.error().message;
  ASSERT_TRUE((*stream)->play());
  auto playing = server.start_playing("both", clicks);
  ASSERT_TRUE(playing) << playing.error().message;

  // The loopbacks are asked once a second of recorded audio, as the capture asks them. A
  // stall shows in a loopback's rate at its next correction, up to a second later: the audio
  // between two looks is vouched for when those looks and the one after them said settled.
  struct Look {
    std::size_t frame;
    bool settled;
  };
  std::vector<Look> looks;
  std::vector<std::pair<std::size_t, std::size_t>> vouched;
  std::size_t vouched_frames = 0;
  const std::size_t limit = (kSettleLimitSeconds + 3 * seconds) * kRate;
  for (std::size_t looked = 0; vouched_frames < seconds * kRate;) {
    {
      std::unique_lock lock(recording.mutex);
      ASSERT_TRUE(recording.grown.wait_for(lock, 10s, [&] {
        return recording.fault || recording.stereo.size() / 2 >= looked + kRate;
      })) << "the mix delivered no audio";
      ASSERT_FALSE(recording.fault) << *recording.fault;
      looked = recording.stereo.size() / 2;
    }
    ASSERT_LT(looked, limit) << "the mix was settled for only " << vouched_frames / kRate << " s";
    PulseConnection::Lock lock(*connection);
    auto settled = (*mix)->settled();
    ASSERT_TRUE(settled) << settled.error().message;
    looks.push_back({looked, *settled});
    const auto n = looks.size();
    if (n >= 3 && looks[n - 3].settled && looks[n - 2].settled && looks[n - 1].settled) {
      vouched.emplace_back(looks[n - 3].frame, looks[n - 2].frame);
      vouched_frames += looks[n - 2].frame - looks[n - 3].frame;
    }
  }
  stream->reset();
  std::vector<float> stereo;
  {
    std::lock_guard lock(recording.mutex);
    stereo = recording.stereo;
  }

  const auto from = vouched.front().first;
  const auto microphone = click_onsets(stereo, 0, from);
  const auto system = click_onsets(stereo, 1, from);
  // Each click of the microphone in vouched audio against the nearest of the system audio.
  double worst_ms = 0;
  std::size_t compared = 0;
  for (auto click : microphone) {
    const bool inside = std::any_of(vouched.begin(), vouched.end(),
                                    [click](const auto& span) { return click >= span.first && click < span.second; });
    if (!inside) continue;
    ++compared;
    double nearest = 1e9;
    for (auto other : system) {
      nearest = std::min(nearest, std::fabs(static_cast<double>(click) - static_cast<double>(other)));
    }
    worst_ms = std::max(worst_ms, nearest * 1000.0 / kRate);
  }
  // Two clicks a second, give or take the ones at the edges of each vouched stretch.
  EXPECT_GE(compared, seconds);
  EXPECT_LE(worst_ms, 2.0) << "first settled after " << from / kRate << " s";
  const auto unsettled = std::count_if(looks.begin(), looks.end(), [&](const Look& look) {
    return look.frame > from && !look.settled;
  });
  std::cout << "first settled after " << static_cast<double>(from) / kRate << " s; the inputs at most " << worst_ms
            << " ms apart over " << compared << " clicks; " << unsettled << " looks since said apart\n";
}

}  // namespace
}  // namespace quorvil::platform::audio::linux_pulse
