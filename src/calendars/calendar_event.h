// The normalised calendar event that a connection carries to the front end, its times, and
// the JSON form in which it is sent.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/clock.h"
#include "core/json.h"

namespace quorvil::calendars {

// An instant with the UTC offset the provider wrote it with.
struct OffsetDateTime {
  core::SystemTime instant;
  std::chrono::minutes offset{0};
  bool operator==(const OffsetDateTime&) const = default;
};

struct TimedSpan {
  OffsetDateTime start;
  OffsetDateTime end;
  bool operator==(const TimedSpan&) const = default;
};

// The end is the day after the event's last day.
struct AllDaySpan {
  std::chrono::year_month_day start;
  std::chrono::year_month_day end;
  bool operator==(const AllDaySpan&) const = default;
};

using CalendarEventTiming = std::variant<TimedSpan, AllDaySpan>;

struct CalendarEvent {
  std::string id;
  std::optional<std::string> title;
  CalendarEventTiming timing;
  std::vector<std::string> participant_names;
  std::optional<std::string> outlook_web_url;
  bool operator==(const CalendarEvent&) const = default;
};

// RFC 3339 with "T", "t" or a blank between date and time, an optional fraction of up to nine
// digits and "Z", "z" or a signed hours:minutes offset; the whole text must match.
std::optional<OffsetDateTime> parse_offset_date_time(std::string_view text);
// "%Y-%m-%d" exactly (four-digit year, two-digit month and day), a real date.
std::optional<std::chrono::year_month_day> parse_calendar_date(std::string_view text);

// "2025-03-04T09:00:00+01:00"; the fraction only when not zero (3, 6 or 9 digits); "Z" for
// offset zero.
std::string write_offset_date_time(const OffsetDateTime& time);
std::string write_calendar_date(std::chrono::year_month_day date);

// The array of {"id","title","timing","participantNames","outlookWebUrl"} objects; the link
// key is left out when there is none.
core::Json write_calendar_events(const std::vector<CalendarEvent>& events);

}  // namespace quorvil::calendars
