#include "core/clock.h"

#include <date/date.h>
#include <fmt/format.h>

#include <sstream>

namespace quorvil::core {

SystemTime now_utc() { return std::chrono::system_clock::now(); }

std::string format_rfc3339_millis(SystemTime time) {
  return date::format("%FT%TZ", std::chrono::floor<std::chrono::milliseconds>(time));
}

std::string format_rfc3339_seconds(SystemTime time) {
  return date::format("%FT%TZ", std::chrono::floor<std::chrono::seconds>(time));
}

std::string format_utc_date(SystemTime time) {
  return date::format("%F", std::chrono::floor<date::days>(time));
}

namespace {

// A stamp split at its fraction: the text without it, and the fraction in nanoseconds (digits
// past the ninth cut off).
struct SplitStamp {
  std::string whole;
  std::chrono::nanoseconds fraction{0};
};

SplitStamp split_fraction(std::string_view text) {
  SplitStamp split{std::string(text)};
  // The fraction follows the seconds straight after "THH:MM:SS"; a point anywhere else stays in
  // the text, which the reader then refuses.
  const auto point = split.whole.find('T') + 9;
  if (point >= split.whole.size() || split.whole[point] != '.') return split;
  auto end = point + 1;
  std::int64_t nanos = 0;
  for (int digits = 0; end < split.whole.size() && split.whole[end] >= '0' && split.whole[end] <= '9'; ++end, ++digits) {
    if (digits < 9) nanos = nanos * 10 + (split.whole[end] - '0');
  }
  const auto digits = static_cast<int>(end - point - 1);
  // "12:00:00." has no fraction to read: left in, the reader refuses it.
  if (digits == 0) return split;
  for (int scale = digits; scale < 9; ++scale) nanos *= 10;
  split.whole.erase(point, end - point);
  split.fraction = std::chrono::nanoseconds(nanos);
  return split;
}

}  // namespace

Result<SystemTime> parse_rfc3339(std::string_view text) {
  // Every form has the letter between the date and the time.
  if (text.find('T') != std::string_view::npos) {
    const SplitStamp stamp = split_fraction(text);
    for (const char* format : {"%FT%T%Ez", "%FT%TZ", "%FT%T%z"}) {
      std::istringstream in(stamp.whole);
      date::sys_seconds parsed;
      // The date library's seconds reader leaves its value unset when the read fails and then
      // discards it; GCC 12's optimiser cannot see the discard and warns at this call.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
      in >> date::parse(format, parsed);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
      if (in.fail() || in.peek() != std::char_traits<char>::eof()) continue;
      // Beyond the clock's range the time cannot be held.
      constexpr std::chrono::seconds kSecond{1};
      constexpr auto kFirst = std::chrono::ceil<std::chrono::seconds>(SystemTime::min().time_since_epoch()) + kSecond;
      constexpr auto kLast = std::chrono::floor<std::chrono::seconds>(SystemTime::max().time_since_epoch()) - kSecond;
      if (parsed.time_since_epoch() < kFirst || parsed.time_since_epoch() > kLast) break;
      return SystemTime(std::chrono::duration_cast<SystemTime::duration>(parsed.time_since_epoch()) +
                        std::chrono::floor<SystemTime::duration>(stamp.fraction));
    }
  }
  return fail(fmt::format("invalid time stamp: {}", text));
}

std::int64_t unix_millis(SystemTime time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

SystemTime from_unix_millis(std::int64_t millis) {
  return SystemTime(std::chrono::duration_cast<SystemTime::duration>(std::chrono::milliseconds(millis)));
}

}  // namespace quorvil::core
