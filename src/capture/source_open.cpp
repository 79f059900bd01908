#include "capture/source_open.h"

#include <chrono>

#include "core/join_handle.h"

namespace quorvil::capture {
namespace {

constexpr std::chrono::milliseconds kStopFlagPoll{20};

// A full relay channel is waited out (the relay drains it); a closed one or a stopped
// pipeline ends the attempt.
core::Task<void> send_to_relay(CaptureEventSender& relay, CaptureEvent event, const std::atomic<bool>& pipeline_stop) {
  while (!pipeline_stop.load()) {
    auto sent = relay.try_send(event);
    if (sent || sent.error() == core::SendError::Closed) co_return;
    co_await core::sleep_for(kStopFlagPoll);
  }
}

core::Task<void> watch_source(CaptureInput input, std::shared_ptr<std::atomic<bool>> run_stop,
                              CaptureEventReceiver recovery, CaptureEventSender relay,
                              std::shared_ptr<std::atomic<bool>> pipeline_stop, CaptureSender queue) {
  // Holding the queue's sender keeps it open while the source may still be replaced.
  (void)queue;
  while (true) {
    if (pipeline_stop->load()) break;
    auto got = recovery.try_receive();
    if (got.item) {
      if (auto* failure = std::get_if<SourceFailureEvent>(&*got.item)) {
        run_stop->store(true);
        co_await send_to_relay(relay, CaptureEvent(*failure), *pipeline_stop);
        break;
      }
      co_await send_to_relay(relay, std::move(*got.item), *pipeline_stop);
      continue;
    }
    if (got.closed) {
      // Every sender of the source is gone without a report: the source is lost.
      if (pipeline_stop->load()) break;
      auto tag = input == CaptureInput::Microphone ? CaptureFailureTag::MicrophoneStream
                                                   : CaptureFailureTag::DeviceStream;
      co_await send_to_relay(relay, CaptureEvent(SourceFailureEvent{CaptureFailureKind::of(tag), unix_millis_now()}),
                             *pipeline_stop);
      break;
    }
    co_await recovery.doorbell()->wait_for(kStopFlagPoll);
  }
  run_stop->store(true);
}

}  // namespace

core::Task<PipelineResult<SourceStartupInfo>> open_capture_source(SourceOpenRequest request) {
  auto run_stop = std::make_shared<std::atomic<bool>>(false);
  auto [recovery_tx, recovery_rx] = core::make_bounded_queue<CaptureEvent>(kRecoveryChannelCapacity);
  SourceRequest start;
  start.input = request.input;
  start.backend = request.backend;
  start.queue = request.queue;
  start.generation = request.generation;
  start.recovery = std::move(recovery_tx);
  start.stop = run_stop;
  start.pipeline_stop = request.pipeline_stop;
  start.limits = request.limits;
  auto started = co_await start_capture_source(std::move(start));
  if (request.pipeline_stop->load()) {
    run_stop->store(true);
    co_return std::unexpected(AudioPipelineError::of(AudioPipelineError::Kind::NotRunning));
  }
  if (!started) co_return started;
  core::Runtime::global().spawn(watch_source(request.input, run_stop, std::move(recovery_rx), std::move(request.relay),
                                             request.pipeline_stop, std::move(request.queue)));
  co_return started;
}

}  // namespace quorvil::capture
