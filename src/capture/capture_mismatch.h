// Audio that plays where the capture does not listen: the system-audio source records the
// default output's monitor, so an application playing on another output device is missing
// from the recording. The watcher asks the audio service every few seconds and tells the
// capture event relay when such audio starts (CaptureMismatch) and once none is left
// (CaptureMismatchCleared).
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "capture/capture_event.h"
#include "capture/capture_limits.h"
#include "core/runtime.h"
#include "platform/audio/audio_backend.h"

namespace quorvil::capture {

class MismatchWatch {
 public:
  // The event `playing` calls for, given the output being recorded; none when nothing changed.
  // An unknown recorded output (id 0) tells nothing.
  std::optional<CaptureEvent> next(const std::vector<platform::audio::PlayingStream>& playing,
                                   const platform::audio::DeviceInfo& recorded);

 private:
  std::optional<CaptureMismatch> m_reported;
};

// Runs until the stop flag rises; an unanswered question skips a turn.
core::Task<void> watch_capture_mismatch(std::shared_ptr<platform::audio::AudioBackend> backend,
                                        CaptureEventSender events, std::shared_ptr<std::atomic<bool>> stop,
                                        CaptureLimits limits);

}  // namespace quorvil::capture
