// The transcript excerpts of a batch speaker model: words joined into timed passages, names
// replaced by pseudonyms under the variant, boundary and longest-match rules, the following
// turn, the twelve-excerpt stop, and the persons recorded per group.
#include <gtest/gtest.h>

#include "attribution/group_excerpts.h"

namespace quorvil::attribution {
namespace group_excerpts_test {
namespace {

// One spoken word of a case. `group` is the number in "spk_N", times are in microseconds, and the
// ordinal is the word's position in the case.
struct Said {
  std::size_t group;
  std::uint64_t start;
  std::uint64_t end;
  std::string text;
};

// Person i of `persons` appears as "[pi]" in the expected text. The members after `expected` have
// defaults, so a row lists only as many as its rule needs.
struct ExcerptCase {
  const char* name;
  std::vector<std::string> persons;
  std::vector<Said> words;
  std::string expected;                             // the compact "excerpts" array
  // An empty list skips the check. {{0}, {}} demands person 0 for g0 and nobody for g1, so a row
  // can hold at most two sets, one per group.
  std::vector<std::set<std::uint64_t>> named = {};  // per group, when checked
  bool best_effort = false;
  bool case_insensitive = false;
  std::vector<storage::NamedCandidate> candidates = {};
};

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// Excerpts of g0 without a following turn: (text, startMs) each.
std::string of_g0(const std::vector<std::pair<std::string, std::uint64_t>>& excerpts) {
  std::string out = "[";
  for (const auto& [text, start_ms] : excerpts) {
    // The opening bracket already counts as one character, so a longer string means an excerpt has
    // been written and a comma is due.
    if (out.size() > 1) out += ",";
    // The result is compared as text, so the keys must stand in this exact order. The excerpt text
    // goes in unescaped and must hold no quote or backslash.
    out += R"({"followingTurn":null,"group":"g0","startMs":)" + std::to_string(start_ms) + R"(,"text":")" + text + R"("})";
  }
  return out + "]";
}

std::string one(const std::string& text, std::uint64_t start_ms = 0) { return of_g0({{text, start_ms}}); }

std::string twelve_excerpts() {
  std::vector<std::pair<std::string, std::uint64_t>> excerpts;
  // Start times are in milliseconds here: 2000 apart matches the 2'000'000 us between the words of
  // thirteen_excerpts().
  for (std::uint64_t i = 0; i < 12; ++i) excerpts.emplace_back("[p0]", i * 2000);
  return of_g0(excerpts);
}

std::vector<Said> thirteen_excerpts() {
  std::vector<Said> words;
  // From the end of one word to the next start are 1'999'900 us, more than the 1.5 s that would
  // join them, so each word is an excerpt of its own.
  for (std::uint64_t i = 0; i < 12; ++i) words.push_back({0, i * 2'000'000, i * 2'000'000 + 100, "Ann"});
  // The thirteenth candidate belongs to the other group. Its person must not be recorded either,
  // which the row checks with an empty set for g1. It starts almost 8 s after the last "Ann" of
  // g0, too late to be that excerpt's following turn.
  words.push_back({1, 30'000'000, 30'000'100, "Ann"});
  return words;
}

class GroupExcerptsTest : public ::testing::TestWithParam<ExcerptCase> {};

TEST_P(GroupExcerptsTest, Excerpts) {
  const auto& c = GetParam();
  std::vector<WordRecord> words;
  std::vector<WordText> texts;
  for (const auto& said : c.words) {
    // Read before the push, so the ordinal equals the word's index, and the word and its text get
    // the same one.
    const std::uint64_t ordinal = words.size();
    words.push_back({{"attempt", "spk_" + std::to_string(said.group)}, ordinal, said.start, said.end});
    texts.push_back({said.text, ordinal});
  }
  // Both groups exist in every case, even when only g0 speaks, so the checks on `named` can index
  // either.
  std::vector<ModelGroup> groups(2);
  groups[0].identity = {"attempt", "spk_0"};
  groups[1].identity = {"attempt", "spk_1"};
  std::vector<ModelPerson> persons;
  for (const auto& label : c.persons) persons.push_back({label, false});
  const auto result =
      build_group_transcript_excerpts(words, texts, groups, persons, c.candidates, c.best_effort, c.case_insensitive);
  EXPECT_EQ(write_evidence_document(result), c.expected);
  // The call fills `named_persons` in the groups passed to it, so they are read only after it
  // returns.
  for (std::size_t g = 0; g < c.named.size(); ++g) EXPECT_EQ(groups[g].named_persons, c.named[g]) << "g" << g;
}

// Four bytes and 296 make 300. A space and 19 more give 320, which still fits; 20 give 321 and do
// not. The limit counts the spoken words, not the output: "[p0]" is a byte longer than "Ann", so
// the longest accepted passage prints as 321 bytes.
const std::string k300 = "Ann " + repeat('x', 296);

// Start times round up to whole milliseconds: 1'001 us becomes 2 and 4'001'100 becomes 4002. That
// following turn begins exactly 4 s after the first word's end at 1'100, the last moment allowed,
// and its group then records the person too. In the shared-variant row "Ann" could be either
// person, but "Ann Lee" is longer and belongs to p1 alone. The g1 passage has only the ambiguous
// name and gives no excerpt. The final argument names the tests, and GoogleTest wants letters,
// digits or underscores there.
INSTANTIATE_TEST_SUITE_P(
    Rules, GroupExcerptsTest,
    ::testing::Values(
        ExcerptCase{"JoinedAtTheGapLimit", {"Ann"}, {{0, 0, 100, "Ann"}, {0, 1'500'100, 1'500'200, "hi"}}, one("[p0] hi")},
        ExcerptCase{"SplitPastTheGapLimit", {"Ann"}, {{0, 0, 100, "Ann"}, {0, 1'500'101, 1'500'200, "hi"}}, one("[p0]")},
        ExcerptCase{"TakesAWordUpTo320Bytes", {"Ann"}, {{0, 0, 100, k300}, {0, 200, 300, repeat('y', 19)}},
                    one("[p0] " + repeat('x', 296) + " " + repeat('y', 19))},
        ExcerptCase{"A321stByteStartsANewExcerpt", {"Ann"}, {{0, 0, 100, k300}, {0, 200, 300, repeat('y', 20)}},
                    one("[p0] " + repeat('x', 296))},
        ExcerptCase{"AWordOf320BytesStandsAlone", {"Ann"}, {{0, 0, 100, "Ann" + repeat('.', 317)}},
                    one("[p0]" + repeat('.', 317))},
        ExcerptCase{"AWordOf321BytesIsDropped", {"Ann"}, {{0, 0, 100, "Ann" + repeat('.', 318)}}, "[]"},
        ExcerptCase{"CjkWordsJoinWithoutASpace",
                    {"Ann"},
                    {{0, 0, 1, "Ann"}, {0, 2, 3, "会"}, {0, 4, 5, "議"}, {0, 6, 7, "Hello"}, {0, 8, 9, "会議"}, {0, 10, 11, "42"}},
                    one("[p0] 会議 Hello 会議 42")},
        ExcerptCase{"ASharedVariantIsAmbiguous",
                    {"Ann", "Lee, Ann"},
                    {{0, 0, 100, "Ann"}, {0, 200, 300, "and"}, {0, 400, 500, "Ann"}, {0, 600, 700, "Lee"},
                     {1, 10'000'000, 10'000'100, "Ann"}},
                    one("[ambiguous person] and [p1]"),
                    {{1}, {}},
                    true},
        ExcerptCase{"CaseMattersWithoutTheSwitch", {"Ann"}, {{0, 0, 100, "ann"}}, "[]"},
        ExcerptCase{"CaseIgnoredWithTheSwitch", {"Ann"}, {{0, 0, 100, "ann"}}, one("[p0]"), {}, false, true},
        ExcerptCase{"FoldsNonAsciiLetters", {"Zoë"}, {{0, 0, 100, "ZOË"}}, one("[p0]"), {}, false, true},
        ExcerptCase{"AsciiNamesNeedBoundaries", {"Ann"}, {{0, 0, 100, "Annabelle 2Ann"}}, "[]"},
        ExcerptCase{"PunctuationIsABoundary", {"Ann"}, {{0, 0, 100, "Ann's (Ann)"}}, one("[p0]'s ([p0])")},
        ExcerptCase{"NonAsciiNamesMatchInsideWords", {"Zoë"}, {{0, 0, 100, "Zoëlle"}}, one("[p0]lle")},
        ExcerptCase{"TheLongestMatchWins", {"Doe", "Jane Doe"}, {{0, 0, 100, "thanks Jane Doe"}}, one("thanks [p1]"),
                    {{1}, {}}},
        ExcerptCase{"AliasesOfTheCandidate", {"Ann"}, {{0, 0, 100, "A.N. (Annie)"}}, one("[p0] ([p0])"), {{0}, {}}, false,
                    false, {{"Ann", {"A.N.", "Annie"}, "Room"}}},
        ExcerptCase{"AFollowingTurnWithinFourSeconds",
                    {"Ann"},
                    {{0, 1'001, 1'100, "Ann?"}, {1, 4'001'100, 4'001'200, "yes"}},
                    R"([{"followingTurn":{"group":"g1","startMs":4002,"text":"yes"},"group":"g0","startMs":2,"text":"[p0]?"}])",
                    {{0}, {0}}},
        ExcerptCase{"NoFollowingTurnPastFourSeconds",
                    {"Ann"},
                    {{0, 1'000, 1'100, "Ann?"}, {1, 4'001'101, 4'001'200, "yes"}},
                    one("[p0]?", 1),
                    {{0}, {}}},
        ExcerptCase{"NoFollowingTurnOfTheSameGroup", {"Ann"}, {{0, 0, 100, "Ann"}, {0, 2'000'000, 2'000'100, "Ann"}},
                    of_g0({{"[p0]", 0}, {"[p0]", 2000}})},
        ExcerptCase{"TheThirteenthExcerptIsNotEmitted", {"Ann"}, thirteen_excerpts(), twelve_excerpts(), {{0}, {}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GroupExcerptsVariants, PerLabel) {
  struct Case {
    std::string label;
    bool best_effort;
    std::vector<std::string> variants;
  };
  // Variants are listed in the table's order, where a space sorts before a comma: "Doe Jane"
  // precedes "Doe, Jane". Best effort adds the given name alone and the turned-round "Jane Doe",
  // and also drops the bracketed part. In the last row that part is the whole remainder, so
  // turning the name round leaves " Doe" with a leading space.
  const Case cases[] = {
      {"Doe, Jane", false, {"Doe Jane", "Doe, Jane"}},
      {"Doe, Jane", true, {"Doe Jane", "Doe, Jane", "Jane", "Jane Doe"}},
      {"Doe, Jane (Guest)", true, {"Doe Jane", "Doe Jane (Guest)", "Doe, Jane (Guest)", "Jane", "Jane Doe"}},
      // The remainder after ", " begins with " (": its empty variant is dropped.
      {"Doe,  (Guest)", true, {" Doe", "Doe ", "Doe  (Guest)", "Doe,  (Guest)"}},
  };
  for (const auto& c : cases) {
    const auto table = person_name_variants({{c.label, false}}, {}, c.best_effort);
    std::vector<std::string> variants;
    for (const auto& [variant, person] : table) {
      // Only one label goes in, so no variant can be shared and each must point to person 0.
      EXPECT_EQ(person, std::optional<std::size_t>(0)) << variant;
      variants.push_back(variant);
    }
    EXPECT_EQ(variants, c.variants) << c.label;
  }
}

}  // namespace
}  // namespace group_excerpts_test
}  // namespace quorvil::attribution
