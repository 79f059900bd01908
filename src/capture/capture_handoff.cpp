#include "capture/capture_handoff.h"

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
  if (pace && chunk.sample_rate > 0) {
    // An empty queue was taken by the loop, woken by the other source or its own timer: what
    // this source queued before has been seen.
    if (queue.size() == 0) pace->unannounced = std::chrono::microseconds(0);
    pace->unannounced += std::chrono::microseconds(chunk.samples.size() * 1'000'000 / chunk.sample_rate);
    wake = pace->unannounced >= kHandoffWakeSpan;
    if (wake) pace->unannounced = std::chrono::microseconds(0);
  }
  auto sent = queue.try_send(std::move(chunk), wake);
  if (sent) return;
  auto reason = sent.error() == core::SendError::Full ? CaptureFailureKind::queue_full(input)
                                                      : CaptureFailureKind::queue_closed(input);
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
