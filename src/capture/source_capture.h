// One run of a capture source (the microphone or the computer's own audio output): a thread
// of its own that opens the endpoint's default device through the platform audio backend,
// converts each delivered buffer to mono float blocks and hands them to the capture queue,
// and reports the run's failure once. The start waits until audio flows or the run failed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "capture/audio_pipeline_error.h"
#include "capture/capture_chunk.h"
#include "capture/capture_event.h"
#include "capture/capture_limits.h"
#include "capture/shared_state.h"
#include "core/runtime.h"
#include "platform/audio/audio_backend.h"

namespace quorvil::capture {

struct SourceStartupInfo {
  std::string device_name;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  platform::audio::SampleFormat format = platform::audio::SampleFormat::F32;
};

struct SourceRequest {
  CaptureInput input = CaptureInput::Microphone;
  std::shared_ptr<platform::audio::AudioBackend> backend;
  CaptureSender queue;
  std::shared_ptr<CaptureGeneration> generation;
  CaptureEventSender recovery;              // the source's failure report goes here
  std::shared_ptr<std::atomic<bool>> stop;  // this run's stop flag, false at start
  // When set, a stop of the whole pipeline ends the wait for the startup too.
  std::shared_ptr<std::atomic<bool>> pipeline_stop;
  CaptureLimits limits;
  // Both inputs from one stream of this mix: `queue` takes the system audio's blocks,
  // `microphone_queue` the microphone's, recorded at `mix_rate`.
  std::shared_ptr<platform::audio::OneClockMix> mix;
  CaptureSender microphone_queue;
  std::uint32_t mix_rate = 16000;
  std::shared_ptr<MixTail> mix_tail;  // the mix's deliveries are marked here
};

// "mic" or "system": in log lines, messages and the thread name "capture-<label>".
std::string_view source_label(CaptureInput input);

// Starts the source thread and waits for its startup (30 s for the microphone, 45 s for the
// system audio). On any failure the run's stop flag is set, so a late thread ends itself.
core::Task<PipelineResult<SourceStartupInfo>> start_capture_source(SourceRequest request);

// Source threads still running (they end shortly after their run's stop flag is set).
int running_source_threads();

// I16 ÷ 32767, U16 ÷ 65535 × 2 − 1, F32 as is.
std::vector<float> convert_samples_to_f32(platform::audio::SampleFormat format, std::span<const std::byte> bytes);
// The mean of each interleaved frame; an incomplete trailing frame is dropped.
std::vector<float> downmix_to_mono(std::vector<float> samples, std::uint16_t channels);
// The first and second channel of interleaved frames, each as mono; an incomplete trailing
// frame is dropped, and with one channel both are that channel.
std::pair<std::vector<float>, std::vector<float>> split_first_two_channels(std::span<const float> samples,
                                                                          std::uint16_t channels);
// The same of a delivery in the given format.
std::pair<std::vector<float>, std::vector<float>> split_first_two_channels(platform::audio::SampleFormat format,
                                                                          std::span<const std::byte> bytes,
                                                                          std::uint16_t channels);

}  // namespace quorvil::capture
