// The text of a JSON file: the indented text when every text is UTF-8, else an error naming
// the first text that is not by its JSON pointer.
#include "core/json_file_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quorvil::core {
namespace {

TEST(JsonFileText, IsTheIndentedTextOrNamesTheFirstTextThatIsNotUtf8) {
  const Json good = Json::parse(R"({"a":[1,"Grüße"],"b":{"c":null}})");
  EXPECT_EQ(to_json_file_text(good), to_pretty_json(good));

  Json in_array = good;
  in_array["a"].push_back("d\xE9" "ck");
  in_array["b"]["c"] = "\xFF";
  Json odd_names = Json::object();
  odd_names["x/y~z"] = Json::array({"ok", Json::object({{"n\xFF", 1}})});

  const struct {
    const char* name;
    Json value;
    std::string error;
  } cases[] = {
      {"the first in written order", in_array, "the text at /a/2 is not valid UTF-8"},
      {"a name, with ~ and / escaped", odd_names, "the text at /x~1y~0z/1/n\uFFFD is not valid UTF-8"},
      {"the whole value", Json("\xC3"), "the text is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = to_json_file_text(c.value);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message, c.error);
  }
}

}  // namespace
}  // namespace quorvil::core
