// The written text of a document is the library's own, byte for byte, indented and compact,
// and a string that is not UTF-8 fails as the library fails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "core/json.h"

namespace quorvil::core {
namespace {

TEST(JsonTextWriting, EqualsTheLibrarysText) {
  std::string controls;
  for (int byte = 0; byte < 0x20; ++byte) controls.push_back(static_cast<char>(byte));
  controls += "\x7f \"quoted\" back\\slash /";
  const std::vector<Json> values = {
      Json(nullptr), Json(true), Json(-5), Json(18446744073709551615ULL), Json(0.1), Json(1e300), Json(-0.0),
      Json(INT64_MIN), Json(0), Json(1.0), Json(-2.5), Json(1e-5), Json(0.0001), Json(1e15), Json(1e16), Json(123456.789),
      Json(5e-324), Json(1.7976931348623157e308), Json(std::nan("")), Json(-INFINITY),
      Json(""), Json(controls), Json("Grüße, 日本語, 😀"), Json::object(), Json::array(),
      Json::parse(R"({"b":{"x":[],"y":{}},"a":[1,[2,[3]],{"k":"v"}],"c\n":null,"":"e"})"),
      Json::parse(R"([[],[{}],[[1.5,"t"]]])"),
  };
  for (const auto& value : values) {
    EXPECT_EQ(to_pretty_json(value), value.dump(2)) << value.dump();
    EXPECT_EQ(to_compact_json(value), value.dump()) << value.dump();
  }
  // Plain runs are passed many bytes at a time: a byte to escape at every place in and around one.
  for (const std::string_view mark : {"\"", "\\", "\n", "\x01", "\x1f", " ", "\x7f", "\xC3\xA9"}) {
    for (std::size_t at = 0; at <= 20; ++at) {
      std::string text(20, 'a');
      text.insert(at, mark);
      EXPECT_EQ(to_compact_json(Json(text)), Json(text).dump()) << Json(text).dump();
    }
  }
}

TEST(JsonTextWriting, TextThatIsNotUtf8FailsAsTheLibraryDoes) {
  for (std::string bad : {"ok \xff", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "cut \xe2\x82"}) {
    Json value = Json::object({{"k", Json::array({"fine", bad})}});
    std::string expected;
    try {
      (void)value.dump(2);
    } catch (const Json::exception& e) {
      expected = e.what();
    }
    ASSERT_FALSE(expected.empty());
    try {
      (void)to_pretty_json(value);
      ADD_FAILURE() << "written: " << expected;
    } catch (const Json::exception& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
}

}  // namespace
}  // namespace quorvil::core
