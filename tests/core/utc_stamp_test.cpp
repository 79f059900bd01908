/*
 * Checks that format_utc_stamp writes a time with a +00:00 offset and the shortest group of three,
 * six or nine fraction digits that loses nothing, or no fraction at all.
 */
#include "core/utc_stamp.h"

#include <gtest/gtest.h>

#include <date/date.h>

namespace quorvil::core {
namespace {

TEST(UtcStampTest, ShortestExactFraction) {
  using namespace std::chrono;
  const SystemTime base = date::sys_days(date::year(2025) / 3 / 4) + hours(9) + minutes(15) + seconds(2);
  struct Case {
    nanoseconds fraction;
    const char* text;
  };
  // Zeros are kept to fill a group of three: 100ms gives .100, and 5us needs six digits, .000005.
  for (const auto& c : std::vector<Case>{{0ns, "2025-03-04T09:15:02+00:00"},
                                         {123ms, "2025-03-04T09:15:02.123+00:00"},
                                         {100ms, "2025-03-04T09:15:02.100+00:00"},
                                         {123456us, "2025-03-04T09:15:02.123456+00:00"},
                                         {5us, "2025-03-04T09:15:02.000005+00:00"},
                                         {123456789ns, "2025-03-04T09:15:02.123456789+00:00"},
                                         {1ns, "2025-03-04T09:15:02.000000001+00:00"}}) {
    // The cast is needed where the clock ticks more coarsely than a nanosecond, as that conversion
    // is not implicit.
    EXPECT_EQ(format_utc_stamp(base + duration_cast<SystemTime::duration>(c.fraction)), c.text);
  }
  EXPECT_EQ(format_utc_stamp(SystemTime{}), "1970-01-01T00:00:00+00:00");
}

}  // namespace
}  // namespace quorvil::core
