// The screenshot review options' provider and review limits.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/argument_values.h"

namespace quorvil::commands {
namespace {

using core::Json;

// A group may be 1 to 8 and concurrency 1 to 4, so 5 and 8 pass as a group size and fail as
// concurrency, while 9 and 0 fail as both.
TEST(ArgumentValuesTest, ReviewLimits) {
  struct Case {
    Json value;
    std::optional<std::uint32_t> group, concurrency;
  };
  // The number has to be a JSON integer: 4.0 is refused although it is whole, and the text "4" is
  // not converted.
  const Case cases[] = {
      {1, 1u, 1u}, {4, 4u, 4u}, {5, 5u, std::nullopt}, {8, 8u, std::nullopt}, {9, std::nullopt, std::nullopt},
      {0, std::nullopt, std::nullopt}, {-1, std::nullopt, std::nullopt}, {4.0, std::nullopt, std::nullopt},
      {"4", std::nullopt, std::nullopt}, {nullptr, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    auto group = read_review_group_size(c.value);
    auto concurrency = read_review_concurrency(c.value);
    // Turns a refusal into an empty optional, so values and refusals can share one column of the
    // table.
    EXPECT_EQ(group ? std::optional(*group) : std::nullopt, c.group);
    EXPECT_EQ(concurrency ? std::optional(*concurrency) : std::nullopt, c.concurrency);
  }
  EXPECT_EQ(read_review_group_size(9).error().message, "Review group size must be 1 to 8");
  EXPECT_EQ(read_review_group_size(0).error().message, "Review group size must be 1 to 8");
  EXPECT_EQ(read_review_concurrency(5).error().message, "Review concurrency must be 1 to 4");
  // Fractions and negatives are the JSON reader's own errors, not the range message.
  EXPECT_NE(read_review_group_size(4.0).error().message, "Review group size must be 1 to 8");
  EXPECT_NE(read_review_group_size(-3).error().message, "Review group size must be 1 to 8");
}

// A provider is written either as its bare name or as an object with that name as its single key
// and null as the value. A value other than null, two keys, no key, different capitals and a
// number are all refused.
TEST(ArgumentValuesTest, Provider) {
  EXPECT_EQ(read_decision_provider("zav"), DecisionProvider::Zav);
  EXPECT_EQ(read_decision_provider(Json{{"openai", nullptr}}), DecisionProvider::Openai);
  EXPECT_FALSE(read_decision_provider(Json{{"openai", true}}));
  EXPECT_FALSE(read_decision_provider(Json{{"openai", nullptr}, {"zav", nullptr}}));
  EXPECT_FALSE(read_decision_provider(Json::object()));
  EXPECT_FALSE(read_decision_provider("OpenAI"));
  EXPECT_FALSE(read_decision_provider(1));
  auto unknown = read_decision_provider("other");
  ASSERT_FALSE(unknown);
  // Only checks that the message for an unknown name mentions an accepted one.
  EXPECT_NE(unknown.error().message.find("zav"), std::string::npos) << unknown.error().message;
}

}  // namespace
}  // namespace quorvil::commands
