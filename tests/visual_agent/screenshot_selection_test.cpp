// The text-only index a model picks a to-do's screenshots from, and the strict reading of its
// answer: the terms and their weights, the excerpts of long lines, the order of entries and
// their references, the prompt's budget, and each kind of answer accepted or refused.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "visual_agent/screenshot_selection.h"
#include "visual_commands/meeting_screenshots_fixture.h"

namespace quorvil::visual_agent {
namespace {

using visual_commands::fixtures::reference_to;

// The result is 64 copies of one character, a dot and the extension, so name_of('a') is 68
// characters long. entry_of cuts the first 64 off again for the entry's second field, so the two
// lengths must stay in step.
std::string name_of(char digit, std::string_view extension = "png") {
  return std::string(64, digit) + "." + std::string(extension);
}

// Each pair is a timestamp in milliseconds and the words said then. The pairs are kept in the
// order given, so a test can hand lines over out of time order and check what the prompt makes of
// them.
visual::SavedScreenshotEntry entry_of(std::string name, std::vector<std::pair<std::uint64_t, std::string>> said) {
  visual::SavedScreenshotEntry entry{name, name.substr(0, 64), {}};
  for (auto& [at, text] : said) entry.references.push_back(reference_to(name, "l", at, std::move(text)));
  return entry;
}

// The index the prompt carries, read back.
nlohmann::json index_of(const std::string& prompt) {
  // The index has to be the last line that opens with a bracket, and be written on one line; a
  // line break inside a said text is escaped in JSON and cannot cut it short. With no line break
  // after the index, end is npos and substr simply runs to the end of the prompt.
  const auto start = prompt.rfind("\n[");
  const auto end = prompt.find('\n', start + 1);
  return nlohmann::json::parse(prompt.substr(start + 1, end - start - 1));
}

struct Terms {
  std::string text;
  std::set<std::string> terms;
};

// A plain ASCII word is lowercased and cut into pieces of three characters, so rows gives row and
// ows, while a shorter one stays whole behind the prefix token:. A word with a character beyond
// ASCII is cut into twos, so Grö gives gr and rö, and just a single character stays whole. Hyphen
// and space part words.
TEST(TaskMatchTermsTest, WordsBecomeNGramsOrWholeTokens) {
  const std::vector<Terms> cases = {
      {"ab", {"token:ab"}},
      {"Row", {"row"}},
      {"rows", {"row", "ows"}},
      {"表", {"token:表"}},
      {"表格", {"表格"}},
      {"é", {"token:é"}},
      {"Grö", {"gr", "rö"}},
      {"a-b 12", {"token:a", "token:b", "token:12"}},
  };
  for (const auto& c : cases) EXPECT_EQ(task_match_terms(c.text), c.terms) << c.text;
  // The terms are token:ab, row and ows: the whole word ab counts 8, the piece row counts 1, and
  // ows is not in the text, which makes 9.
  EXPECT_EQ(term_match_score("an ab row", task_match_terms("AB rows")), 8u + 1u);
}

// The word budget shares four pieces with the task (bud, udg, dge, get), row shares one and the
// other lines none, so c comes before b, and a and d close the index.
TEST(SelectionPromptTest, ExcerptsAndOrderFollowTheMatch) {
  const std::string whole(320, 'x');
  const std::string tail = std::string(200, 'y') + " budget " + std::string(200, 'z');  // 408 characters
  const auto prompt = build_screenshot_selection_prompt(
      "fix the budget row",
      {entry_of(name_of('a'), {{10, "nothing"}}), entry_of(name_of('b'), {{5, "row one"}, {9, "row two"}, {7, whole}}),
       entry_of(name_of('c'), {{1, tail}}), entry_of(name_of('d'), {})});
  ASSERT_TRUE(prompt) << prompt.error().message;
  EXPECT_TRUE(prompt->starts_with("Select the meeting screenshots needed to understand ONLY these tasks:\nfix the budget row\n"));
  const auto index = index_of(*prompt);
  ASSERT_EQ(index.size(), 4u);
  EXPECT_EQ(index[0]["id"], name_of('c'));
  const std::string excerpt = index[0]["references"][0]["text"];
  // The line is cut to its first 80 characters, a stretch of 160 around the match (120 + 8 + 32)
  // and its last 80. All 200 y's are still there; 88 of the 200 z's are left out.
  EXPECT_EQ(excerpt, std::string(80, 'y') + " \u2026 " + std::string(120, 'y') + " budget " + std::string(32, 'z') +
                         " \u2026 " + std::string(80, 'z'));
  // The 320 x's said at 7 match no term, so they lose their place to "row one", said earlier at 5.
  EXPECT_EQ(index[1]["id"], name_of('b'));
  // Equal scores: the later line first; only two kept.
  EXPECT_EQ(index[1]["references"], nlohmann::json::parse(R"([{"text":"row two","timestampMs":9},{"text":"row one","timestampMs":5}])"));
  EXPECT_EQ(index[2]["id"], name_of('a'));
  EXPECT_EQ(index[3], nlohmann::json::parse(R"({"id":")" + name_of('d') + R"(","references":[]})"));
  // Exactly 320 characters are used whole.
  const auto alone = build_screenshot_selection_prompt("x", {entry_of(name_of('e'), {{1, whole}})}).value();
  EXPECT_EQ(index_of(alone)[0]["references"][0]["text"], whole);
}

TEST(SelectionPromptTest, TheBudgetOfTheTasksText) {
  // The frame is the prompt's fixed text, measured with no task and no entry. The filling is of
  // one-byte characters, so frame plus filling meets the limit to the byte.
  const std::size_t frame = build_screenshot_selection_prompt("", {}).value().size();
  const std::string filling(kMaxSelectionPromptBytes - frame, 't');
  EXPECT_EQ(build_screenshot_selection_prompt(filling, {}).value().size(), kMaxSelectionPromptBytes);
  // The same filling passes without entries and fails with one: a full prompt is refused only when
  // there is something to index.
  EXPECT_EQ(build_screenshot_selection_prompt(filling, {entry_of(name_of('a'), {})}).error().message,
            "Task list leaves no screenshot selection budget; execute fewer tasks together");
  EXPECT_EQ(build_screenshot_selection_prompt(filling + "t", {}).error().message,
            "Task list exceeds screenshot selection budget; execute fewer tasks together");
}

TEST(SelectionPromptTest, EntriesThatDoNotFitAreLeftOutAndSmallerOnesStillGoIn) {
  std::vector<visual::SavedScreenshotEntry> entries;
  // At 300 characters a line stays under the 320 that are used whole, so each entry carries 600
  // characters of text.
  const std::string long_line(300, 'q');
  for (char digit : std::string("0123456789abcdef")) {
    // The number added behind the extension keeps the eight names of a digit apart. That makes 16
    // * 8 = 128 large entries, and position 120 is the first one of 'f' (15 * 8).
    for (int i = 0; i < 8; ++i) entries.push_back(entry_of(name_of(digit) + std::to_string(i), {{1, long_line}, {2, long_line}}));
  }
  // This entry has no references and comes last, so it can get in only if the filling goes on
  // after a larger entry did not fit.
  entries.push_back(entry_of(name_of('f'), {}));
  const auto prompt = build_screenshot_selection_prompt("tasks", entries).value();
  const auto index = index_of(prompt);
  EXPECT_LT(index.size(), entries.size());
  EXPECT_LE(index.dump().size(), kMaxSelectionIndexBytes);
  EXPECT_EQ(index.back()["id"], name_of('f'));
  // A dropped entry can still be chosen.
  EXPECT_TRUE(parse_screenshot_selection(R"([")" + entries.at(120).file_name + R"("])", entries));
}

// The set is the expected choice of an accepted answer, the string the exact error message of a
// refused one.
struct Answer {
  std::string reply;
  std::variant<std::set<std::string>, std::string> result;
};

TEST(ParseScreenshotSelectionTest, AnswersAreReadStrictly) {
  std::vector<visual::SavedScreenshotEntry> entries;
  // Both lists hold eleven names, but ten_twice ends with the name of '9' two times. It passes
  // with ten distinct names while eleven is refused, so the limit counts names after duplicates
  // fall together.
  std::string eleven = "[", ten_twice = "[";
  for (int i = 0; i < 11; ++i) {
    entries.push_back(entry_of(name_of("0123456789a"[i]), {}));
    eleven += (i ? "," : "") + ("\"" + entries.back().file_name + "\"");
    ten_twice += (i ? "," : "") + ("\"" + name_of("01234567899"[i]) + "\"");
  }
  eleven += "]";
  ten_twice += "]";
  const std::string a = name_of('0'), b = name_of('1');
  std::set<std::string> ten;
  for (int i = 0; i < 10; ++i) ten.insert(name_of("0123456789"[i]));
  const std::vector<Answer> cases = {
      {"[]", std::set<std::string>{}},
      {"  [\"" + b + "\", \"" + a + "\"]\n", std::set<std::string>{a, b}},
      {"```json\n[\"" + a + "\"]\n```", std::set<std::string>{a}},
      {"```json\n[\"" + a + "\"]\n``` more", std::string("Invalid screenshot selection")},
      {"```[]```", std::string("Invalid screenshot selection")},
      {"{\"ids\":[]}", std::string("Invalid screenshot selection; retry execution")},
      {"[1]", std::string("Invalid screenshot selection; retry execution")},
      {ten_twice, ten},
      {eleven, std::string(kSelectionTooMany)},
      {"[\"" + name_of('z') + "\"]", std::string("Screenshot selection contains an unknown image; retry execution")},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_screenshot_selection(c.reply, entries);
    if (const auto* set = std::get_if<std::set<std::string>>(&c.result)) {
      // The assertion has to come before the dereference: it leaves the test when there is no
      // value to read.
      ASSERT_TRUE(parsed) << c.reply << ": " << parsed.error().message;
      EXPECT_EQ(*parsed, *set) << c.reply;
    } else {
      ASSERT_FALSE(parsed) << c.reply;
      EXPECT_EQ(parsed.error().message, std::get<std::string>(c.result)) << c.reply;
    }
  }
}

}  // namespace
}  // namespace quorvil::visual_agent
