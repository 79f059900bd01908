#include "capture/capture_handoff.h"

#include <algorithm>

#include "capture/stop_waits.h"
#include "core/log.h"

namespace quorvil::capture {
namespace {
constexpr std::string_view kCaptureHandoffLog = "quorvil::capture::handoff";
}

std::uint64_t next_stream_id() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

std::size_t capture_queue_weight(const CaptureChunk& chunk) {
  if (chunk.sample_rate == 0) return 1;
  const auto us = (chunk.samples.size() * 1'000'000 + chunk.sample_rate - 1) / chunk.sample_rate;
  return std::max<std::size_t>(1, us);
}

std::pair<CaptureSender, CaptureReceiver> make_capture_queue(std::shared_ptr<core::Doorbell> doorbell) {
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(kCaptureQueueSpan).count();
  return core::make_bounded_queue<CaptureChunk>(static_cast<std::size_t>(span), std::move(doorbell),
                                                &capture_queue_weight);
}

std::string_view json_word(SourceState state) {
  switch (state) {
    case SourceState::Reconnecting: return "reconnecting";
    case SourceState::Recovered: return "recovered";
    case SourceState::Unavailable: return "unavailable";
  }
  return "reconnecting";
}

void push_capture_chunk(CaptureInput input, CaptureSender& queue, CaptureChunk chunk,
                        const CaptureGeneration& generation, std::atomic<bool>& stop,
                        CaptureEventSender& recovery, HandoffPace* pace) {
  auto word = generation.load(std::memory_order_acquire);
  if (word != chunk.generation * 2 || stop.load()) return;
  bool wake = true;
  std::chrono::microseconds length{0};
  if (pace && chunk.sample_rate > 0) {
    length = std::chrono::microseconds(chunk.samples.size() * 1'000'000 / chunk.sample_rate);
    // An empty queue was taken by the loop, woken by the other source or its own timer: what
    // this source queued before has been seen.
    if (queue.size() == 0) pace->unannounced = std::chrono::microseconds(0);
    pace->unannounced += length;
    wake = pace->unannounced >= kHandoffWakeSpan;
    if (wake) pace->unannounced = std::chrono::microseconds(0);
  }
  if (pace) {
    // The first block after a gap, and the rest of its stream, go on as a new stream.
    const auto own_stream = chunk.stream_id;
    if (pace->dropped.count() > 0) {
      pace->renumbered_from = own_stream;
      pace->renumbered_to = next_stream_id();
    }
    if (pace->renumbered_to != 0 && own_stream == pace->renumbered_from) chunk.stream_id = pace->renumbered_to;
  }
  auto sent = queue.try_send(std::move(chunk), wake);
  if (sent) {
    if (pace && pace->dropped.count() > 0) {
      core::log::warn(kCaptureHandoffLog, "[pipeline:device] capture queue has room again; audio lost",
                      {{"input", log_form(input)},
                       {"lost_ms", std::chrono::duration_cast<std::chrono::milliseconds>(pace->dropped).count()}});
      pace->dropped = std::chrono::microseconds(0);
    }
    return;
  }
  if (sent.error() == core::SendError::Full) {
    // The loop lags by the queue's whole span: the block is lost, and the capture goes on.
    if (pace && pace->dropped.count() == 0) {
      core::log::warn(kCaptureHandoffLog, "[pipeline:device] capture queue full; dropping audio until it has room",
                      {{"input", log_form(input)}});
    }
    if (pace) pace->dropped += std::max(length, std::chrono::microseconds(1));
    return;
  }
  const auto reason = CaptureFailureKind::queue_closed(input);
  // A failure after the pipeline moved on belongs to a capture that is already over.
  if (generation.load(std::memory_order_acquire) != word) return;
  if (report_source_failure(stop, recovery, reason)) {
    core::log::warn(kCaptureHandoffLog, "[pipeline:device] capture queue unavailable; capture stopped",
                    {{"reason", log_form(reason)}});
  }
}

bool report_source_failure(std::atomic<bool>& stop, CaptureEventSender& recovery, CaptureFailureKind reason) {
  SourceFailureEvent event{reason, unix_millis_now()};
  if (!raise_capture_stop(stop)) return false;
  (void)recovery.try_send(CaptureEvent(event));
  return true;
}

}  // namespace quorvil::capture
