#include "capture/source_capture.h"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "capture/capture_handoff.h"
#include "capture/stop_waits.h"
#include "core/log.h"

namespace quorvil::capture {
namespace {

namespace pa = platform::audio;
constexpr std::string_view kSourceCaptureLog = "quorvil::capture::source";

using StartupResult = PipelineResult<SourceStartupInfo>;
using StartupSender = core::QueueSender<StartupResult>;

pa::Endpoint endpoint_of(CaptureInput input) {
  return input == CaptureInput::Microphone ? pa::Endpoint::DefaultInput : pa::Endpoint::OutputMonitor;
}

// What the stream callbacks share with the source thread.
struct StreamShared {
  std::atomic<bool> failed{false};
  std::mutex fault_mutex;
  pa::StreamFault fault;
  // Wakes the source thread for a failure or a raised stop.
  std::mutex wake_mutex;
  std::condition_variable wake;

  void wake_thread() {
    std::lock_guard lock(wake_mutex);
    wake.notify_all();
  }
};

CaptureFailureKind failure_kind(CaptureInput input, const StreamShared& shared) {
  if (input == CaptureInput::Microphone) return CaptureFailureKind::of(CaptureFailureTag::MicrophoneStream);
  switch (shared.fault.kind) {
    case pa::StreamFault::Kind::Native:
      return CaptureFailureKind::system_native(static_cast<CaptureFailureCategory>(shared.fault.category),
                                               shared.fault.native_code);
    case pa::StreamFault::Kind::InvalidPcm: return CaptureFailureKind::of(CaptureFailureTag::InvalidSystemPcm);
    case pa::StreamFault::Kind::Stream: break;
  }
  return CaptureFailureKind::of(CaptureFailureTag::DeviceStream);
}

// A microphone that cannot be read is missing when the system reports no default input,
// otherwise unavailable.
AudioPipelineError microphone_open_error(pa::AudioBackend& backend, std::string_view reason) {
  core::log::warn(kSourceCaptureLog, "[pipeline:device] default macOS microphone unavailable", {{"reason", reason}});
  auto device = backend.default_device(pa::Endpoint::DefaultInput);
  if (device && device->id == 0) return AudioPipelineError::of(AudioPipelineError::Kind::MicrophoneMissing);
  return AudioPipelineError::of(AudioPipelineError::Kind::MicrophoneUnavailable);
}

std::atomic<int> g_running_threads{0};

struct RunContext {
  SourceRequest request;
  StartupSender startup;
};

// How often a mix is asked whether it settled and whether the defaults moved.
constexpr std::chrono::seconds kMixLook{1};
// How often, and at most how long, a starting mix is asked whether it carries both inputs.
constexpr std::chrono::milliseconds kMixCarryLook{20};
constexpr std::chrono::seconds kMixCarryLimit{5};

// What the stream callback of a mix shares with its thread.
struct MixClock {
  std::atomic<bool> settled{false};
  std::atomic<std::uint64_t> stream_id{0};
};

// One look at a running mix: whether it still has both inputs, whether the defaults moved and
// whether its inputs are on one clock. False when an input is gone: a mix without one of its
// inputs would record its own sink's silence for it, so the run ends as a stream that lost its
// device does, and recovery takes it from there.
bool look_at_mix(platform::audio::OneClockMix& mix, MixClock& clock, bool& warned) {
  auto moved = mix.follow_defaults();
  if (!moved) {
    core::log::warn(kSourceCaptureLog, "[pipeline:device] mix could not follow the defaults", {{"reason", moved.error().message}});
    return false;
  }
  // A move ends the clock span.
  if (*moved) {
    clock.settled.store(false);
    clock.stream_id.store(next_stream_id());
    warned = false;
    core::log::info(kSourceCaptureLog, "[pipeline:device] mix follows the new defaults", {{"devices", mix.name()}});
  }
  // Asked at every look: a machine that stalls the sound server puts one input behind the
  // other again until the mix has caught up.
  auto settled = mix.settled();
  const bool on_one_clock = settled && *settled;
  if (on_one_clock && !clock.settled.load()) {
    clock.settled.store(true);
    core::log::info(kSourceCaptureLog, "[pipeline:device] mix inputs on one clock", {{"devices", mix.name()}});
  } else if (!on_one_clock && clock.settled.load()) {
    clock.settled.store(false);
    core::log::warn(kSourceCaptureLog, "[pipeline:device] mix inputs apart again", {{"devices", mix.name()}});
  }
  if (!settled && !warned) {
    warned = true;
    core::log::warn(kSourceCaptureLog, "[pipeline:device] mix settling unknown", {{"reason", settled.error().message}});
  }
  return true;
}

// Waits until the mix carries both inputs, so that the start answers only once what is heard
// reaches the recording: a mix just loaded drops what its inputs hear for its first moments,
// about a second on a loaded machine. A mix that takes longer still records, and says so.
core::Status await_mix_carrying(platform::audio::OneClockMix& mix, const std::atomic<bool>& stop,
                                StreamShared& shared) {
  const auto started = MonoClock::now();
  const auto limit = started + kMixCarryLimit;
  while (!stop.load() && !shared.failed.load()) {
    if (QV_TRY(mix.carrying())) {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(MonoClock::now() - started);
      core::log::info(kSourceCaptureLog, "[pipeline:device] mix carries both inputs", {{"waited_ms", waited.count()}});
      return core::ok();
    }
    if (MonoClock::now() >= limit) {
      core::log::warn(kSourceCaptureLog, "[pipeline:device] mix not yet carrying both inputs; recording anyway",
                      {{"devices", mix.name()}});
      return core::ok();
    }
    std::unique_lock lock(shared.wake_mutex);
    shared.wake.wait_for(lock, kMixCarryLook, [&] { return stop.load() || shared.failed.load(); });
  }
  return core::ok();
}

// Both inputs from one stream of the backend's mix: each delivery is split into a block of
// each input with the same instant, stream and position, so that the two pair exactly and
// their capture intervals are one. Until the mix settled (and again from a move to new
// defaults, or from a stall that made it correct an input anew, until it settles again) the
// two inputs are an unknown few milliseconds apart: their blocks are marked resampled, as the
// mix still plays each input slower or faster to reach its latency, so that their intervals
// vouch for no instant. A move to new defaults also
// starts a new stream, so that the journal starts a new clock span there.
void run_one_clock_thread(RunContext context) {
  auto& req = context.request;
  auto& mix = *req.mix;
  auto fail_start = [&](AudioPipelineError error) { (void)context.startup.try_send(std::unexpected(std::move(error))); };
  // A run after a lost input records only once the mix has both inputs again.
  if (auto followed = mix.follow_defaults(); !followed) {
    fail_start(AudioPipelineError::stream_build(fmt::format("mix: {}", followed.error().message)));
    return;
  } else if (*followed) {
    core::log::info(kSourceCaptureLog, "[pipeline:device] mix follows the new defaults", {{"devices", mix.name()}});
  }
  core::log::info(kSourceCaptureLog, fmt::format("[pipeline:device] opening mix stream: '{}', rate={}Hz, channels=2, format=F32",
                                       mix.name(), req.mix_rate));
  auto shared = std::make_shared<StreamShared>();
  auto clock = std::make_shared<MixClock>();
  clock->stream_id.store(next_stream_id());
  pa::StreamCallbacks callbacks;
  callbacks.on_data = [microphone_queue = req.microphone_queue, system_queue = req.queue, generation = req.generation,
                       stop = req.stop, recovery = req.recovery, shared, clock, tail = req.mix_tail,
                       microphone_pace = HandoffPace{},
                       system_pace = HandoffPace{}](std::span<const std::byte> data, const pa::StreamFormat& f) mutable {
    auto word = generation->load(std::memory_order_acquire);
    if (word & 1) return;
    if (stop->load() || shared->failed.load()) return;
    auto [left, right] = split_first_two_channels(f.format, data, f.channels);
    CaptureChunk microphone;
    microphone.samples = std::move(left);
    microphone.captured_at = MonoClock::now();
    if (tail) tail->delivered.store(microphone.captured_at.time_since_epoch().count());
    microphone.generation = word >> 1;
    microphone.stream_id = clock->stream_id.load();
    microphone.sample_rate = f.sample_rate;
    microphone.status = static_cast<std::uint32_t>(clock->settled.load() ? ChunkStatus::Native : ChunkStatus::Resampled);
    CaptureChunk system = microphone;
    system.samples = std::move(right);
    push_capture_chunk(CaptureInput::Microphone, microphone_queue, std::move(microphone), *generation, *stop, recovery,
                       &microphone_pace);
    push_capture_chunk(CaptureInput::System, system_queue, std::move(system), *generation, *stop, recovery,
                       &system_pace);
  };
  callbacks.on_error = [shared](const pa::StreamFault& fault) {
    {
      std::lock_guard lock(shared->fault_mutex);
      shared->fault = fault;
    }
    shared->failed.store(true);
    shared->wake_thread();
    core::log::error(kSourceCaptureLog, fmt::format("capture error (mix): {}", fault.message));
  };

  auto stream = mix.build_stream(req.mix_rate, std::move(callbacks));
  if (!stream) {
    fail_start(AudioPipelineError::stream_build(fmt::format("mix: {}", stream.error().message)));
    return;
  }
  if (auto played = (*stream)->play(); !played) {
    fail_start(AudioPipelineError::stream_build(fmt::format("mix play: {}", played.error().message)));
    return;
  }
  core::log::info(kSourceCaptureLog, "[pipeline:device] mix stream started");
  if (auto carried = await_mix_carrying(mix, *req.stop, *shared); !carried) {
    fail_start(AudioPipelineError::stream_build(fmt::format("mix: {}", carried.error().message)));
    return;
  }
  if (req.stop->load() || shared->failed.load()) {
    fail_start(AudioPipelineError::stream_build("mix startup cancelled or stream failed"));
    return;
  }
  if (!context.startup.try_send(SourceStartupInfo{mix.name(), req.mix_rate, 2, pa::SampleFormat::F32})) return;
  context.startup.reset();

  StopWatch watch(*req.stop, [shared] { shared->wake_thread(); });
  auto next_look = MonoClock::now() + kMixLook;
  bool warned = false;
  while (!req.stop->load()) {
    if (shared->failed.load()) {
      CaptureFailureKind kind;
      {
        std::lock_guard lock(shared->fault_mutex);
        kind = failure_kind(CaptureInput::System, *shared);
      }
      report_source_failure(*req.stop, req.recovery, kind);
      break;
    }
    const auto now = MonoClock::now();
    if (now >= next_look) {
      next_look = now + kMixLook;
      if (!look_at_mix(mix, *clock, warned)) {
        report_source_failure(*req.stop, req.recovery, CaptureFailureKind::of(CaptureFailureTag::DeviceStream));
        break;
      }
    }
    std::unique_lock lock(shared->wake_mutex);
    shared->wake.wait_until(lock, std::min(next_look, MonoClock::now() + kStopLook),
                            [&] { return req.stop->load() || shared->failed.load(); });
  }
  stream->reset();
  core::log::info(kSourceCaptureLog, "[pipeline:device] mix stream stopped");
}

void run_source_thread(RunContext context) {
  if (context.request.mix) return run_one_clock_thread(std::move(context));
  auto& req = context.request;
  const auto label = std::string(source_label(req.input));
  const auto endpoint = endpoint_of(req.input);
  auto& backend = *req.backend;
  auto fail_start = [&](AudioPipelineError error) { (void)context.startup.try_send(std::unexpected(std::move(error))); };

  auto device = backend.default_device(endpoint);
  if (!device || device->id == 0) {
    if (req.input == CaptureInput::Microphone) {
      fail_start(microphone_open_error(backend, device ? "no default input device" : device.error().message));
    } else {
      fail_start(AudioPipelineError::of(AudioPipelineError::Kind::NoAudioDevice,
                                        device ? "no default output device" : device.error().message));
    }
    return;
  }
  auto format = backend.device_format(endpoint, *device);
  if (!format) {
    if (req.input == CaptureInput::Microphone) {
      fail_start(microphone_open_error(backend, format.error().message));
    } else {
      fail_start(AudioPipelineError::stream_build(fmt::format("{}: {}", label, format.error().message)));
    }
    return;
  }
  const auto name = device->name.empty() ? fmt::format("<unknown-{}>", label) : device->name;
  core::log::info(kSourceCaptureLog, fmt::format("[pipeline:device] opening {} stream: selected='{}', actual='{}', rate={}Hz, "
                                       "channels={}, format={}",
                                       label, name, name, format->sample_rate, format->channels,
                                       pa::sample_format_name(format->format)));

  auto shared = std::make_shared<StreamShared>();
  const auto stream_id = next_stream_id();
  pa::StreamCallbacks callbacks;
  callbacks.on_data = [input = req.input, queue = req.queue, generation = req.generation, stop = req.stop,
                       recovery = req.recovery, shared, stream_id,
                       pace = HandoffPace{}](std::span<const std::byte> data, const pa::StreamFormat& f) mutable {
    auto word = generation->load(std::memory_order_acquire);
    if (word & 1) return;
    if (stop->load() || shared->failed.load()) return;
    auto mono = downmix_to_mono(convert_samples_to_f32(f.format, data), f.channels);
    if (shared->failed.load()) return;
    CaptureChunk chunk;
    chunk.samples = std::move(mono);
    chunk.captured_at = MonoClock::now();
    chunk.generation = word >> 1;
    chunk.stream_id = stream_id;
    chunk.sample_rate = f.sample_rate;
    chunk.status = 0;
    push_capture_chunk(input, queue, std::move(chunk), *generation, *stop, recovery, &pace);
  };
  callbacks.on_error = [shared, label](const pa::StreamFault& fault) {
    {
      std::lock_guard lock(shared->fault_mutex);
      shared->fault = fault;
    }
    shared->failed.store(true);
    shared->wake_thread();
    core::log::error(kSourceCaptureLog, fmt::format("capture error ({}): {}", label, fault.message));
  };

  auto stream = backend.build_stream(endpoint, *device, *format, std::move(callbacks));
  if (!stream) {
    fail_start(AudioPipelineError::stream_build(fmt::format("{}: {}", label, stream.error().message)));
    return;
  }
  if (req.stop->load()) {
    fail_start(AudioPipelineError::stream_build(fmt::format("{} startup cancelled", label)));
    return;
  }
  if (auto played = (*stream)->play(); !played) {
    fail_start(AudioPipelineError::stream_build(fmt::format("{} play: {}", label, played.error().message)));
    return;
  }
  core::log::info(kSourceCaptureLog, fmt::format("[pipeline:device] {} stream started", label));
  if (req.stop->load() || shared->failed.load()) {
    fail_start(AudioPipelineError::stream_build(fmt::format("{} startup cancelled or stream failed", label)));
    return;
  }
  SourceStartupInfo info{name, format->sample_rate, format->channels, format->format};
  if (!context.startup.try_send(info)) return;
  context.startup.reset();

  StopWatch watch(*req.stop, [shared] { shared->wake_thread(); });
  while (!req.stop->load()) {
    if (shared->failed.load()) {
      CaptureFailureKind kind;
      {
        std::lock_guard lock(shared->fault_mutex);
        kind = failure_kind(req.input, *shared);
      }
      report_source_failure(*req.stop, req.recovery, kind);
      break;
    }
    // Sleeps until a failure or a raised stop; a stop stored plainly is seen at the next look.
    std::unique_lock lock(shared->wake_mutex);
    shared->wake.wait_for(lock, kStopLook, [&] { return req.stop->load() || shared->failed.load(); });
  }
  stream->reset();
  core::log::info(kSourceCaptureLog, fmt::format("[pipeline:device] {} stream stopped", label));
}

}  // namespace

int running_source_threads() { return g_running_threads.load(); }

std::string_view source_label(CaptureInput input) { return input == CaptureInput::Microphone ? "mic" : "system"; }

core::Task<PipelineResult<SourceStartupInfo>> start_capture_source(SourceRequest request) {
  const auto input = request.input;
  const auto label = std::string(request.mix ? "mix" : source_label(input));
  if (input == CaptureInput::System) {
    core::log::info(kSourceCaptureLog, "macOS system audio backend selected", {{"backend", request.backend->system_audio_backend()}});
  }
  auto stop = request.stop;
  auto pipeline_stop = request.pipeline_stop;
  const auto limit = input == CaptureInput::Microphone ? request.limits.microphone_startup
                                                       : request.limits.system_startup;
  const auto poll = request.limits.stop_poll;
  auto [startup_tx, startup_rx] = core::make_bounded_queue<StartupResult>(1);

  auto fail = [&](AudioPipelineError error) -> StartupResult {
    raise_capture_stop(*stop);
    return std::unexpected(std::move(error));
  };
  auto timed_out = [&]() -> AudioPipelineError {
    if (input == CaptureInput::Microphone) {
      return AudioPipelineError::stream_build("mic startup timed out; check audio-device permissions");
    }
    return AudioPipelineError::stream_build(
        "macOS system audio capture could not start. Retry the recording. If the problem continues, restart "
        "Quorvil and try again.");
  };

  try {
    ++g_running_threads;
    std::thread thread([context = RunContext{std::move(request), std::move(startup_tx)}, label]() mutable {
      pthread_setname_np(pthread_self(), fmt::format("capture-{}", label).substr(0, 15).c_str());
      run_source_thread(std::move(context));
      --g_running_threads;
    });
    thread.detach();
  } catch (const std::system_error& e) {
    --g_running_threads;
    co_return fail(AudioPipelineError::stream_build(fmt::format("{} capture thread: {}", label, e.what())));
  }

  const auto deadline = MonoClock::now() + limit;
  while (true) {
    auto got = startup_rx.try_receive();
    if (got.item) {
      if (!*got.item) co_return fail(std::move(got.item->error()));
      // A stop that came while the source started turns even a good start into a failure.
      if (input == CaptureInput::System && stop->load()) co_return fail(timed_out());
      co_return std::move(*got.item);
    }
    if (got.closed) {
      co_return fail(AudioPipelineError::stream_build(fmt::format("{} capture thread exited before startup", label)));
    }
    if (pipeline_stop && pipeline_stop->load()) {
      co_return fail(AudioPipelineError::of(AudioPipelineError::Kind::NotRunning));
    }
    auto now = MonoClock::now();
    if (now >= deadline) co_return fail(timed_out());
    auto wait = std::min<MonoClock::duration>(deadline - now, poll);
    co_await startup_rx.doorbell()->wait_for(wait);
  }
}

std::vector<float> convert_samples_to_f32(platform::audio::SampleFormat format, std::span<const std::byte> bytes) {
  std::vector<float> out;
  switch (format) {
    case pa::SampleFormat::I16:
      out.reserve(bytes.size() / 2);
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::int16_t v;
        std::memcpy(&v, bytes.data() + i, 2);
        out.push_back(static_cast<float>(v) / 32767.0f);
      }
      break;
    case pa::SampleFormat::U16:
      out.reserve(bytes.size() / 2);
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::uint16_t v;
        std::memcpy(&v, bytes.data() + i, 2);
        out.push_back(static_cast<float>(v) / 65535.0f * 2.0f - 1.0f);
      }
      break;
    case pa::SampleFormat::F32:
      out.resize(bytes.size() / 4);
      std::memcpy(out.data(), bytes.data(), out.size() * 4);
      break;
  }
  return out;
}

namespace {

// The first two channels of interleaved 32-bit floats, read from their bytes where they lie
// (a delivery's buffer need not be aligned for floats).
std::pair<std::vector<float>, std::vector<float>> split_f32_bytes(std::span<const std::byte> bytes,
                                                                  std::uint16_t channels) {
  const std::size_t stride = std::size_t{std::max<std::uint16_t>(channels, 1)} * sizeof(float);
  const std::size_t frames = bytes.size() / stride;
  const std::size_t second = channels <= 1 ? 0 : sizeof(float);
  std::pair<std::vector<float>, std::vector<float>> out;
  out.first.resize(frames);
  out.second.resize(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    std::memcpy(&out.first[f], bytes.data() + f * stride, sizeof(float));
    std::memcpy(&out.second[f], bytes.data() + f * stride + second, sizeof(float));
  }
  return out;
}

}  // namespace

std::pair<std::vector<float>, std::vector<float>> split_first_two_channels(std::span<const float> samples,
                                                                          std::uint16_t channels) {
  return split_f32_bytes(std::as_bytes(samples), channels);
}

std::pair<std::vector<float>, std::vector<float>> split_first_two_channels(platform::audio::SampleFormat format,
                                                                          std::span<const std::byte> bytes,
                                                                          std::uint16_t channels) {
  // F32 straight from the server's buffer: a copy of the whole block first would cost a block
  // of its size at every delivery.
  if (format == pa::SampleFormat::F32) return split_f32_bytes(bytes, channels);
  return split_first_two_channels(convert_samples_to_f32(format, bytes), channels);
}

std::vector<float> downmix_to_mono(std::vector<float> samples, std::uint16_t channels) {
  if (channels <= 1) return samples;
  std::vector<float> out(samples.size() / channels);
  for (std::size_t f = 0; f < out.size(); ++f) {
    float sum = 0.0f;
    for (std::uint16_t c = 0; c < channels; ++c) sum += samples[f * channels + c];
    out[f] = sum / static_cast<float>(channels);
  }
  return out;
}

}  // namespace quorvil::capture
