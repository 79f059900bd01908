#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/json_outside_strings.h"

namespace quorvil::core {
namespace {

TEST(JsonOutsideStrings, AStringEndsAtItsFirstUnescapedQuote) {
  struct Case {
    std::string text;
    std::size_t quote;
    std::optional<std::size_t> end;
  };
  const std::string long_run(40, 'x');  // past the sixteen bytes looked at in one step
  const Case cases[] = {
      {R"("abc")", 0, 5},
      {R"(x: "abc" y)", 3, 8},
      {R"("a\"b")", 0, 6},
      {R"("a\\"b")", 0, 5},
      {R"("a\\\"b")", 0, 8},
      {"\"a\nb\"", 0, 5},  // a control character is the parser's fault to find, not the walk's
      {"\"" + long_run + "\\\"" + long_run + "\"", 0, 84},
      {R"("abc)", 0, std::nullopt},
      {R"("ab\")", 0, std::nullopt},
      {R"("ab\)", 0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(json_string_end(c.text, c.quote), c.end) << c.text;
}

TEST(JsonOutsideStrings, BracketsInsideStringsAreNotCounted) {
  struct Case {
    std::string text;
    std::optional<std::size_t> end;  // of the container opened at 0
  };
  const Case cases[] = {
      {R"({"a":"}"} x)", 9},
      {R"([{"a":[1,"]"]},2]x)", 17},
      {R"({"a\"}":"\\"})", 13},
      {R"({"a":[})", std::nullopt},
      {R"({"a":"})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(json_container_end(c.text, 0), c.end) << c.text;

  struct Depth {
    std::string text;
    bool deeper_than_three;
  };
  const Depth depths[] = {
      {"[{[1]}]", false},
      {"[{[{}]}]", true},
      {R"([["[[[["]])", false},
      {"]]][[[", false},  // closing brackets before any opening one do not lower the count
      {R"([[[["open)", true},
      {R"([[["open [)", false},
  };
  for (const auto& d : depths) EXPECT_EQ(json_nesting_deeper_than(d.text, 3), d.deeper_than_three) << d.text;
}

}  // namespace
}  // namespace quorvil::core
