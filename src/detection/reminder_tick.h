// Calendar meetings under way offered for note taking: one tick of the reminder over the
// meetings in progress (offered at most once each, never beside a detected call or a
// recording, kept apart from the microphone prompt), and the taking of its suggestion.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "detection/detection_tick.h"
#include "detection/meeting_detection.h"

namespace quorvil::detection {

// A timed meeting of a connected calendar in progress now.
struct CalendarReminderCandidate {
  std::string event_id;
  // Trimmed; an empty title is none.
  std::optional<std::string> title;
  CalendarProvider provider = CalendarProvider::Google;
  core::SystemTime start;
  core::SystemTime end;
  bool operator==(const CalendarReminderCandidate&) const = default;
};

inline constexpr std::chrono::milliseconds kCalendarReminderPeriod{1000};
inline constexpr std::chrono::seconds kCalendarPromptLifetime{30};
// A meeting counts as in progress once this much of it has passed.
inline constexpr std::chrono::seconds kCalendarInProgressAfter{30};
// How long a microphone prompt keeps calendar suggestions away.
inline constexpr std::chrono::seconds kMicrophoneOfferShield{120};

struct CalendarReminderTick {
  AccountScope account_scope = 0;
  std::vector<CalendarReminderCandidate> candidates;
  // Idle when there are no candidates.
  DetectionBusy busy = DetectionBusy::Idle;
  // The read side of the recording-transition lock could be had without waiting.
  bool transition_taken = true;
  Instant now;
  core::SystemTime utc_now;
};

// The tick's work under the rules, start and calendar locks (in that order); true when the
// calendar prompt was set or cleared.
bool run_calendar_reminder_tick(MeetingDetection& detection, CalendarReminderTick tick);

// The calendar prompt `id`, taken out of `slot`, when it was offered to `scope`, has not
// expired at `now` and its meeting is still among `current` (same provider, event and start);
// otherwise none, and the slot is left as it is.
std::optional<CalendarPrompt> take_calendar_prompt(std::optional<CalendarPrompt>& slot, AccountScope scope,
                                                   const std::string& id, Instant now,
                                                   const std::vector<CalendarReminderCandidate>& current);

}  // namespace quorvil::detection
