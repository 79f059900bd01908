// Wall-clock time in UTC and its text forms.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvil::core {

using SystemTime = std::chrono::system_clock::time_point;

SystemTime now_utc();
// "2026-12-14T09:30:00.123Z" (milliseconds, always UTC).
std::string format_rfc3339_millis(SystemTime time);
// "2026-12-14T09:30:00Z".
std::string format_rfc3339_seconds(SystemTime time);
// "2026-12-14".
std::string format_utc_date(SystemTime time);
// Accepts RFC 3339 with any fraction and "Z" or a numeric offset.
Result<SystemTime> parse_rfc3339(std::string_view text);
std::int64_t unix_millis(SystemTime time);
SystemTime from_unix_millis(std::int64_t millis);

}  // namespace quorvil::core
