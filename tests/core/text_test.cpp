#include "core/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/code_points.h"
#include "core/ids.h"
#include "core/z85.h"

namespace quorvil::core {
namespace {

using namespace std::string_view_literals;

TEST(TextTest, Utf16OffsetsCountSurrogatePairs) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a é 😀 z
  EXPECT_EQ(utf16_length(text), 5u);
  struct Case {
    std::size_t units;
    std::optional<std::size_t> byte;
  };
  for (auto [units, byte] : {Case{0, 0}, Case{1, 1}, Case{2, 3}, Case{3, std::nullopt}, Case{4, 7}, Case{5, 8},
                             Case{6, std::nullopt}}) {
    EXPECT_EQ(utf16_offset_to_byte(text, units), byte) << units;
  }
  EXPECT_EQ(byte_offset_to_utf16(text, 7), 4u);
  EXPECT_EQ(byte_offset_to_utf16(text, 2), std::nullopt);  // inside é
  EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(text)), text);
}

TEST(TextTest, InvalidUtf8IsReplaced) {
  for (std::string bad : {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xE2\x82"}) {
    EXPECT_FALSE(is_valid_utf8(bad));
    EXPECT_TRUE(is_valid_utf8(sanitize_utf8(bad)));
  }
  EXPECT_EQ(sanitize_utf8("ok\xFFok"), "ok\xEF\xBF\xBDok");
  EXPECT_EQ(utf16_to_utf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

// Code points are read in one pass over valid and invalid text alike: each byte that starts
// no well-formed sequence is one U+FFFD, and the bytes after it are read afresh.
TEST(TextTest, CodePointsReplaceEachByteThatStartsNoSequence) {
  struct Case {
    std::string_view text;
    std::u32string_view points;
  };
  for (auto [text, points] : {
           Case{"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"sv, U"a\u00E9\u20AC\U0001F600"sv},
           Case{"\xFF"sv, U"\uFFFD"sv},
           Case{"\x80\xBF"sv, U"\uFFFD\uFFFD"sv},                          // continuation bytes alone
           Case{"\xC0\xAF"sv, U"\uFFFD\uFFFD"sv},                          // overlong
           Case{"\xED\xA0\x80"sv, U"\uFFFD\uFFFD\uFFFD"sv},                // a surrogate
           Case{"\xF4\x90\x80\x80"sv, U"\uFFFD\uFFFD\uFFFD\uFFFD"sv},      // past U+10FFFF
           Case{"\xF8\x88\x80\x80\x80"sv, U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"sv},  // five bytes
           Case{"b\xE2\x82"sv, U"b\uFFFD\uFFFD"sv},                         // cut short at the end
           Case{"\xE2\x82" "c"sv, U"\uFFFD\uFFFDc"sv},                         // cut short by ASCII
           Case{"\xF0\x9F\x98\xC3\xA9"sv, U"\uFFFD\uFFFD\uFFFD\u00E9"sv},  // cut short by a sequence
       }) {
    EXPECT_EQ(utf8_to_code_points(text), points) << sanitize_utf8(text);
    EXPECT_EQ(utf8_to_code_points(sanitize_utf8(text)), points) << sanitize_utf8(text);
  }
}

// ASCII is checked several bytes at a time: a bad or multi-byte sequence at any offset of a long
// ASCII run is still judged byte by byte.
TEST(TextTest, Utf8IsJudgedAtEveryOffsetOfAnAsciiRun) {
  for (std::string_view sequence : {"\xFF"sv, "\xC3"sv, "\xED\xA0\x80"sv, "\xC3\xA9"sv, "\xF0\x9F\x98\x80"sv}) {
    const bool valid = is_valid_utf8(sequence);
    for (std::size_t at = 0; at <= 40; ++at) {
      std::string text(40, 'a');
      text.insert(at, sequence);
      EXPECT_EQ(is_valid_utf8(text), valid) << at;
      EXPECT_EQ(is_valid_utf8(text.substr(0, at + sequence.size())), valid) << at;
    }
  }
}

TEST(ClockTest, FormatsAndParsesUtc) {
  auto parsed = parse_rfc3339("2026-12-14T23:59:59.5+01:00");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(format_rfc3339_millis(*parsed), "2026-12-14T22:59:59.500Z");
  EXPECT_EQ(format_utc_date(*parsed), "2026-12-14");
  EXPECT_EQ(format_rfc3339_seconds(from_unix_millis(0)), "1970-01-01T00:00:00Z");
  EXPECT_FALSE(parse_rfc3339("2026-12-14 10:00"));
}

// Any number of fraction digits: the clock keeps nanoseconds and cuts a finer fraction to them.
TEST(ClockTest, ReadsEveryFractionToTheNanosecondAndRefusesWhatTheClockCannotHold) {
  using std::chrono::nanoseconds;
  const auto at = [](std::string_view text) -> std::optional<std::int64_t> {
    auto parsed = parse_rfc3339(text);
    if (!parsed) return std::nullopt;
    return std::chrono::duration_cast<nanoseconds>(parsed->time_since_epoch()).count();
  };
  constexpr std::int64_t kNoon = 1'781'438'400'000'000'000;  // 2026-06-14T12:00:00Z
  const std::vector<std::pair<std::string_view, std::optional<std::int64_t>>> cases = {
      {"2026-06-14T12:00:00Z", kNoon},
      {"2026-06-14T12:00:00.1Z", kNoon + 100'000'000},
      {"2026-06-14T12:00:00.123456+00:00", kNoon + 123'456'000},
      {"2026-06-14T12:00:00.123456789+00:00", kNoon + 123'456'789},
      {"2026-06-14T14:00:00.123456789+02:00", kNoon + 123'456'789},
      {"2026-06-14T12:00:00.1234567891234Z", kNoon + 123'456'789},
      {"2026-06-14T12:00:00.000000001-0100", kNoon + 3'600'000'000'000 + 1},
      {"1969-12-31T23:59:59.5Z", -500'000'000},
      {"2026-06-14T12:00:00.Z", std::nullopt},
      {"2026-06-14T12:00:00.5", std::nullopt},
      {"2026-06-14T12:00:00.5Zx", std::nullopt},
      {"2026-06-14T12.5:00:00Z", std::nullopt},
      {"2026-06-14T12:00.5:00Z", std::nullopt},
      {"2026-06-14T12:00:00Z.5", std::nullopt},
      {"9999-12-31T23:59:59Z", std::nullopt},
      {"1000-01-01T00:00:00Z", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(at(text), expected) << text;
}

TEST(IdsTest, UuidsAreCanonical) {
  auto id = new_uuid();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(canonical_uuid(id), id);
  EXPECT_EQ(canonical_uuid("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  EXPECT_EQ(canonical_uuid("not-a-uuid"), std::nullopt);
  // Thirty-six characters that are not the 8-4-4-4-12 layout of hexadecimal digits.
  std::string with_nul = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  with_nul[30] = '\0';
  for (std::string_view text : {std::string_view("6ba7b810-9dad-11d1-80b4-00c04fd430cg"),
                                std::string_view("6ba7b8109-dad-11d1-80b4-00c04fd430c8"),
                                std::string_view("6ba7b810-9dad-11d1-80b4 00c04fd430c8"), std::string_view(with_nul)}) {
    EXPECT_EQ(canonical_uuid(text), std::nullopt) << text;
  }
}

TEST(Z85Test, MatchesTheReferenceVector) {
  const std::uint8_t hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
  EXPECT_EQ(z85_encode(std::span(hello, 3)), std::nullopt);
}

}  // namespace
}  // namespace quorvil::core
