// The fetch of one connected calendar's events over the provider's HTTP client: the window,
// the Google and Outlook paging (at most 5 requests of 50 events, at most 250 events), and
// the failure codes with the one classification of unsuccessful answers that the token
// requests share.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendars/calendar_event.h"
#include "calendars/calendar_provider_config.h"
#include "core/net/http_client.h"
#include "core/runtime.h"

namespace quorvil::calendars {

inline constexpr std::size_t kMaxFetchedEvents = 250;
inline constexpr int kMaxFetchRequests = 5;
inline constexpr std::uint64_t kMaxRetryAfterSeconds = 86400;

// "network", "configuration", "expired", "access_rejected", "outlook_unavailable",
// "limited", "events"; the token requests also "exchange". Only "limited" carries a delay.
struct CalendarFetchFailure {
  std::string code;
  std::uint64_t retry_after = 0;
  bool operator==(const CalendarFetchFailure&) const = default;
};

// A failure without a delay.
inline CalendarFetchFailure fetch_failure(std::string_view code) { return {std::string(code), 0}; }

template <class T>
using FetchResult = std::expected<T, CalendarFetchFailure>;

struct CalendarEventWindow {
  core::SystemTime start;
  core::SystemTime end;
};

// From a day before `now` to 30 days after it.
CalendarEventWindow default_event_window(core::SystemTime now);

// A positive whole `Retry-After` (an optional "+" and digits only, fitting 64 bits) gives
// "limited" with that delay capped at a day; else status 429 gives "limited" with none; else
// `fallback`.
CalendarFetchFailure classify_http_failure(const core::net::HttpResponse& response, std::string_view fallback);

core::Task<FetchResult<std::vector<CalendarEvent>>> fetch_calendar_events(const ConfiguredProvider& config,
                                                                          std::string access_token,
                                                                          std::optional<CalendarEventWindow> window);

}  // namespace quorvil::calendars
