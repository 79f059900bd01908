// Naming image bytes by their signature, and the realtime model name.
#include <gtest/gtest.h>

#include "core/image_type.h"

namespace quorvil::core {
namespace {

// The iterator pair copies each char to a byte, so '\x89' becomes 0x89 even where char is signed,
// and an empty view gives an empty vector.
std::vector<std::uint8_t> header_bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(ImageTypeTest, MagicBytes) {
  struct Case {
    std::string_view data;
    std::optional<std::string> expected;
  };
  using namespace std::string_view_literals;
  // The sv suffix takes the length from the literal and so keeps what follows a \x00: read as a C
  // string, the RIFF cases would end after five bytes, before WEBP or WAVE is reached.
  const Case cases[] = {
      {"\x89PNG\r\n\x1a\n"sv, "png"},
      {"\x89PNG\r\n\x1a\nrest"sv, "png"},
      {"\x89PNG\r\n\x1a"sv, std::nullopt},  // truncated signature
      {"\xFF\xD8\xFF"sv, "jpg"},
      {"\xFF\xD8\xFF\xE0"sv, "jpg"},
      {"\xFF\xD8\xFF\xE0\x00\x10JF"sv, "jpg"},  // eight bytes, not a PNG
      {"\xFF\xD8"sv, std::nullopt},
      {"GIF87a"sv, "gif"},
      {"GIF89a...."sv, "gif"},
      {"GIF88a"sv, std::nullopt},
      {"GIF8"sv, std::nullopt},
      {"RIFF\x10\x00\x00\x00WEBPVP8 "sv, "webp"},
      {"RIFF\x10\x00\x00\x00WEBP"sv, "webp"},
      {"RIFF\x10\x00\x00\x00WEB"sv, std::nullopt},
      {"RIFF\x10\x00\x00\x00WAVEfmt "sv, std::nullopt},
      {""sv, std::nullopt},
      {"\x89P"sv, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto data = header_bytes(c.data);
    EXPECT_EQ(detect_image_extension(data), c.expected) << ::testing::PrintToString(std::string(c.data));
  }
}

TEST(ImageTypeTest, RealtimeModelName) {
  EXPECT_EQ(normalize_realtime_model_id(std::nullopt), "scribe_v2_realtime");
  EXPECT_EQ(normalize_realtime_model_id("scribe_v2"), "scribe_v2_realtime");
  EXPECT_EQ(normalize_realtime_model_id("scribe_v2_realtime"), "scribe_v2_realtime");
  // The match is case-sensitive, so another spelling passes through unchanged.
  EXPECT_EQ(normalize_realtime_model_id("Scribe_V2"), "Scribe_V2");
  // An empty name counts as given, unlike nullopt, and comes back empty.
  EXPECT_EQ(normalize_realtime_model_id(""), "");
}

}  // namespace
}  // namespace quorvil::core
