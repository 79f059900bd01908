// One tick of the detection poll: the latest audio sample and whether the person is busy go
// through the reminder rules; a new microphone prompt that comes within 30 s of a calendar
// reminder is withdrawn at once. Each tick answers whether the status changed, so that an
// unchanged tick sends nothing.
#pragma once

#include <cstdint>
#include <optional>

#include "detection/audio_session_observer.h"
#include "detection/meeting_detection.h"
#include "storage/session_metadata.h"

namespace quorvil::detection {

enum class DetectionBusy : std::uint8_t { Idle = 0, Busy = 1, Recording = 2 };

// Recording or paused: recording; processing, executing or a transcription retry: busy;
// else busy while a chat turn runs.
DetectionBusy detection_busy_from(storage::SessionState state, bool batch_retry_running, bool chat_running);

// A sample this old or older is no observation.
inline constexpr std::chrono::seconds kSampleLifetime{2};
// A microphone prompt within this of a calendar reminder's offer is withdrawn.
inline constexpr std::chrono::seconds kCalendarOfferShield{30};

struct UsableTick {
  Instant now;
  std::optional<AudioSessionSnapshot> snapshot;
  DetectionBusy busy = DetectionBusy::Idle;
  // A recording start, resume or finish holds the transition lock.
  bool transition_held = false;
  MeetingDetectionPreferences preferences;
  // None while nobody is signed in.
  std::optional<AccountScope> account_scope;
};

// A tick while detection is on and the sound server tells which process uses which stream;
// nothing is offered while the person is busy, signed out or a transition runs. True when
// the prompt or the availability changed.
bool run_usable_tick(MeetingDetection& detection, const UsableTick& tick);

// A tick that sees what the last usable tick saw, for the same account: when the rules
// settled then, only the moments seen move to `now` (nothing to send) and it answers true;
// false when the sample has to go through the rules.
bool repeat_usable_tick(MeetingDetection& detection, Instant now, std::optional<AccountScope> account_scope);

// A tick while detection is off or cannot see streams: nothing is available and the rules
// see no sample. True when a prompt was shown or the availability was set.
bool run_unusable_tick(MeetingDetection& detection, Instant now, const MeetingDetectionPreferences& preferences);

}  // namespace quorvil::detection
