/*
 * Tests the path from a device's raw buffers to the tagged mono blocks on the capture queue, with
 * a fake backend in place of real audio. The conversion functions are checked by value alone. The
 * source tests start a source through SourceHarness, which shares a stop flag and a generation
 * counter with it; blocks arrive on queue_rx and failures on recovery_rx. A test that needs a
 * certain device, or none, sets that on the backend before start().
 */
#include "capture/source_capture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/audio/fake/fake_audio_backend.h"
#include "support/wait.h"

namespace quorvil::capture {
namespace {

using namespace std::chrono_literals;
namespace pa = platform::audio;

std::vector<std::byte> as_bytes(const void* data, std::size_t size) {
  std::vector<std::byte> out(size);
  std::memcpy(out.data(), data, size);
  return out;
}

TEST(SampleConversionTest, FormatsAndDownmix) {
  std::int16_t i16[] = {-32768, 0, 32767};
  auto a = convert_samples_to_f32(pa::SampleFormat::I16, as_bytes(i16, sizeof i16));
  // Samples are divided by 32767, so the most negative one lands just past -1: -32768 / 32767 is
  // about -1.00003.
  EXPECT_NEAR(a[0], -1.00003f, 1e-5);
  EXPECT_EQ(a[1], 0.0f);
  EXPECT_EQ(a[2], 1.0f);
  std::uint16_t u16[] = {0, 65535};
  auto b = convert_samples_to_f32(pa::SampleFormat::U16, as_bytes(u16, sizeof u16));
  EXPECT_EQ(b[0], -1.0f);
  EXPECT_EQ(b[1], 1.0f);
  float f32[] = {0.25f, -0.5f};
  EXPECT_EQ(convert_samples_to_f32(pa::SampleFormat::F32, as_bytes(f32, sizeof f32)), (std::vector<float>{0.25f, -0.5f}));

  // Each output is the mean of one frame: (0.2 + 0.4) / 2 = 0.3. The fifth sample has no partner
  // and is dropped.
  EXPECT_EQ(downmix_to_mono({0.2f, 0.4f, -1.0f, 1.0f, 0.9f}, 2), (std::vector<float>{0.3f, 0.0f}));
  EXPECT_EQ(downmix_to_mono({0.2f, 0.4f}, 1), (std::vector<float>{0.2f, 0.4f}));

  // A mix's two channels become its two inputs, sample for sample; more channels than two
  // leave the rest out, and a lone channel is both.
  using Split = std::pair<std::vector<float>, std::vector<float>>;
  const std::vector<float> stereo{0.2f, -0.4f, 0.0f, 1.0f, 0.9f};
  EXPECT_EQ(split_first_two_channels(stereo, 2), (Split{{0.2f, 0.0f}, {-0.4f, 1.0f}}));
  // With three channels the five samples hold one full frame, 0.2, -0.4 and 0.0; the last two are
  // an incomplete frame and give nothing.
  EXPECT_EQ(split_first_two_channels(stereo, 3), (Split{{0.2f}, {-0.4f}}));
  EXPECT_EQ(split_first_two_channels(std::vector<float>{0.5f}, 1), (Split{{0.5f}, {0.5f}}));
  // The same straight from a delivery's bytes, in its format.
  const auto f32_bytes = as_bytes(stereo.data(), stereo.size() * sizeof(float));
  EXPECT_EQ(split_first_two_channels(pa::SampleFormat::F32, f32_bytes, 2), (Split{{0.2f, 0.0f}, {-0.4f, 1.0f}}));
  EXPECT_EQ(split_first_two_channels(pa::SampleFormat::F32, f32_bytes, 3), (Split{{0.2f}, {-0.4f}}));
  EXPECT_EQ(split_first_two_channels(pa::SampleFormat::F32, as_bytes(f32, sizeof(float)), 1), (Split{{0.25f}, {0.25f}}));
  std::int16_t pair16[] = {0, 32767};
  EXPECT_EQ(split_first_two_channels(pa::SampleFormat::I16, as_bytes(pair16, sizeof pair16), 2), (Split{{0.0f}, {1.0f}}));
}

struct SourceHarness {
  std::shared_ptr<pa::fake::FakeAudioBackend> backend = std::make_shared<pa::fake::FakeAudioBackend>();
  // The lowest bit marks a closed capture and the bits above it hold the generation: 2 is
  // generation 1, open, and 1 is generation 0, closed.
  std::shared_ptr<CaptureGeneration> generation = std::make_shared<CaptureGeneration>(2);
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  CaptureReceiver queue_rx;
  CaptureEventReceiver recovery_rx;
  SourceRequest request;

  explicit SourceHarness(CaptureInput input) {
    CaptureSender queue;
    CaptureEventSender recovery;
    std::tie(queue, queue_rx) = make_capture_queue();
    std::tie(recovery, recovery_rx) = core::make_bounded_queue<CaptureEvent>(8);
    request.input = input;
    request.backend = backend;
    request.queue = std::move(queue);
    request.generation = generation;
    request.recovery = std::move(recovery);
    request.stop = stop;
    request.limits.microphone_startup = 500ms;
  }
  ~SourceHarness() {
    stop->store(true);
    // The count is not tied to this harness, so the wait ends only when the sources of other
    // living harnesses have stopped as well.
    testing::wait_until([] { return running_source_threads() == 0; });
  }
  PipelineResult<SourceStartupInfo> start() {
    auto result = core::Runtime::global().block_on(start_capture_source(request), 10s);
    // An error of the outer result means that the runtime did not deliver the start's answer. It
    // becomes an Io error, so tests handle one error type; the start's own error passes through
    // unchanged.
    if (!result) return std::unexpected(AudioPipelineError::of(AudioPipelineError::Kind::Io, result.error().message));
    return *result;
  }
};

TEST(SourceCaptureTest, AStereoDeviceGivesMonoBlocksOfItsRateTaggedWithGenerationAndStream) {
  SourceHarness h(CaptureInput::Microphone);
  pa::fake::FakeDevice device;
  device.name = "Desk Mic";
  device.format = {48000, 2, pa::SampleFormat::F32};
  device.signal = pa::fake::FakeSignal::samples({0.2f, 0.4f}, 2, true);
  device.speed = 10;
  h.backend->microphone().set_device(device);
  auto info = h.start();
  ASSERT_TRUE(info) << info.error().display();
  EXPECT_EQ(info->device_name, "Desk Mic");
  EXPECT_EQ(info->sample_rate, 48000u);
  EXPECT_EQ(info->channels, 2u);
  std::optional<CaptureChunk> chunk;
  ASSERT_TRUE(testing::wait_until([&] {
    chunk = h.queue_rx.try_receive().item;
    return chunk.has_value();
  }));
  // 480 samples of one channel are 10 ms at 48 kHz. The block keeps the device's rate, and only
  // its channels are merged: 0.2 and 0.4 average to 0.3.
  EXPECT_EQ(chunk->samples.size(), 480u);
  EXPECT_FLOAT_EQ(chunk->samples[0], 0.3f);
  EXPECT_EQ(chunk->sample_rate, 48000u);
  EXPECT_EQ(chunk->generation, 1u);
  EXPECT_GT(chunk->stream_id, 0u);
  EXPECT_EQ(chunk->status, 0u);
}

TEST(SourceCaptureTest, ANamelessDeviceAndStartFailures) {
  SourceHarness h(CaptureInput::Microphone);
  pa::fake::FakeDevice device;
  device.name = "";
  h.backend->microphone().set_device(device);
  auto info = h.start();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->device_name, "<unknown-mic>");
  // The harnesses below are destroyed first and wait until no source thread runs; without this
  // stop they would wait for this source until their time ran out.
  h.stop->store(true);

  SourceHarness missing(CaptureInput::Microphone);
  missing.backend->microphone().remove_device();
  EXPECT_EQ(missing.start().error().kind, AudioPipelineError::Kind::MicrophoneMissing);

  SourceHarness unreachable(CaptureInput::Microphone);
  unreachable.backend->microphone().fail_queries("connection refused");
  EXPECT_EQ(unreachable.start().error().kind, AudioPipelineError::Kind::MicrophoneUnavailable);

  SourceHarness no_output(CaptureInput::System);
  no_output.backend->system_output().remove_device();
  EXPECT_EQ(no_output.start().error().display(), "No audio device found: no default output device");
}

TEST(SourceCaptureTest, AStreamErrorIsReportedOnceAndEndsTheRun) {
  SourceHarness h(CaptureInput::System);
  ASSERT_TRUE(h.start());
  h.backend->system_output().fail({pa::StreamFault::Kind::InvalidPcm, {}, {}, "odd buffer"});
  std::optional<CaptureEvent> event;
  ASSERT_TRUE(testing::wait_until([&] {
    event = h.recovery_rx.try_receive().item;
    return event.has_value();
  }));
  // The fault names no side; the source adds it from its input, so InvalidPcm on the system input
  // becomes InvalidSystemPcm.
  EXPECT_EQ(std::get<SourceFailureEvent>(*event).reason, CaptureFailureKind::of(CaptureFailureTag::InvalidSystemPcm));
  // The test does not set this flag itself; the source raises it when its stream fails.
  EXPECT_TRUE(h.stop->load());
  // Only once the stream is gone can an empty event queue show that there was no second report.
  ASSERT_TRUE(testing::wait_until([&] { return h.backend->system_output().streams_running() == 0; }));
  EXPECT_FALSE(h.recovery_rx.try_receive().item);
}

TEST(SourceCaptureTest, BlocksOfAClosedCaptureAreNotQueued) {
  SourceHarness h(CaptureInput::Microphone);
  h.generation->store(1);  // generation 0, closed
  ASSERT_TRUE(h.start());
  // More than three deliveries show that the queue is empty because blocks were dropped, not
  // because none had come yet.
  ASSERT_TRUE(testing::wait_until([&] { return h.backend->microphone().blocks_delivered() > 3; }));
  EXPECT_EQ(h.queue_rx.size(), 0u);
  // The running source follows the generation as it changes, so opening the capture needs no new
  // start.
  h.generation->store(2);
  ASSERT_TRUE(testing::wait_until([&] { return h.queue_rx.size() > 0; }));
}

}  // namespace
}  // namespace quorvil::capture
