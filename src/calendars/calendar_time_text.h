// The pieces of the providers' date and time texts: fixed-width digits, a date, a local date
// and time with an optional fraction.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/clock.h"

namespace quorvil::calendars {

// Equal when only the case of ASCII letters differs (the providers' zone names).
bool equal_ascii_ignoring_case(std::string_view a, std::string_view b);

// Only ASCII digits, at least one.
std::optional<int> read_digits(std::string_view text);
// "YYYY-MM-DD" at the start of `text` (ten bytes), a real date.
std::optional<std::chrono::year_month_day> read_date(std::string_view text);

enum class TimeSeparators {
  Rfc3339,  // "T", "t" or a blank between date and time
  OnlyT,    // "T" alone
};

struct LocalDateTimeText {
  core::SystemTime time;  // the wall time read as if it were UTC
  std::size_t length = 0;
};

// "YYYY-MM-DD" separator "HH:MM:SS" and an optional "." with one to nine digits, at the start
// of `text`. Years outside 1678 to 2261, which the clock cannot hold, give nothing.
std::optional<LocalDateTimeText> read_local_date_time(std::string_view text, TimeSeparators separators);

}  // namespace quorvil::calendars
