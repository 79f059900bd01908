/*
 * Builds small WAV files in memory to check the parser, then plays one through the fake audio
 * backend and puts a second device through a rate change, a stall, a fault and its removal. The
 * device is set first, a stream is built for it with callbacks, and data flows after `play`. The
 * callbacks gather blocks and faults in a `Collected` under its mutex, while the test polls with
 * `wait_until` instead of assuming when a block arrives.
 */
#include "platform/audio/fake/fake_audio_backend.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/audio/fake/wav_file.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::platform::audio::fake {
namespace {

using namespace std::chrono_literals;

std::string wav_bytes(const std::vector<std::int16_t>& samples, std::uint32_t rate, std::uint16_t channels) {
  // Shifting writes the low byte first whatever the byte order of the host.
  auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto le16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  std::string data;
  for (auto s : samples) data += le16(static_cast<std::uint16_t>(s));
  // The RIFF size leaves out its own first 8 bytes: 44 bytes of header less 8 gives the 36.
  std::string out = "RIFF" + le32(36 + static_cast<std::uint32_t>(data.size())) + "WAVE";
  // A 16-byte format chunk with tag 1 for PCM. At 22050 Hz and two channels the byte rate is 88200
  // and a frame takes 4 bytes.
  out += "fmt " + le32(16) + le16(1) + le16(channels) + le32(rate) + le32(rate * channels * 2) +
         le16(static_cast<std::uint16_t>(channels * 2)) + le16(16);
  out += "data" + le32(static_cast<std::uint32_t>(data.size())) + data;
  return out;
}

TEST(WavFileTest, ReadsPcm16AndRefusesWhatItCannotRead) {
  auto parsed = parse_wav(wav_bytes({0, 16384, -32768, 32767}, 22050, 2));
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->sample_rate, 22050u);
  EXPECT_EQ(parsed->channels, 2u);
  // Counts samples over both channels, so four samples are two frames. Full scale is 32768: 16384
  // becomes 0.5.
  ASSERT_EQ(parsed->samples.size(), 4u);
  EXPECT_FLOAT_EQ(parsed->samples[1], 0.5f);
  EXPECT_FLOAT_EQ(parsed->samples[2], -1.0f);

  EXPECT_EQ(parse_wav("RIFF....WAVX").error().message, "not a WAV file");
  auto cut = wav_bytes({1, 2, 3, 4}, 16000, 1);
  cut.resize(cut.size() - 3);  // a recording that stopped before its header was finished
  // The data chunk still claims 8 bytes but 5 are left, which gives two whole samples; the odd
  // byte is dropped.
  EXPECT_EQ(parse_wav(cut)->samples.size(), 2u);
  auto eight_bit = wav_bytes({1}, 16000, 1);
  // Low byte of the bits per sample: 12 bytes of RIFF header, 8 of chunk header, then 14 into the
  // format.
  eight_bit[34] = 8;
  EXPECT_FALSE(parse_wav(eight_bit));
  EXPECT_FALSE(read_wav_file("/nonexistent.wav"));
}

struct Collected {
  std::mutex mutex;
  std::vector<std::byte> bytes;
  std::vector<StreamFormat> formats;
  std::vector<StreamFault> faults;
  // Takes the lock itself, so calling it with `mutex` already held would deadlock.
  std::size_t size() {
    std::lock_guard lock(mutex);
    return bytes.size();
  }
};

// The callbacks keep a reference, so `c` has to outlive the stream. The tests declare it before
// the stream, which is therefore destroyed first.
StreamCallbacks collect_into(Collected& c) {
  StreamCallbacks callbacks;
  callbacks.on_data = [&c](std::span<const std::byte> data, const StreamFormat& format) {
    std::lock_guard lock(c.mutex);
    c.bytes.insert(c.bytes.end(), data.begin(), data.end());
    c.formats.push_back(format);
  };
  callbacks.on_error = [&c](const StreamFault& fault) {
    std::lock_guard lock(c.mutex);
    c.faults.push_back(fault);
  };
  return callbacks;
}

TEST(FakeAudioBackendTest, PlaysAWavFileInTheDeviceFormatAndStops) {
  testing::TempDir dir;
  std::vector<std::int16_t> samples;
  // A rising ramp makes lost, repeated or reordered samples visible; its top, 29970, still fits 16
  // bits.
  for (int i = 0; i < 1000; ++i) samples.push_back(static_cast<std::int16_t>(i * 30));
  testing::write_file(dir / "speech.wav", wav_bytes(samples, 16000, 1));
  auto signal = FakeSignal::wav(dir / "speech.wav");
  ASSERT_TRUE(signal);

  FakeAudioBackend backend;
  FakeDevice device;
  device.format = {16000, 1, SampleFormat::I16};
  device.signal = *signal;
  // 1000 frames are six blocks of 160 and a rest of 40. The exact totals below mean that the rest
  // is delivered without padding.
  device.block_frames = 160;
  device.speed = 0;
  backend.microphone().set_device(device);
  auto info = backend.default_device(Endpoint::DefaultInput);
  ASSERT_TRUE(info && info->id == 1);
  Collected got;
  auto stream = backend.build_stream(Endpoint::DefaultInput, *info, device.format, collect_into(got));
  ASSERT_TRUE(stream);
  ASSERT_TRUE((*stream)->play());
  ASSERT_TRUE(testing::wait_until([&] { return backend.microphone().signal_finished(); }));
  // Has to stop on a mismatch, since the copy below reads exactly 2000 bytes.
  ASSERT_EQ(got.size(), 2000u);
  std::vector<std::int16_t> played(1000);
  std::memcpy(played.data(), got.bytes.data(), 2000);
  // The parsed samples are floating point, so converting back to 16 bits may be off by one.
  for (int i = 0; i < 1000; ++i) EXPECT_NEAR(played[i], samples[i], 1) << i;
  EXPECT_EQ(backend.microphone().frames_delivered(), 1000u);
  stream->reset();
  // Checked without waiting: destroying the stream must have stopped it by the time `reset`
  // returns.
  EXPECT_EQ(backend.microphone().streams_running(), 0);
}

TEST(FakeAudioBackendTest, FailsStallsChangesRateAndLosesItsDevice) {
  FakeAudioBackend backend;
  FakeDevice device;
  device.id = 9;
  device.format = {48000, 2, SampleFormat::F32};
  device.speed = 20;
  backend.system_output().set_device(device);
  Collected got;
  auto stream = backend.build_stream(Endpoint::OutputMonitor, {9, "x"}, device.format, collect_into(got));
  ASSERT_TRUE(stream && (*stream)->play());
  // Also ensures that `formats` is not empty before `back()` is used below, as bytes and format
  // are added under one lock.
  ASSERT_TRUE(testing::wait_until([&] { return got.size() > 0; }));

  // The running stream is not rebuilt; the new rate arrives with the format passed along with each
  // block.
  backend.system_output().change_rate(44100);
  ASSERT_TRUE(testing::wait_until([&] {
    std::lock_guard lock(got.mutex);
    return got.formats.back().sample_rate == 44100;
  }));

  backend.system_output().stall(true);
  auto blocks = backend.system_output().blocks_delivered();
  StreamFault fault{StreamFault::Kind::Native, StreamFault::Category::Os, -1, "gone"};
  backend.system_output().fail(fault);  // reported even while stalled
  ASSERT_TRUE(testing::wait_until([&] {
    std::lock_guard lock(got.mutex);
    return got.faults.size() == 1;
  }));
  // One more block is allowed, because one may already have been under way when the stall was set.
  EXPECT_LE(backend.system_output().blocks_delivered(), blocks + 1);
  EXPECT_EQ(got.faults[0].native_code, -1);

  backend.system_output().remove_device();
  // A missing device is not an error: the query succeeds with id 0. Only `fail_queries` makes the
  // query itself fail.
  EXPECT_EQ(backend.default_device(Endpoint::OutputMonitor)->id, 0u);
  backend.system_output().fail_queries("server unreachable");
  EXPECT_EQ(backend.default_device(Endpoint::OutputMonitor).error().message, "server unreachable");
}

}  // namespace
}  // namespace quorvil::platform::audio::fake
