/*
 * Splits a time into whole seconds and a nanosecond remainder, formats each and appends the offset
 * text, which does not shift the time.
 */
#include "core/utc_stamp.h"

#include <date/date.h>
#include <fmt/format.h>

namespace quorvil::core {
namespace {

std::string format_with_offset(SystemTime time, std::string_view offset) {
  using namespace std::chrono;
  auto nanos_since_epoch = duration_cast<nanoseconds>(time.time_since_epoch());
  // Rounding down keeps the remainder non-negative before 1970 too: -0.25 s becomes second -1 plus
  // 750'000'000 ns, written ".750".
  auto whole = floor<seconds>(sys_time<nanoseconds>(nanos_since_epoch));
  auto fraction = (sys_time<nanoseconds>(nanos_since_epoch) - whole).count();  // 0..999'999'999
  std::string text = date::format("%FT%H:%M:", whole);
  auto second = duration_cast<seconds>(whole - floor<minutes>(whole)).count();
  text += fmt::format("{:02}", second);
  if (fraction != 0) {
    // Tries the coarsest unit first; 120'000'000 ns gives ".120", with its zero kept.
    if (fraction % 1'000'000 == 0) {
      text += fmt::format(".{:03}", fraction / 1'000'000);
    } else if (fraction % 1'000 == 0) {
      text += fmt::format(".{:06}", fraction / 1'000);
    } else {
      text += fmt::format(".{:09}", fraction);
    }
  }
  text += offset;
  return text;
}

}  // namespace

std::string format_utc_stamp(SystemTime time) { return format_with_offset(time, "+00:00"); }

std::string format_utc_stamp_z(SystemTime time) { return format_with_offset(time, "Z"); }

}  // namespace quorvil::core
