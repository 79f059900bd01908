// Every reader of JSON text takes documents nested up to the bound as the library reads them
// and refuses deeper ones, however deep, before the program's recursive copies and writers
// would run out of stack on them.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "core/json.h"
#include "core/json_depth.h"
#include "core/json_strict.h"
#include "core/json_tree.h"
#include "support/deep_json.h"
#include "support/temp_dir.h"

namespace quorvil::core {
namespace {

using testing::nested_arrays;
using testing::nested_objects;

// A reader's answer: the document, or the message it failed with ("discarded" for the readers
// that answer a discarded value).
using Reader = std::function<Result<Json>(const std::string&)>;

Result<Json> or_discarded(Json value) {
  if (value.is_discarded()) return fail("discarded");
  return value;
}

TEST(JsonDepth, EveryReaderTakesTheBoundAndRefusesDeeper) {
  testing::TempDir dir;
  const std::string too_deep = json_too_deep_message();
  struct Named {
    std::string name;
    Reader read;
    std::string refusal;  // how a text past the bound is refused
  };
  const std::vector<Named> readers = {
      {"parse_json", [](const std::string& text) { return parse_json(text); }, too_deep},
      {"read_json_file",
       [&](const std::string& text) {
         testing::write_file(dir / "deep.json", text);
         return read_json_file(dir / "deep.json");
       },
       "invalid JSON in " + (dir / "deep.json").string() + ": " + too_deep},
      {"parse_json_or_discarded", [](const std::string& text) { return or_discarded(parse_json_or_discarded(text)); },
       "discarded"},
      {"skim_json_or_discarded",
       [](const std::string& text) { return or_discarded(skim_json_or_discarded(text, 8)); }, "discarded"},
      {"parse_json_unique_keys", [](const std::string& text) { return parse_json_unique_keys(text); }, too_deep},
      {"plain parse_json_bounded",
       [](const std::string& text) -> Result<Json> {
         auto plain = QV_TRY(parse_json_bounded<nlohmann::json>(text));
         return Json::parse(plain.dump());
       },
       too_deep},
      {"plain parse_json_bounded_or_discarded",
       [](const std::string& text) {
         auto plain = parse_json_bounded_or_discarded<nlohmann::json>(text);
         return or_discarded(plain.is_discarded() ? Json(Json::value_t::discarded) : Json::parse(plain.dump()));
       },
       "discarded"},
  };
  struct Text {
    std::string text;
    bool taken;
  };
  std::vector<Text> texts;
  for (std::size_t depth : {kJsonMaxDepth, kJsonMaxDepth + 1, std::size_t{100'000}, std::size_t{1'000'000}}) {
    texts.push_back({nested_arrays(depth), depth <= kJsonMaxDepth});
    texts.push_back({nested_objects(depth), depth <= kJsonMaxDepth});
  }
  for (const auto& reader : readers) {
    for (const auto& [text, taken] : texts) {
      SCOPED_TRACE(reader.name + " " + text.substr(0, 6) + " of " + std::to_string(text.size()) + " bytes");
      auto read = reader.read(text);
      if (taken) {
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(*read, Json::parse(text));
      } else {
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message, reader.refusal);
      }
    }
  }
}

TEST(JsonDepth, OnlyBracketsOutsideStringsCountAndFaultsKeepTheLibrarysMessage) {
  const std::string in_strings = "[\"" + std::string(1000, '[') + "\",{\"" + std::string(1000, '{') + "\":1}]";
  auto read = parse_json(in_strings);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, Json::parse(in_strings));
  // A fault before the bound is the library's to name, as it named it before.
  for (const std::string text : {"[[1,]]", "{\"a\" 1}", "[1] x", "", "[\"\xff\"]"}) {
    std::string expected;
    try {
      (void)Json::parse(text);
    } catch (const Json::exception& e) {
      expected = e.what();
    }
    auto parsed = parse_json(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message, expected);
    EXPECT_TRUE(parse_json_bounded_or_discarded<nlohmann::json>(text).is_discarded()) << text;
  }
  // Comments are a fault unless the reader skips them.
  const std::string commented = "/* a */ [1, // b\n 2]";
  EXPECT_FALSE(parse_json_bounded<nlohmann::json>(commented));
  EXPECT_EQ(parse_json_bounded_or_discarded<nlohmann::json>(commented, JsonComments::Skipped), nlohmann::json({1, 2}));
}

}  // namespace
}  // namespace quorvil::core
