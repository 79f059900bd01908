/*
 * Converts between RFC 3339 text and an instant paired with its UTC offset. Parsing reads fixed
 * columns first, then an optional fraction, then the offset, which must end the text. Formatting
 * goes back through local time, so a parsed time is written with the offset it came with.
 */
#include "templates/report_time.h"

#include <date/date.h>
#include <fmt/format.h>

#include <cstdint>

namespace quorvil::templates {
namespace {

// The value of `count` decimal digits at `at`, or -1.
int digits(std::string_view text, std::size_t at, std::size_t count) {
  // Makes short text fail like a wrong character. Callers ask for nine digits at most, and
  // 999999999 still fits an int.
  if (at + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool is(std::string_view text, std::size_t at, char c) { return at < text.size() && text[at] == c; }

}  // namespace

std::optional<OffsetDateTime> parse_offset_date_time(std::string_view text) {
  const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
  if (!is(text, 4, '-') || !is(text, 7, '-') || !(is(text, 10, 'T') || is(text, 10, 't')) || !is(text, 13, ':') ||
      !is(text, 16, ':')) {
    return std::nullopt;
  }
  const date::year_month_day ymd{date::year(year), date::month(static_cast<unsigned>(month)),
                                 date::day(static_cast<unsigned>(day))};
  // ok() knows month lengths and leap years, so 2023-02-29 is refused; a leap second written as 60
  // is refused too.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;

  std::size_t at = 19;
  std::int64_t nanos = 0;
  if (is(text, at, '.')) {
    std::size_t count = 0;
    while (at + 1 + count < text.size() && text[at + 1 + count] >= '0' && text[at + 1 + count] <= '9') ++count;
    if (count == 0 || count > 9) return std::nullopt;
    nanos = digits(text, at + 1, count);
    // Scales the digits to nanoseconds: ".25" gives 25, and seven multiplications make 250000000.
    for (std::size_t i = count; i < 9; ++i) nanos *= 10;
    at += 1 + count;
  }

  std::chrono::minutes offset{0};
  if (at + 1 == text.size() && (text[at] == 'Z' || text[at] == 'z')) {
  } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') && is(text, at + 3, ':')) {
    const int hours = digits(text, at + 1, 2), minutes = digits(text, at + 4, 2);
    if (hours < 0 || minutes < 0 || hours > 23 || minutes > 59) return std::nullopt;
    // The sign covers hours and minutes together: "-03:30" becomes -210 minutes.
    offset = std::chrono::minutes(hours * 60 + minutes) * (text[at] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }

  const auto local = date::sys_days(ymd) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
                     std::chrono::seconds(second) + std::chrono::nanoseconds(nanos);
  // Local time is ahead of UTC by the offset, so 10:00+08:00 is stored as 02:00 UTC.
  return OffsetDateTime{std::chrono::time_point_cast<core::SystemTime::duration>(local - offset), offset};
}

std::string format_offset_date_time(const OffsetDateTime& time) {
  const auto local = std::chrono::time_point_cast<std::chrono::nanoseconds>(time.instant) + time.offset;
  // Flooring, unlike truncation, picks the right day before 1970 and keeps the time of day from
  // being negative.
  const auto day = std::chrono::floor<date::days>(local);
  const date::year_month_day ymd(day);
  const date::hh_mm_ss clock(std::chrono::floor<std::chrono::seconds>(local - day));
  const std::int64_t nanos = (local - std::chrono::floor<std::chrono::seconds>(local)).count();
  std::string fraction;
  // Uses the shortest of three, six or nine digits that loses nothing: 250000000 gives ".250",
  // 1500000 gives ".001500", and zero gives no fraction.
  if (nanos % 1'000'000 == 0 && nanos != 0) {
    fraction = fmt::format(".{:03}", nanos / 1'000'000);
  } else if (nanos % 1'000 == 0 && nanos != 0) {
    fraction = fmt::format(".{:06}", nanos / 1'000);
  } else if (nanos != 0) {
    fraction = fmt::format(".{:09}", nanos);
  }
  const auto offset = time.offset.count();
  // The sign is printed apart, so the division works on the magnitude: -210 gives 3 and 30,
  // written "-03:30". A zero offset reads "+00:00", not "Z".
  const auto magnitude = offset < 0 ? -offset : offset;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}{:02}:{:02}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count(), fraction, offset < 0 ? '-' : '+',
                     magnitude / 60, magnitude % 60);
}

}  // namespace quorvil::templates
