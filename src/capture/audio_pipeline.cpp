#include "capture/audio_pipeline.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>

#include <unistd.h>

#include "capture/capture_mismatch.h"
#include "capture/microphone_permission.h"
#include "capture/source_open.h"
#include "capture/stop_waits.h"
#include "core/log.h"
#include "storage/recording_files.h"

namespace quorvil::capture {
namespace {

constexpr std::string_view kAudioPipelineLog = "quorvil::capture::pipeline";
constexpr int kConnectAttempts = 3;

using ConnectResult = PipelineResult<std::unique_ptr<LiveConnection>>;

enum class DeviceName { Plain, Quoted };

std::string describe(const SourceStartupInfo& info, DeviceName shown) {
  auto name = shown == DeviceName::Quoted ? fmt::format("'{}'", info.device_name) : info.device_name;
  return fmt::format("{} ({}Hz {}ch {})", name, info.sample_rate, info.channels,
                     platform::audio::sample_format_name(info.format));
}

void log_selection(const std::optional<SourceStartupInfo>& mic, const std::optional<SourceStartupInfo>& loopback) {
  auto side = [](const std::optional<SourceStartupInfo>& info, DeviceName shown) {
    return info ? describe(*info, shown) : std::string("disabled");
  };
  core::log::info(kAudioPipelineLog, fmt::format("audio pipeline: mic={}, loopback={}", side(mic, DeviceName::Plain),
                                       side(loopback, DeviceName::Plain)));
  std::fputs(fmt::format("[pipeline:device] selected mic={}, loopback={}\n", side(mic, DeviceName::Quoted),
                         side(loopback, DeviceName::Quoted))
                 .c_str(),
             stdout);
  std::fflush(stdout);
}

// One connection attempt raced against the stop flag; nullopt when the stop won.
core::Task<std::optional<ConnectResult>> connect_unless_stopped(LiveTranscriptionLink& link,
                                                                const std::atomic<bool>& stop,
                                                                std::chrono::milliseconds poll) {
  auto attempt = core::JoinHandle<ConnectResult>::spawn(link.connect());
  while (true) {
    const bool ended = co_await attempt.wait_for(poll);
    if (ended) break;
    if (stop.load()) {
      attempt.abort();
      co_return std::nullopt;
    }
  }
  if (stop.load()) co_return std::nullopt;
  if (auto value = attempt.take_value()) co_return std::move(*value);
  co_return ConnectResult(std::unexpected(AudioPipelineError::of(
      AudioPipelineError::Kind::AsrTransport, fmt::format("live connection task ended: {}", attempt.failure()))));
}

// A delay as the retry line writes it: "1s", "2s", "250ms".
std::string delay_text(std::chrono::milliseconds delay) {
  if (delay.count() % 1000 == 0) return fmt::format("{}s", delay.count() / 1000);
  if (delay.count() < 1000) return fmt::format("{}ms", delay.count());
  return fmt::format("{}s", static_cast<double>(delay.count()) / 1000.0);
}

// Removes the kept audio's file unless the start completed (and cleared the path).
struct KeptFileUntilStarted {
  std::optional<std::filesystem::path> path;
  KeptFileUntilStarted() = default;
  KeptFileUntilStarted(const KeptFileUntilStarted&) = delete;
  KeptFileUntilStarted& operator=(const KeptFileUntilStarted&) = delete;
  ~KeptFileUntilStarted() {
    if (path) (void)::unlink(path->c_str());
  }
};

AudioPipelineError stopped_during_startup() { return AudioPipelineError::stream_build(kStoppedDuringStartup); }

// What a start records, keeps and listens to, from its mode and capture source.
struct PipelinePlan {
  bool live_asr = false;
  bool accumulate_pcm = false;
  bool mic_enabled = false;
  bool system_enabled = false;
};

PipelinePlan plan_of(const AudioPipelineConfig& config) {
  return PipelinePlan{.live_asr = config.mode != AsrMode::Batch,
                      .accumulate_pcm = config.mode != AsrMode::Realtime,
                      .mic_enabled = config.capture_source != CaptureSource::System,
                      .system_enabled = config.capture_source != CaptureSource::Microphone};
}

// The speaker archive clock of a capture run that keeps its audio; without it the capture
// goes on.
void open_archive_clock(const AudioPipelineConfig& config, const CaptureServices& services, const PipelinePlan& plan,
                        AudioPipelineHandle& handle) {
  if (!(config.capture_run && plan.accumulate_pcm && services.archive_clock)) return;
  auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
  CaptureOrigin origin{MonoClock::now(), wall < 0 ? 0 : static_cast<std::uint64_t>(wall)};
  auto opened = services.archive_clock->open(config.capture_run->identity, config.capture_run->data_dir,
                                             config.capture_source, origin,
                                             config.sample_rate);
  if (opened) {
    handle.archive_clock = *opened;
  } else {
    core::log::warn(kAudioPipelineLog, "speaker archive clock unavailable; audio capture continues",
                    {{"error", opened.error().message}});
  }
}

// The file the meeting's audio is kept in, when the capture keeps audio in a meeting folder.
PipelineResult<void> create_kept_audio_file(const AudioPipelineConfig& config, const PipelinePlan& plan,
                                            AudioPipelineHandle& handle, KeptFileUntilStarted& kept_file) {
  if (!(plan.accumulate_pcm && config.meeting_folder)) return {};
  auto created = KeptPcm::create(storage::capture_pcm_path(*config.meeting_folder));
  if (!created) {
    return std::unexpected(AudioPipelineError::stream_build(
        fmt::format("could not create the recording's audio file: {}", created.error().message())));
  }
  handle.kept_pcm = std::move(*created);
  kept_file.path = handle.kept_pcm->path();
  return {};
}

// The meeting's speakers are observed on the archive clock, when the capture has one.
void start_meeting_speakers(const AudioPipelineConfig& config, const CaptureServices& services,
                            AudioPipelineHandle& handle) {
  if (!(config.observe_meeting_speakers && handle.archive_clock && services.meeting_observation)) return;
  handle.archive_clock->observed.store(true);
  ParticipantReaderRequest request;
  request.capture_source = config.capture_source;
  request.state = handle.generation;
  request.pipeline_stop = handle.stop_flag;
  handle.meeting_speakers = services.meeting_observation->start_meeting_speakers_supervisor(
      handle.archive_clock, config.capture_run->identity, std::move(request));
}

struct OpenedSources {
  std::optional<SourceStartupInfo> mic;
  std::optional<SourceStartupInfo> system;
};

SourceOpenRequest source_request(CaptureInput input, const CaptureServices& services, const AudioPipelineHandle& handle,
                                 const CaptureSender& queue, const CaptureEventSender& events_tx) {
  SourceOpenRequest request;
  request.input = input;
  request.backend = services.audio;
  request.queue = queue;
  request.generation = handle.generation;
  request.relay = events_tx;
  request.pipeline_stop = handle.stop_flag;
  request.availability = handle.active_sources;
  request.limits = services.limits;
  return request;
}

// A "mix" capture records both inputs from the backend's one-clock mix when it has one; none
// when it records them apart instead (told to the relay when the mix could not be had), an
// error when the start itself failed (a stop).
core::Task<PipelineResult<std::optional<OpenedSources>>> open_one_clock_sources(
    std::uint32_t rate, const CaptureServices& services, const AudioPipelineHandle& handle,
    const CaptureSender& mic_tx, const CaptureSender& system_tx, const CaptureEventSender& events_tx) {
  using Out = PipelineResult<std::optional<OpenedSources>>;
  auto apart = [&](const std::string& reason) -> Out {
    core::log::warn(kAudioPipelineLog, "[pipeline:device] mix inputs recorded apart, on two clocks", {{"reason", reason}});
    auto events = events_tx;
    (void)events.try_send(CaptureEvent(TwoClockCapture{reason}));
    return std::optional<OpenedSources>{};
  };
  // Loading the modules waits on the server, and on a mix of the recording before this one
  // until its source thread let it go.
  auto open = [audio = services.audio] { return audio->open_one_clock_mix(); };
  auto mix = co_await core::Runtime::global().run_blocking(std::move(open));
  if (!mix) co_return apart(mix.error().message);
  if (!*mix) co_return std::optional<OpenedSources>{};
  const auto held = std::chrono::duration_cast<MonoClock::duration>((*mix)->latency());
  auto request = source_request(CaptureInput::System, services, handle, system_tx, events_tx);
  request.mix = std::shared_ptr<platform::audio::OneClockMix>(std::move(*mix));
  request.microphone_queue = mic_tx;
  request.mix_rate = rate;
  request.mix_tail = handle.mix_tail;
  auto opened = co_await open_capture_source_with_recovery(std::move(request));
  if (!opened) {
    if (opened.error().kind == AudioPipelineError::Kind::NotRunning || handle.stop_flag->load()) {
      co_return Out(std::unexpected(std::move(opened.error())));
    }
    co_return apart(opened.error().display());
  }
  handle.mix_tail->held.store(held.count());
  co_return std::optional<OpenedSources>{OpenedSources{*opened, *opened}};
}

// Opens the enabled sources, the microphone first.
core::Task<PipelineResult<OpenedSources>> open_capture_sources(const PipelinePlan& plan, std::uint32_t rate,
                                                               const CaptureServices& services,
                                                               const AudioPipelineHandle& handle,
                                                               const CaptureSender& mic_tx,
                                                               const CaptureSender& system_tx,
                                                               const CaptureEventSender& events_tx) {
  if (plan.mic_enabled && plan.system_enabled) {
    auto tried = co_await open_one_clock_sources(rate, services, handle, mic_tx, system_tx, events_tx);
    auto one_clock = QV_CO_TRY(std::move(tried));
    if (one_clock) co_return std::move(*one_clock);
  }
  OpenedSources sources;
  for (auto input : {CaptureInput::Microphone, CaptureInput::System}) {
    const bool mic = input == CaptureInput::Microphone;
    if (!(mic ? plan.mic_enabled : plan.system_enabled)) continue;
    auto opened = co_await open_capture_source_with_recovery(
        source_request(input, services, handle, mic ? mic_tx : system_tx, events_tx));
    (mic ? sources.mic : sources.system) = QV_CO_TRY(std::move(opened));
  }
  co_return sources;
}

// Up to kConnectAttempts connections, with a doubling pause between them; missing credit and
// permanent failures are not tried again. The last attempt's result, or none when the stop
// came first.
core::Task<std::optional<ConnectResult>> connect_with_retries(LiveTranscriptionLink& link,
                                                              const std::shared_ptr<std::atomic<bool>>& stop_flag,
                                                              const CaptureLimits& limits) {
  using Kind = AudioPipelineError::Kind;
  std::optional<ConnectResult> last;
  for (int attempt = 1; attempt <= kConnectAttempts; ++attempt) {
    last = co_await connect_unless_stopped(link, *stop_flag, limits.stop_poll);
    if (!last) co_return std::nullopt;
    if (*last) break;
    const auto kind = last->error().kind;
    if (attempt == kConnectAttempts || kind == Kind::AsrInsufficientCredit || kind == Kind::AsrPermanent) break;
    const auto delay = limits.connect_backoff * (1 << (attempt - 1));
    core::log::warn(kAudioPipelineLog, fmt::format("live ASR connect attempt {}/{} failed ({}); retrying in {}", attempt,
                                         kConnectAttempts, last->error().display(), delay_text(delay)));
    const bool slept = co_await sleep_unless_stopped(stop_flag, delay, limits.stop_poll);
    if (!slept) co_return std::nullopt;
  }
  co_return last;
}

// Starts the live session on the connection; answers the processing loop's side of it.
LiveAudioOutput start_live_session(LiveTranscriptionLink& link, std::unique_ptr<LiveConnection> connection,
                                   AudioPipelineHandle& handle, const CaptureEventSender& events_tx,
                                   bool accumulate_pcm) {
  handle.live_active->store(true);
  auto [audio_tx, audio_rx] = core::make_bounded_queue<LiveAudioChunk>(kLiveAudioCapacity);
  LiveSessionContext context{std::move(audio_rx), handle.live_active, handle.last_live_update, handle.archive_clock};
  auto started = link.start_session(std::move(connection), std::move(context));
  handle.asr = std::move(started.task);
  handle.live_transcripts = std::move(started.transcripts);
  return LiveAudioOutput{std::move(audio_tx), handle.live_active, handle.asr.abort_handle(), events_tx,
                         accumulate_pcm};
}

// Live transcription for a capture that has it. A connection that cannot be made leaves the
// capture without live lines (the pipeline hears LiveAsrUnavailable), except for missing credit.
core::Task<PipelineResult<std::optional<LiveAudioOutput>>> start_live_transcription(
    const AudioPipelineConfig& config, const PipelinePlan& plan, AudioPipelineHandle& handle,
    CaptureEventSender& events_tx, const CaptureLimits& limits) {
  using Kind = AudioPipelineError::Kind;
  if (!config.live_transcription) {
    co_return std::unexpected(
        AudioPipelineError::of(Kind::AsrTransport, "missing live ASR config for custom realtime pipeline"));
  }
  core::log::info(kAudioPipelineLog, "[live_asr] finalization policy",
                  {{"strategy", "vad"}, {"silence_seconds", "1.5"}, {"max_segment_seconds", 20}});
  auto last = co_await connect_with_retries(*config.live_transcription, handle.stop_flag, limits);
  if (!last || handle.stop_flag->load()) co_return std::unexpected(stopped_during_startup());
  if (!*last) {
    const auto& error = last->error();
    if (error.kind == Kind::AsrInsufficientCredit) co_return std::unexpected(error);
    core::log::warn(kAudioPipelineLog,
                    fmt::format("live ASR WebSocket failed to connect (continuing without realtime): {}", error.display()));
    (void)events_tx.try_send(CaptureEvent(LiveAsrUnavailable{plan.accumulate_pcm}));
    co_return std::optional<LiveAudioOutput>{};
  }
  co_return start_live_session(*config.live_transcription, std::move(**last), handle, events_tx, plan.accumulate_pcm);
}

ProcessingParams processing_params(const AudioPipelineConfig& config, const PipelinePlan& plan,
                                   const CaptureLimits& limits, const OpenedSources& sources) {
  ProcessingParams params;
  params.working_rate = config.sample_rate;
  params.highpass_hz = config.highpass_hz;
  params.microphone_rate = sources.mic ? sources.mic->sample_rate : config.sample_rate;
  params.system_rate = sources.system ? sources.system->sample_rate : config.sample_rate;
  params.chunk_ms = config.chunk_ms;
  params.aec = config.aec;
  params.microphone_enabled = plan.mic_enabled;
  params.system_enabled = plan.system_enabled;
  params.accumulate_pcm = plan.accumulate_pcm;
  params.status_interval = limits.status_interval;
  return params;
}

ProcessingOutputs processing_outputs(const AudioPipelineHandle& handle, std::optional<LiveAudioOutput> live,
                                     const CaptureEventSender& events_tx) {
  ProcessingOutputs outputs;
  outputs.kept_pcm = handle.kept_pcm;
  outputs.last_audible = handle.last_audible;
  outputs.last_system_audio = handle.last_system_audio;
  outputs.live = std::move(live);
  outputs.archive_clock = handle.archive_clock;
  outputs.events = events_tx;
  return outputs;
}

}  // namespace

void open_generation(CaptureGeneration& generation) {
  auto word = generation.load();
  while (word & 1) {
    if (generation.compare_exchange_weak(word, word + 1)) return announce_generation_change(generation);
  }
}

namespace {

// When the sources deliver what was heard at `heard`.
MonoInstant delivered_at(const AudioPipelineHandle& handle, MonoInstant heard) {
  return heard + MonoClock::duration(handle.mix_tail->held.load());
}

}  // namespace

void end_capture_at(AudioPipelineHandle& handle, MonoInstant requested) {
  const auto word = handle.generation->load();
  if (word & 1) return;
  handle.cuts->end(word >> 1, delivered_at(handle, requested));
}

void pause_capture(AudioPipelineHandle& handle) {
  end_capture_at(handle, MonoClock::now());
  handle.paused->store(true);
  if (!(handle.generation->fetch_or(1) & 1)) announce_generation_change(*handle.generation);
  handle.cuts->tail_closed();
}

void resume_capture(AudioPipelineHandle& handle, MonoInstant requested) {
  if (!handle.stop_flag->load()) {
    const auto word = handle.generation->load();
    if (word & 1) handle.cuts->begin((word + 1) >> 1, delivered_at(handle, requested));
    open_generation(*handle.generation);
  }
  handle.paused->store(false);
}

AudioPipelineConfig default_audio_pipeline_config() { return AudioPipelineConfig{}; }

core::Task<bool> join_task_with_timeout(core::JoinHandle<void>& task, std::chrono::milliseconds limit,
                                        std::chrono::milliseconds grace) {
  if (!task) co_return true;
  const bool ended = co_await task.wait_for(limit);
  if (ended) co_return task.end() == core::TaskEnd::Completed;
  task.abort();
  co_await task.wait_for(grace);
  co_return false;
}

core::Task<PipelineResult<std::unique_ptr<AudioPipelineHandle>>> start_audio_pipeline(
    AudioPipelineConfig config, CaptureServices services, std::shared_ptr<std::atomic<bool>> stop) {
  using Kind = AudioPipelineError::Kind;
  using Out = PipelineResult<std::unique_ptr<AudioPipelineHandle>>;
  // Every failure below returns with the handle dropped, which tears down what exists.
  auto handle = std::make_unique<AudioPipelineHandle>();
  handle->limits = services.limits;
  if (stop) handle->stop_flag = stop;
  const auto& limits = services.limits;
  const PipelinePlan plan = plan_of(config);

  open_archive_clock(config, services, plan, *handle);

  // The file the meeting's audio is kept in; a start that fails removes it again.
  KeptFileUntilStarted kept_file;
  if (auto created = create_kept_audio_file(config, plan, *handle, kept_file); !created) {
    co_return Out(std::unexpected(created.error()));
  }
  handle->meeting_folder = config.meeting_folder;
  handle->capture_source = config.capture_source;
  handle->mode = config.mode;
  if (config.capture_run) {
    handle->capture_run_id = config.capture_run->identity.capture_run_id;
    handle->capture_identity = config.capture_run->identity;
  }

  // Log the plan.
  core::log::info(kAudioPipelineLog, fmt::format("audio pipeline: mode={}, live_asr={}, accumulate_pcm={}",
                                       variant_name(config.mode), plan.live_asr, plan.accumulate_pcm));

  // Microphone permission.
  if (plan.mic_enabled) {
    auto permitted = co_await check_microphone_permission(*services.audio, limits);
    if (!permitted) co_return Out(std::unexpected(permitted.error()));
  }

  // Capture queues; the stop signal shares their doorbell so the loop wakes for any.
  auto doorbell = std::make_shared<core::Doorbell>();
  auto [mic_tx, mic_rx] = make_capture_queue(doorbell);
  auto [system_tx, system_rx] = make_capture_queue(doorbell);
  auto [stop_tx, stop_rx] = core::make_bounded_queue<StopSignal>(1, doorbell);
  handle->stop_signal = std::move(stop_tx);
  handle->generation->store(1);

  start_meeting_speakers(config, services, *handle);

  // Pipeline events and the active sources.
  auto [events_tx, events_rx] = core::make_bounded_queue<CaptureEvent>(kPipelineEventCapacity);
  handle->events = std::move(events_rx);
  handle->active_sources->store(static_cast<std::uint16_t>((plan.mic_enabled ? kMicrophoneActiveBit : 0) |
                                                           (plan.system_enabled ? kSystemActiveBit : 0)));

  auto sources = co_await open_capture_sources(plan, config.sample_rate, services, *handle, mic_tx, system_tx, events_tx);
  if (!sources) co_return Out(std::unexpected(sources.error()));
  // The sources (and their watchers) hold what they need; the loop sees a queue closed once
  // every holder of its sender is gone.
  mic_tx.reset();
  system_tx.reset();

  // Nothing to record from.
  if (!plan.mic_enabled && !plan.system_enabled) {
    co_return Out(std::unexpected(AudioPipelineError::of(Kind::NoAudioDevice, "custom audio capture source disabled")));
  }

  // Log the opened devices.
  log_selection(sources->mic, sources->system);

  std::optional<LiveAudioOutput> live_output;
  if (plan.live_asr) {
    auto started = co_await start_live_transcription(config, plan, *handle, events_tx, limits);
    if (!started) co_return Out(std::unexpected(started.error()));
    live_output = std::move(*started);
  }

  // Shared state.
  handle->last_audible->set(MonoClock::now());

  // Encoder.
  if (plan.accumulate_pcm) {
    handle->encoder = LiveEncoderHandle::spawn(services.resolve_ffmpeg ? services.resolve_ffmpeg() : std::nullopt,
                                               handle->kept_pcm, config.sample_rate, limits);
  }

  // The processing loop.
  ProcessingLoopSetup setup;
  setup.params = processing_params(config, plan, limits, *sources);
  setup.outputs = processing_outputs(*handle, std::move(live_output), events_tx);
  setup.microphone = std::move(mic_rx);
  setup.system = std::move(system_rx);
  setup.stop = std::move(stop_rx);
  setup.paused = handle->paused;
  handle->cuts->wake_with(doorbell);
  setup.cuts = handle->cuts;
  handle->dsp = core::JoinHandle<>::spawn(run_processing_loop(std::move(setup)));

  // Audio playing on an output the system-audio source does not record; the watcher ends
  // with the stop flag.
  if (plan.system_enabled) {
    core::Runtime::global().spawn(watch_capture_mismatch(services.audio, events_tx, handle->stop_flag, limits));
  }

  // Open the generation, unless a stop came meanwhile.
  if (handle->stop_flag->load()) co_return Out(std::unexpected(stopped_during_startup()));
  open_generation(*handle->generation);
  kept_file.path.reset();
  co_return Out(std::move(handle));
}

// What a one-clock mix's inputs heard at the stop command reaches its stream only after the
// mix's latency: the stop lets the capture run on until the stream delivered a block twice that
// late (what the server delivers comes at most a fragment after it was heard), at most this long
// (a stream that no longer delivers).
constexpr auto kMixTailLimit = std::chrono::seconds(2);
constexpr auto kMixTailLook = std::chrono::milliseconds(10);

// Looks every kMixTailLook until `done`, for at most `limit`, and, given `stop`, until the
// capture stops.
template <class Done>
core::Task<void> look_until(Done done, MonoClock::duration limit, const std::atomic<bool>* stop = nullptr) {
  const auto end = MonoClock::now() + limit;
  while (!done() && MonoClock::now() < end && !(stop && stop->load())) co_await core::sleep_for(kMixTailLook);
}

core::Task<void> await_mix_tail(const AudioPipelineHandle& handle) {
  const MonoClock::duration held(handle.mix_tail->held.load());
  if (held == MonoClock::duration::zero() || handle.paused->load()) co_return;
  const auto due = MonoClock::now() + 2 * held;
  const auto& tail = *handle.mix_tail;
  co_await look_until([&tail, due] { return MonoInstant(MonoClock::duration(tail.delivered.load())) >= due; },
                      kMixTailLimit, handle.stop_flag.get());
}

// A source that no longer delivers holds a pause up at most this long, before the loop's
// pass and after it.
constexpr auto kPauseTailLimit = std::chrono::seconds(2);

core::Task<void> await_capture_end(std::shared_ptr<CaptureCuts> cuts, std::shared_ptr<std::atomic<bool>> stop) {
  co_await look_until([&cuts] { return !cuts->tail_pending(); }, kPauseTailLimit, stop.get());
}

core::Task<void> await_capture_kept(std::shared_ptr<CaptureCuts> cuts) {
  const auto ticket = cuts->request_pass();
  co_await look_until([&cuts, ticket] { return cuts->pass_done(ticket); }, kPauseTailLimit);
}

// What the orderly stop does with the capture's live lines: a failed capture retires them.
enum class LiveLines { Keep, Retire };

// The orderly stop's work.
static core::Task<bool> stop_pipeline_tasks(AudioPipelineHandle& handle, LiveLines lines);

core::Task<void> shutdown_audio_pipeline(AudioPipelineHandle& handle) {
  co_await stop_pipeline_tasks(handle, LiveLines::Keep);
}

core::Task<bool> stop_failed_capture_pipeline(AudioPipelineHandle& handle) {
  co_return co_await stop_pipeline_tasks(handle, LiveLines::Retire);
}

core::Task<bool> stop_capture_gracefully(AudioPipelineHandle& handle) {
  co_return co_await stop_pipeline_tasks(handle, LiveLines::Keep);
}

static core::Task<bool> stop_pipeline_tasks(AudioPipelineHandle& handle, LiveLines lines) {
  const auto& limits = handle.limits;
  if (lines == LiveLines::Keep) co_await await_mix_tail(handle);
  raise_capture_stop(*handle.stop_flag);
  (void)handle.stop_signal.try_send(StopSignal{});
  handle.stop_signal.reset();
  const bool dsp = co_await join_task_with_timeout(handle.dsp, limits.task_join, limits.abort_grace);
  const bool asr = co_await join_task_with_timeout(handle.asr, limits.task_join, limits.abort_grace);
  const bool consumer = co_await join_task_with_timeout(handle.consumer, limits.task_join, limits.abort_grace);
  if (lines == LiveLines::Retire && handle.retired) handle.retired->store(true);
  handle.live_active->store(false);
  co_await stop_meeting_observation(handle.meeting_speakers, limits);
  if (!(dsp && asr && consumer)) {
    if (!dsp && handle.archive_clock) handle.archive_clock->unsealed.store(true);
    core::log::warn(kAudioPipelineLog, "[pipeline] shutdown required cancellation; retaining captured buffers",
                    {{"dsp", dsp}, {"asr", asr}, {"consumer", consumer}});
  }
  co_return dsp && asr && consumer;
}

void stop_capture_pipeline_handle(AudioPipelineHandle& handle) {
  raise_capture_stop(*handle.stop_flag);
  handle.meeting_speakers.reset();
  (void)handle.stop_signal.try_send(StopSignal{});
  handle.stop_signal.reset();
  handle.dsp.abort();
  handle.asr.abort();
  handle.consumer.abort();
  handle.live_active->store(false);
  handle.encoder.reset();
  if (handle.archive_clock) {
    if (!handle.archive_clock->sealed.load()) handle.archive_clock->unsealed.store(true);
    handle.archive_clock->stop_worker();
    handle.archive_clock.reset();
  }
}

AudioPipelineHandle::~AudioPipelineHandle() { stop_capture_pipeline_handle(*this); }

}  // namespace quorvil::capture
