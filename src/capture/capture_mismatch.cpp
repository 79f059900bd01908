/*
 * Polls the audio backend and sends an event when something plays on an output other than the
 * recorded one. MismatchWatch remembers the last mismatch reported, so an unchanged situation
 * sends nothing. A failed query skips the round and leaves that memory alone.
 */
#include "capture/capture_mismatch.h"

#include "capture/stop_waits.h"

namespace quorvil::capture {

namespace pa = platform::audio;

std::optional<CaptureEvent> MismatchWatch::next(const std::vector<pa::PlayingStream>& playing,
                                                const pa::DeviceInfo& recorded) {
  // Without a device id there is nothing to compare, so an earlier report stands.
  if (recorded.id == 0) return std::nullopt;
  const pa::PlayingStream* missed = nullptr;
  for (const auto& stream : playing) {
    if (stream.device.id != 0 && stream.device.id != recorded.id) {
      missed = &stream;
      break;
    }
  }
  if (!missed) {
    if (!m_reported) return std::nullopt;
    m_reported.reset();
    return CaptureEvent(CaptureMismatchCleared{});
  }
  CaptureMismatch mismatch{missed->device.name, missed->app_name};
  // A different app or device counts as a new mismatch and is reported without a cleared event in
  // between.
  if (m_reported == mismatch) return std::nullopt;
  m_reported = mismatch;
  return CaptureEvent(std::move(mismatch));
}

core::Task<void> watch_capture_mismatch(std::shared_ptr<pa::AudioBackend> backend, CaptureEventSender events,
                                        std::shared_ptr<std::atomic<bool>> stop, CaptureLimits limits) {
  MismatchWatch watch;
  for (;;) {
    const bool running = co_await rest_unless_stopped(stop, limits.mismatch_poll);
    if (!running) break;
    auto recorded = backend->default_device(pa::Endpoint::OutputMonitor);
    // The next round rests first, so repeated failures do not spin.
    if (!recorded) continue;
    auto playing = backend->playing_streams();
    if (!playing) continue;
    if (auto event = watch.next(*playing, *recorded)) co_await send_to_relay(events, std::move(*event), stop, limits.stop_poll);
  }
}

}  // namespace quorvil::capture
