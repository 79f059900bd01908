// The frame statistics read back out of an object that carries them among other members.
#include "selfcheck/whole_monitor/frame_statistics.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json_write.h"

namespace quorvil::selfcheck {
namespace {

// The statistics' own members with one more beside them that is not theirs. The values set here
// differ from what a default object holds, so reading them back shows they came from the JSON.
core::Json carried() {
  FrameStatistics stats;
  stats.dimensions_valid = true;
  stats.pixels_scanned = 921'600;
  stats.outside_max_y = 719;
  core::Json object = core::Json::object();
  object["cursorReferenceVisible"] = true;
  append_members(object, core::to_json_value(stats));
  return object;
}

TEST(FrameStatisticsTest, ReadsTheEighteenMembersAndIgnoresTheRest) {
  auto stats = read_frame_statistics(carried());
  ASSERT_TRUE(stats) << stats.error().message;
  EXPECT_TRUE(stats->dimensions_valid);
  EXPECT_EQ(stats->pixels_scanned, 921'600u);
  EXPECT_EQ(stats->outside_max_y, 719u);
  // Writing the result again gives 18 members, so the extra one was not taken in.
  EXPECT_EQ(core::to_json_value(*stats).size(), 18u);
}

TEST(FrameStatisticsTest, RefusesAMissingOrMistypedMember) {
  struct Case {
    const char* name;
    const char* key;
    core::Json value;
  };
  // 18446744073709551616 is 2 to the 64th, one more than an unsigned 64-bit number can hold; the
  // parser keeps it as a floating-point number, which is not a count.
  const Case cases[] = {
      {"negative count", "pixelsScanned", -1},
      {"fraction", "pixelsScanned", 2.5},
      {"count beyond 64 bits", "insidePixels", core::Json::parse("18446744073709551616")},
      {"flag as a number", "boundsValid", 1},
  };
  for (const auto& c : cases) {
    // A new object for each row, so only the named member is wrong.
    auto object = carried();
    object[c.key] = c.value;
    EXPECT_FALSE(read_frame_statistics(object)) << c.name;
  }
  auto missing = carried();
  missing.erase("outsideMaxY");
  EXPECT_FALSE(read_frame_statistics(missing));
  auto largest = carried();
  // The largest value that still fits, one below the refused number above, so the upper bound is
  // exact.
  largest["insidePixels"] = std::uint64_t{18'446'744'073'709'551'615u};
  EXPECT_TRUE(read_frame_statistics(largest));
}

}  // namespace
}  // namespace quorvil::selfcheck
