// The screen-context options as a command argument: defaults, ranges, the order in which
// members are checked, and the array form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "commands/decision_options.h"

namespace quorvil::commands {
namespace {

using core::Json;

// Feeds JSON values and stored text to the options parsers and checks the resulting record or the
// exact refusal. The helper here reduces a parse to one string, "accepted" or the error message,
// so a table can hold both outcomes in one column. Objects are read member by member in the order
// given, arrays by position, and both forms fill what is left out with defaults. The last test
// covers decision_options_from_json, which gives no record where the argument parser would give a
// message.
std::string refusal(const Json& value) {
  auto read = parse_decision_options_arg(value);
  return read ? std::string("accepted") : read.error().message;
}

TEST(DecisionOptionsTest, AnEmptyObjectOrArrayGivesTheDefaults) {
  // The values are positional, in the same order that the array form uses. A field added to the
  // record in the middle would shift those after it, here and in the array test.
  const DecisionOptions defaults{4.0, 76, 80, 0.5, 15, DecisionProvider::Zav, 0, false, false, 5, 2, 4.0, 800, 45};
  EXPECT_EQ(parse_decision_options_arg(Json::object()), defaults);
  EXPECT_EQ(parse_decision_options_arg(Json::array()), defaults);
}

TEST(DecisionOptionsTest, EachFieldKeepsToItsRange) {
  struct Case {
    Json options;
    std::string expected;  // "accepted" or the refusal
  };
  // Each range is tried at or just past its limits: 0.25 and 4 MiB pass, 0.24 and 4.01 do not.
  // Negative zero passes the lookback check because it compares equal to zero, while infinity is
  // refused although that range has no upper limit. The last case shows that an unknown member is
  // ignored.
  const Case cases[] = {
      {{{"maxScreenshotMiB", 0.25}}, "accepted"},
      {{{"maxScreenshotMiB", 4}}, "accepted"},
      {{{"maxScreenshotMiB", 0.24}}, "Screenshot size must be 0.25 to 4 MiB"},
      {{{"maxScreenshotMiB", 4.01}}, "Screenshot size must be 0.25 to 4 MiB"},
      {{{"dedupCenterWidthPercent", 0}}, "Center dimensions must be 1 to 100 percent"},
      {{{"dedupCenterHeightPercent", 100.5}}, "Center dimensions must be 1 to 100 percent"},
      {{{"dedupCenterTolerancePercent", 0}}, "accepted"},
      {{{"dedupMarginTolerancePercent", 101}}, "Tolerance must be 0 to 100 percent"},
      {{{"lookbackSeconds", 100000}}, "accepted"},
      {{{"lookbackSeconds", -0.0}}, "accepted"},
      {{{"lookbackSeconds", -1}}, "Screenshot lookback must be a finite, nonnegative number"},
      {{{"lookbackSeconds", std::numeric_limits<double>::infinity()}},
       "Screenshot lookback must be a finite, nonnegative number"},
      {{{"reviewGroupSize", 8}}, "accepted"},
      {{{"reviewGroupSize", 0}}, "Review group size must be 1 to 8"},
      {{{"reviewConcurrency", 5}}, "Review concurrency must be 1 to 4"},
      {{{"visualIntervalSeconds", 1.5}}, "Visual interval must be 2 to 60 seconds"},
      {{{"visualIntervalSeconds", 60}}, "accepted"},
      {{{"previewLongEdge", 1600}}, "accepted"},
      {{{"previewLongEdge", 255}}, "Preview size must be 256 to 1600 pixels"},
      {{{"previewLongEdge", 1601}}, "Preview size must be 256 to 1600 pixels"},
      {{{"captureContextSeconds", 300}}, "accepted"},
      {{{"captureContextSeconds", 301}}, "Capture context must be 0 to 300 seconds"},
      {{{"provider", "openai"}, {"extra", {1, 2}}}, "accepted"},
  };
  // A failure on the infinity case prints null for the value, since JSON text cannot express
  // infinity.
  for (const auto& c : cases) EXPECT_EQ(refusal(c.options), c.expected) << c.options.dump();
}

TEST(DecisionOptionsTest, TypeErrorsAreTheReadersOwn) {
  // Whole-number fields refuse 4.0 as well as 800.5, because the JSON type counts and not just the
  // value. Provider names are case-sensitive, and null does not stand for the default.
  for (const Json& options : {Json{{"previewLongEdge", 800.5}}, Json{{"reviewGroupSize", 4.0}},
                              Json{{"reviewConcurrency", -1}}, Json{{"provider", "OpenAI"}},
                              Json{{"visualDetectionEnabled", 1}}, Json{{"maxScreenshotMiB", nullptr}}, Json(3),
                              Json("zav")}) {
    const std::string text = refusal(options);
    EXPECT_NE(text, "accepted") << options.dump();
    // The range messages all contain " must be ", so its absence shows that the type was refused
    // before any range was looked at. A concurrency of -1 is the telling case, as it is also
    // outside 1 to 4.
    EXPECT_EQ(text.find(" must be "), std::string::npos) << options.dump() << ": " << text;
  }
}

TEST(DecisionOptionsTest, MembersAreCheckedInTheOrderTheyAreGiven) {
  // Both members are out of range, so the message tells which was checked first. Swapping them
  // swaps the message.
  EXPECT_EQ(refusal({{"visualIntervalSeconds", 1}, {"reviewGroupSize", 9}}), "Visual interval must be 2 to 60 seconds");
  EXPECT_EQ(refusal({{"reviewGroupSize", 9}, {"visualIntervalSeconds", 1}}), "Review group size must be 1 to 8");

  Json twice = {{"reviewConcurrency", 2}};
  // Appending to the underlying container puts in a second member with the same key; assigning by
  // key would replace the first. Both 2 and 3 are within range, so only the repetition can be
  // refused.
  twice.get_ref<Json::object_t&>().push_back({"reviewConcurrency", 3});
  EXPECT_EQ(refusal(twice), "duplicate field `reviewConcurrency`");
}

TEST(DecisionOptionsTest, TheArrayFormFollowsTheFieldOrder) {
  // Three elements fill the first three fields. The fourth field and the last one are then read to
  // show that the rest keep their defaults, 0.5 and 45.
  auto read = parse_decision_options_arg(Json::array({2, 50, 50}));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->max_screenshot_mib, 2);
  EXPECT_EQ(read->dedup_center_width_percent, 50);
  EXPECT_EQ(read->dedup_center_height_percent, 50);
  EXPECT_EQ(read->dedup_center_tolerance_percent, 0.5);
  EXPECT_EQ(read->capture_context_seconds, 45);

  auto whole = parse_decision_options_arg(
      Json::array({1, 2, 3, 4, 5, "openai", 7, true, true, 8, 4, 10, 1024, 12}));
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(*whole, (DecisionOptions{1, 2, 3, 4, 5, DecisionProvider::Openai, 7, true, true, 8, 4, 10, 1024, 12}));

  // The record has fourteen fields, so one extra element is an error and is not dropped, even
  // though the first fourteen are valid.
  Json fifteen = Json::array({1, 2, 3, 4, 5, "openai", 7, true, true, 8, 4, 10, 1024, 12, 0});
  EXPECT_NE(refusal(fifteen).find("invalid length 15"), std::string::npos) << refusal(fifteen);
  // 3.5 passes as the screenshot size, then 0 fails as the center width: ranges hold for the array
  // form too.
  EXPECT_EQ(refusal(Json::array({3.5, 0})), "Center dimensions must be 1 to 100 percent");
}

TEST(DecisionOptionsTest, StoredTextIsTheRecordOrNothing) {
  struct Case {
    std::optional<std::string_view> text;
    std::optional<double> max_screenshot_mib;  // none: no record
  };
  // Blanks around the JSON are accepted but text after it is not. The provider may also be an
  // object with one null member; with two members the choice is ambiguous and there is no record.
  // A duplicate or out-of-range member likewise discards the whole record, not just that field.
  const Case cases[] = {
      {" \t\r\n{}\n", 4.0},
      {"[3.5]", 3.5},
      {R"({"provider": {"openai": null}, "maxScreenshotMiB": 1})", 1.0},
      {R"({"provider": {"openai": null, "zav": null}})", std::nullopt},
      {R"({"reviewConcurrency": 2, "reviewConcurrency": 3})", std::nullopt},
      {R"({"maxScreenshotMiB": 4.01})", std::nullopt},
      {"{} x", std::nullopt},
      {"3", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto options = decision_options_from_json(c.text);
    ASSERT_EQ(options.has_value(), c.max_screenshot_mib.has_value()) << c.text.value_or("(absent)");
    if (options) {
      EXPECT_EQ(options->max_screenshot_mib, *c.max_screenshot_mib) << *c.text;
    }
  }
  // The table compares only the screenshot size, so this checks that the object spelling really
  // selects the provider.
  EXPECT_EQ(decision_options_from_json(R"({"provider": {"openai": null}})")->provider, DecisionProvider::Openai);
}

}  // namespace
}  // namespace quorvil::commands
