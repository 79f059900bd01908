#include "capture/source_open.h"

#include <fmt/format.h>

#include <chrono>
#include <utility>

#include "capture/stop_waits.h"
#include "core/log.h"

namespace quorvil::capture {
namespace {

constexpr std::string_view kSourceOpenLog = "quorvil::capture::source";
// How many recovery polls a given-up mix waits for the threads of its last runs to let it go.
constexpr int kMixReleaseLooks = 250;

// One run of the source: its stop flag and the channel its thread reports on. Each run has a
// channel of its own, so the channel closing means this run's thread is gone.
struct SourceRun {
  std::shared_ptr<std::atomic<bool>> stop;
  CaptureEventReceiver reports;
};

struct Reopened {
  enum class Outcome { Started, Failed, Stopped } outcome = Outcome::Stopped;
  std::optional<SourceRun> run;
  std::optional<SourceStartupInfo> info;
  std::optional<AudioPipelineError> error;
};

std::uint16_t input_bit(CaptureInput input) { return input == CaptureInput::Microphone ? 1 : 2; }

// The inputs a run records: a mix records both.
std::uint16_t request_bits(const SourceOpenRequest& request) { return request.mix ? 3 : input_bit(request.input); }

core::Task<void> notify_source_state(const SourceOpenRequest& request, SourceState state) {
  for (auto input : {CaptureInput::Microphone, CaptureInput::System}) {
    if (!(request_bits(request) & input_bit(input))) continue;
    co_await send_to_relay(request.relay, CaptureEvent(SourceStateChanged{input, state}), request.pipeline_stop,
                           request.limits.recovery_poll);
  }
}

core::Task<void> forward_capture_failure(const SourceOpenRequest& request, SourceFailureEvent failure) {
  co_await send_to_relay(request.relay, CaptureEvent(std::move(failure)), request.pipeline_stop,
                         request.limits.recovery_poll);
}

// One start of the source with a fresh stop flag and report channel.
core::Task<Reopened> reopen_capture_source(const SourceOpenRequest& request) {
  auto run_stop = std::make_shared<std::atomic<bool>>(false);
  auto [reports_tx, reports_rx] = core::make_bounded_queue<CaptureEvent>(kRecoveryChannelCapacity);
  SourceRequest start;
  start.input = request.input;
  start.backend = request.backend;
  start.queue = request.queue;
  start.generation = request.generation;
  start.recovery = std::move(reports_tx);
  start.stop = run_stop;
  start.pipeline_stop = request.pipeline_stop;
  start.limits = request.limits;
  start.mix = request.mix;
  start.microphone_queue = request.microphone_queue;
  start.mix_rate = request.mix_rate;
  start.mix_tail = request.mix_tail;
  auto started = co_await start_capture_source(std::move(start));
  Reopened out;
  if (request.pipeline_stop->load(std::memory_order_acquire)) {
    raise_capture_stop(*run_stop);
    out.outcome = Reopened::Outcome::Stopped;
    co_return out;
  }
  if (!started) {
    out.outcome = Reopened::Outcome::Failed;
    out.error = std::move(started.error());
    co_return out;
  }
  out.outcome = Reopened::Outcome::Started;
  out.info = std::move(*started);
  out.run = SourceRun{std::move(run_stop), std::move(reports_rx)};
  co_return out;
}

// Waits for the run's next failure, passing its other reports on; none when the pipeline
// stopped first.
core::Task<std::optional<SourceFailureEvent>> next_failure(const SourceOpenRequest& request, SourceRun& run) {
  const auto poll = request.limits.recovery_poll;
  while (!request.pipeline_stop->load(std::memory_order_acquire)) {
    auto got = run.reports.try_receive();
    if (got.item) {
      if (auto* failure = std::get_if<SourceFailureEvent>(&*got.item)) co_return *failure;
      co_await send_to_relay(request.relay, std::move(*got.item), request.pipeline_stop, poll);
      continue;
    }
    if (got.closed) {
      // Every sender of the run is gone without a report: the source is lost.
      const auto tag = request.input == CaptureInput::Microphone ? CaptureFailureTag::MicrophoneStream
                                                                 : CaptureFailureTag::DeviceStream;
      co_return SourceFailureEvent{CaptureFailureKind::of(tag), unix_millis_now()};
    }
    co_await wait_unless_stopped(run.reports.doorbell(), request.pipeline_stop, kStopLook);
  }
  co_return std::nullopt;
}

// True when some source the capture started is still usable after this one was given up.
bool another_source_left(const SourceOpenRequest& request) {
  if (!request.availability) return false;
  const std::uint16_t bit = static_cast<std::uint16_t>(request_bits(request) << 8);
  const std::uint16_t word = request.availability->fetch_or(bit, std::memory_order_acq_rel) | bit;
  const std::uint16_t in_use = word & 0xFF;
  const std::uint16_t unavailable = word >> 8;
  return (in_use & ~unavailable) != 0;
}

core::Task<void> run_source_recovery(SourceOpenRequest request, SourceRun run);

// A mix that could not be reopened (it can no longer follow the defaults) is given up for its
// two inputs recorded apart, as at a start where the mix cannot be had: each input that opens
// goes on under a supervisor of its own and is recovered, one that does not is unavailable.
core::Task<void> record_apart(SourceOpenRequest request, SourceFailureEvent failure, std::string reason) {
  core::log::warn(kSourceOpenLog, "[pipeline:device] mix inputs recorded apart, on two clocks", {{"reason", reason}});
  // Its modules go first: while its sink is loaded the server may make it a default.
  const auto poll = request.limits.recovery_poll;
  for (int look = 0; request.mix.use_count() > 1 && look < kMixReleaseLooks; ++look) {
    const bool slept = co_await sleep_unless_stopped(request.pipeline_stop, poll, poll);
    if (!slept) co_return;
  }
  auto release = [mix = std::exchange(request.mix, nullptr)]() mutable { mix.reset(); };
  co_await core::Runtime::global().run_blocking(std::move(release));
  co_await send_to_relay(request.relay, CaptureEvent(TwoClockCapture{std::move(reason)}), request.pipeline_stop, poll);
  for (auto input : {CaptureInput::Microphone, CaptureInput::System}) {
    SourceOpenRequest apart = request;
    apart.input = input;
    if (input == CaptureInput::Microphone) apart.queue = request.microphone_queue;
    apart.microphone_queue.reset();
    auto reopened = co_await reopen_capture_source(apart);
    if (reopened.outcome == Reopened::Outcome::Stopped) co_return;
    if (reopened.outcome == Reopened::Outcome::Started) {
      core::log::info(kSourceOpenLog, "[capture:source] recovered", {{"input", log_form(input)}});
      co_await notify_source_state(apart, SourceState::Recovered);
      core::Runtime::global().spawn(run_source_recovery(std::move(apart), std::move(*reopened.run)));
      continue;
    }
    co_await notify_source_state(apart, SourceState::Unavailable);
    if (!another_source_left(apart)) co_await forward_capture_failure(apart, failure);
  }
}

core::Task<void> run_source_recovery(SourceOpenRequest request, SourceRun run) {
  const auto input = std::string(request.mix ? "mix" : log_form(request.input));
  const auto poll = request.limits.recovery_poll;
  while (true) {
    auto failure = co_await next_failure(request, run);
    raise_capture_stop(*run.stop);
    if (!failure || request.pipeline_stop->load(std::memory_order_acquire)) co_return;
    if (!failure->reason.recoverable()) {
      co_await forward_capture_failure(request, std::move(*failure));
      co_return;
    }
    core::log::warn(kSourceOpenLog, "[capture:source] reconnecting; other input continues",
                    {{"input", input}, {"reason", log_form(failure->reason)}});
    co_await notify_source_state(request, SourceState::Reconnecting);

    bool recovered = false;
    int attempt = 0;
    std::string last_error;
    for (const auto delay : request.limits.recovery_delays) {
      const bool slept = co_await sleep_unless_stopped(request.pipeline_stop, delay, poll);
      if (!slept) co_return;
      ++attempt;
      auto reopened = co_await reopen_capture_source(request);
      if (reopened.outcome == Reopened::Outcome::Stopped) co_return;
      if (reopened.outcome == Reopened::Outcome::Failed) {
        core::log::warn(kSourceOpenLog, "[capture:source] reopen failed", {{"input", input}, {"attempt", attempt}});
        last_error = reopened.error->display();
        continue;
      }
      run = std::move(*reopened.run);
      core::log::info(kSourceOpenLog, "[capture:source] recovered", {{"input", input}});
      co_await notify_source_state(request, SourceState::Recovered);
      recovered = true;
      break;
    }
    if (recovered) continue;
    if (request.pipeline_stop->load(std::memory_order_acquire)) co_return;
    if (request.mix) {
      co_await record_apart(std::move(request), std::move(*failure), std::move(last_error));
      co_return;
    }
    co_await notify_source_state(request, SourceState::Unavailable);
    if (another_source_left(request)) co_return;
    co_await forward_capture_failure(request, std::move(*failure));
    co_return;
  }
}

AudioPipelineError not_running() { return AudioPipelineError::of(AudioPipelineError::Kind::NotRunning); }

}  // namespace

core::Task<PipelineResult<SourceStartupInfo>> open_capture_source_with_recovery(SourceOpenRequest request) {
  using Out = PipelineResult<SourceStartupInfo>;
  auto reopened = co_await reopen_capture_source(request);
  for (const auto delay : request.limits.recovery_delays) {
    if (reopened.outcome != Reopened::Outcome::Failed || !reopened.error->retried_at_first_start()) break;
    const bool slept = co_await sleep_unless_stopped(request.pipeline_stop, delay, request.limits.recovery_poll);
    if (!slept) co_return Out(std::unexpected(not_running()));
    reopened = co_await reopen_capture_source(request);
  }
  if (reopened.outcome == Reopened::Outcome::Stopped) co_return Out(std::unexpected(not_running()));
  if (reopened.outcome == Reopened::Outcome::Failed) co_return Out(std::unexpected(std::move(*reopened.error)));
  auto info = std::move(*reopened.info);
  core::Runtime::global().spawn(run_source_recovery(std::move(request), std::move(*reopened.run)));
  co_return Out(std::move(info));
}

}  // namespace quorvil::capture
