// What the sources, source recovery, the pipeline start and the processing loop report to
// the capture event relay over the pipeline event channel.
#pragma once

#include <string>
#include <variant>

#include "capture/capture_failure.h"
#include "core/bounded_queue.h"

namespace quorvil::capture {

enum class SourceState : std::uint8_t { Reconnecting, Recovered, Unavailable };

struct SourceStateChanged {
  CaptureInput input = CaptureInput::Microphone;
  SourceState state = SourceState::Reconnecting;
};

// Audio plays on an output device this capture does not record.
struct CaptureMismatch {
  std::string device_name;
  std::string app_name;
  bool operator==(const CaptureMismatch&) const = default;
};

struct CaptureMismatchCleared {};

// Live transcription could not be used or was dropped; batch_fallback tells whether the
// whole meeting's audio is kept for batch transcription.
struct LiveAsrUnavailable {
  bool batch_fallback = false;
};

// A "mix" capture records its two inputs apart, on two clocks: the speaker of a stretch of
// the meeting cannot be told from the recording.
struct TwoClockCapture {
  std::string reason;
};

// The Failed variant carries the SourceFailureEvent itself.
using CaptureEvent = std::variant<SourceStateChanged, SourceFailureEvent, CaptureMismatch, CaptureMismatchCleared,
                                  LiveAsrUnavailable, TwoClockCapture>;

inline constexpr std::size_t kPipelineEventCapacity = 16;

using CaptureEventSender = core::QueueSender<CaptureEvent>;
using CaptureEventReceiver = core::QueueReceiver<CaptureEvent>;

std::string_view json_word(SourceState state);

}  // namespace quorvil::capture
