/*
 * Shows that QV_TRY hands a failed Result's message and code to the caller unchanged, and
 * otherwise yields the value: 4 becomes 8, while -1 returns early.
 */
#include "core/error.h"

#include <gtest/gtest.h>

namespace quorvil::core {
namespace {

Result<int> parse_positive(int value) {
  if (value <= 0) return fail("not positive", "range");
  return value;
}

Result<int> doubled(int value) {
  int v = QV_TRY(parse_positive(value));
  return v * 2;
}

Status checked(int value) {
  // Here the value is dropped and only the early return matters.
  QV_TRY(parse_positive(value));
  return ok();
}

TEST(ErrorTest, TryPropagatesErrorsAndYieldsValues) {
  EXPECT_EQ(doubled(4).value(), 8);
  auto failed = doubled(-1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "not positive");
  EXPECT_EQ(failed.error().code, "range");
  EXPECT_TRUE(checked(1));
  EXPECT_FALSE(checked(0));
}

}  // namespace
}  // namespace quorvil::core
