// When a meeting took place, for the meeting calendar: the times of an imported meeting from
// its stored duration, and the estimate for a meeting whose recording left no end (or no
// meeting record at all) from the traces in its folder: the processing-timing journal, the
// live transcript and the audio files' headers. Every unreadable trace counts as absent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session_calendar/speech_times_reader.h"
#include "storage/session_metadata.h"

namespace quorvil::session_calendar {

struct MillisSpan {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

struct MeetingTimes {
  std::string started_at;
  std::string ended_at;
};

inline constexpr std::int64_t kSpeechFutureAllowanceMs = 86'400'000;
inline constexpr std::int64_t kAudioAfterSpeechAllowanceMs = 600'000;

// Milliseconds since the epoch as RFC 3339 in UTC ("+00:00", three fraction digits only when
// the milliseconds are not zero); none for an instant the clock cannot hold as a date.
std::optional<std::string> calendar_time_text(std::int64_t millis);
// RFC 3339 text as milliseconds since the epoch; none when it does not parse.
std::optional<std::int64_t> calendar_time_millis(std::string_view text);

// The earliest start and the latest end of the lines' speech: values of 1e12 and more are
// epoch milliseconds, of 1e9 and more epoch seconds, smaller ones milliseconds after `base`
// (ignored without one). Negative, non-finite, zero and more-than-a-day-ahead instants are
// ignored; none when no line has a valid start or none has a valid end.
std::optional<MillisSpan> speech_time_span(const std::vector<SpeechTime>& lines, std::optional<std::int64_t> base,
                                           std::int64_t now_ms);

// An imported meeting spans `durationMs` from its `recordedAt`; none without a positive
// duration, with a date that does not parse, or on overflow.
std::optional<MeetingTimes> imported_meeting_times(std::string_view recorded_at,
                                                   std::optional<std::uint64_t> duration_ms);

// The start and end reconstructed from the meeting folder's traces, start before end; none
// when the traces do not determine both, or when the meeting was last imported.
std::optional<MeetingTimes> estimate_meeting_times(const std::filesystem::path& folder,
                                                   const storage::SessionMetadata& metadata, std::int64_t now_ms);

}  // namespace quorvil::session_calendar
