/*
 * Checks that parse_json_unique_keys keeps values and field order, refuses a key repeated within
 * one object by name, and fails on broken text with the message Json::parse throws. Those syntax
 * messages are taken from the library at run time, so they follow its wording. many_objects builds
 * the long text of the last test, once with a repeat in its final object and once without.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/json_strict.h"

namespace quorvil::core {
namespace {

// A transcript-sized array of objects, each with a nested object, as one text.
std::string many_objects(std::size_t count, std::string_view last_object) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) {
    text += R"({"id":"line-)" + std::to_string(i) + R"(","text":"words","speaker":{"name":"Ana","id":1}},)";
  }
  // Each generated object leaves a comma behind, so last_object must hold a value; an empty one
  // would end the array in ",]".
  text += last_object;
  text += "]";
  return text;
}

TEST(JsonUniqueKeys, KeepsValuesAndTheOrderOfFields) {
  auto value = parse_json_unique_keys(R"( {"b":1,"a":[true,null,{"z":"x","y":-2.5}],"c":{}} )");
  ASSERT_TRUE(value) << value.error().message;
  EXPECT_EQ(value->dump(), R"({"b":1,"a":[true,null,{"z":"x","y":-2.5}],"c":{}})");
}

TEST(JsonUniqueKeys, RefusesTheFirstKeyGivenTwiceInAnyObject) {
  struct Case {
    const char* text;
    const char* error;
  };
  // In the second text d repeats inside c before the outer b does, so d is the key named.
  const Case cases[] = {
      {R"({"a":1,"a":2})", R"(duplicate key "a")"},
      {R"({"a":{"b":1,"c":{"d":1,"d":2},"b":2}})", R"(duplicate key "d")"},
      {R"([{"a":1},{"b":1,"b":2,"a":3,"a":4}])", R"(duplicate key "b")"},
  };
  for (const Case& c : cases) {
    auto value = parse_json_unique_keys(c.text);
    ASSERT_FALSE(value) << c.text;
    EXPECT_EQ(value.error().message, c.error) << c.text;
  }
}

TEST(JsonUniqueKeys, SameKeyInSeparateObjectsIsAccepted) {
  auto value = parse_json_unique_keys(R"({"a":{"a":1},"b":[{"a":2},{"a":3}]})");
  ASSERT_TRUE(value) << value.error().message;
}

TEST(JsonUniqueKeys, SyntaxErrorsReadAsTheLibraryReportsThem) {
  // The third text repeats a key and then breaks off wrongly; the syntax error is the one
  // expected.
  for (std::string_view text : {"", "[1,", R"({"a":1,"a":2)", "{} x", R"({"a":tru})"}) {
    std::string expected;
    try {
      Json parsed = Json::parse(text);
      ADD_FAILURE() << "the library accepted " << text;
    } catch (const Json::exception& e) {
      expected = e.what();
    }
    auto value = parse_json_unique_keys(text);
    ASSERT_FALSE(value) << text;
    EXPECT_EQ(value.error().message, expected) << text;
  }
}

TEST(JsonUniqueKeys, LargeArrayWithADuplicateDeepInsideIsRefused) {
  auto value = parse_json_unique_keys(many_objects(20000, R"({"id":"last","speaker":{"name":"Ben","name":"Ana"}})"));
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().message, R"(duplicate key "name")");

  auto clean = parse_json_unique_keys(many_objects(20000, R"({"id":"last"})"));
  ASSERT_TRUE(clean) << clean.error().message;
  // The 20000 generated objects and the last one.
  EXPECT_EQ(clean->size(), 20001u);
}

}  // namespace
}  // namespace quorvil::core
