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

Result<SystemTime> parse_rfc3339(std::string_view text) {
  // Every form has the letter between the date and the time.
  if (text.find('T') != std::string_view::npos) {
    std::string input(text);
    for (const char* format : {"%FT%T%Ez", "%FT%TZ", "%FT%T%z"}) {
      std::istringstream in(input);
      date::sys_time<std::chrono::microseconds> parsed;
      // The date library's seconds reader leaves its value unset when the read fails and then
      // discards it; GCC 12's optimiser cannot see the discard and warns at this call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
      in >> date::parse(format, parsed);
#pragma GCC diagnostic pop
      if (!in.fail() && in.peek() == std::char_traits<char>::eof()) {
        return std::chrono::time_point_cast<SystemTime::duration>(parsed);
      }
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
