// The transcript language detector and the headings chosen from it.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string_view>
#include <vector>

#include "summary/languages.h"
#include "summary/transcript_language.h"
#include "summary/transcript_prompt.h"
#include "text_mutator.h"

namespace quorvil::summary {
namespace {

using Expected = std::optional<std::string>;

TEST(TranscriptLanguageTest, DetectsTheDominantLanguage) {
  const std::string han10 = "今天我们讨论预算今天我";
  const std::string hangul5 = "안녕하세요";
  const std::string cyrillic5 = "привет";  // six letters
  const std::string arabic5 = "مرحبا";
  struct Case {
    std::string text;
    Expected expected;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"123, 456! -- ?", std::nullopt},
      {"今天我们讨论预算", "Chinese"},
      {"東京で会議を始めます", "Japanese"},
      {han10 + "の", "Chinese"},  // one kana in eleven is not more than a fifth
      {hangul5 + "приве", "Russian"},
      {hangul5 + "приве" + arabic5, "Arabic"},
      {hangul5, "Korean"},
      {"abc今天我", "Chinese"},       // best 3 is not below Latin 3
      {"abcd今天我", std::nullopt},   // the English test runs and finds no stop word
      {"This is the plan and we will ship it", "English"},
      {"THE END", std::nullopt},
      {"Das ist der Plan und das Ziel", std::nullopt},
      {"the cat, the dog and the bird", "English"},
      {"The café is the place and the time", "English"},
      {cyrillic5, "Russian"},
      {"THE PLAN AND WE WILL SHIP IT", "English"},   // capitals are lowered
      {"thee anda iss tot ofthe", std::nullopt},    // a stop word inside a longer word is none
      {"\u0130 \u0130 \u0130 plan", std::nullopt},  // capital I with a dot lowers to two code points, not "i"
      {"th\xff" "e the and the", "English"},           // an invalid byte ends a word: "th", "e", then three hits
      {"\xe4\xbd\xe4\xbd\xe4\xbd ab", std::nullopt},  // cut-off sequences are no Han
      {"\xff\xfe\xfd", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_transcript_language(c.text), c.expected) << c.text;
}

TEST(TranscriptLanguageTest, WordsSplitAtApostrophesAndKeepAccentedLetters) {
  // "that's" is the words "that" and "s": three hits in six words.
  EXPECT_EQ(detect_transcript_language("that's that's that's"), "English");
  auto with_cafes = [](int count) {
    std::string text = "the a and";
    for (int i = 0; i < count; ++i) text += " café";
    return text;
  };
  // Three hits in twenty words is exactly fifteen percent; in twenty-one it is less.
  EXPECT_EQ(detect_transcript_language(with_cafes(17)), "English");
  EXPECT_EQ(detect_transcript_language(with_cafes(18)), std::nullopt);
}

storage::TranscriptLine line(std::optional<std::string> speaker, std::string text) {
  storage::TranscriptLine out;
  out.speaker = std::move(speaker);
  out.text = std::move(text);
  return out;
}

TEST(TranscriptLanguageTest, HeadingsFollowTheDetectedLanguage) {
  EXPECT_EQ(summary_language_for_transcript({}).meeting_summary, "# Meeting Summary");
  EXPECT_EQ(summary_language_for_transcript({line("Wang", "今天我们讨论预算"), line(std::nullopt, "  ")}).meeting_summary,
            "# 会议总结");
  EXPECT_EQ(summary_language_for_transcript({line(std::nullopt, "مرحبا بكم")}).decisions, "## Decisions");
  EXPECT_EQ(summary_language_for_transcript({line(std::nullopt, "東京で会議を始めます")}).meeting_summary,
            summary::normalize_language_code("ja")->headings.meeting_summary);
  // Speaker names take part in the counts.
  EXPECT_EQ(summary_language_for_transcript({line("Alexander Hamilton", "今天")}).meeting_summary, "# Meeting Summary");
}

// The lines are read where they lie, not rendered first: the answer must be the one for the
// rendered text all the same.
void expect_same_as_rendered(const std::vector<storage::TranscriptLine>& lines, const std::string& label) {
  EXPECT_EQ(detect_transcript_lines_language(lines), detect_transcript_language(render_transcript_for_prompt(lines)))
      << label;
}

TEST(TranscriptLanguageTest, LinesAreReadAsTheirRenderedText) {
  struct Case {
    std::vector<storage::TranscriptLine> lines;
    Expected expected;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{line(std::nullopt, "  "), line("Ana", "\u3000\t")}, std::nullopt},
      {{line("Ana", "We ship the budget on Friday."), line("Ben", "I will write the launch plan.")}, "English"},
      {{line("Ana", "Wir planen das Budget."), line("Ben", "Der Plan steht.")}, std::nullopt},
      {{line("Wang", "今天我们讨论预算"), line(std::nullopt, "明天")}, "Chinese"},
      {{line("Sato", "東京で会議を始めます")}, "Japanese"},
      {{line("Kim", "안녕하세요")}, "Korean"},
      {{line("Ivan", "привет всем")}, "Russian"},
      {{line(std::nullopt, "مرحبا بكم")}, "Arabic"},
      // Speaker names count, those of blank lines do not.
      {{line("Alexander Hamilton", "今天")}, std::nullopt},
      {{line("Alexander Hamilton", " \u00a0 "), line(std::nullopt, "今天")}, "Chinese"},
      {{line("the and the", "\t"), line("Ana", "the plan")}, std::nullopt},
      {{line("the and", "the plan")}, "English"},
      // Words end where a line, its speaker or its trimmed white space ends.
      {{line("th", "e"), line(std::nullopt, "the"), line(std::nullopt, "an"), line(std::nullopt, "d")}, std::nullopt},
      {{line("the", " the "), line(std::nullopt, "the")}, "English"},
      // Invalid UTF-8 in a text or a speaker.
      {{line("\xc3", "the and \xe4\xbd"), line("the\xff", "plan")}, "English"},
      {{line("\xe4\xbd\xe4\xbd", "\xff"), line(std::nullopt, "ab")}, std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(detect_transcript_lines_language(cases[i].lines), cases[i].expected) << "case " << i;
    expect_same_as_rendered(cases[i].lines, "case " + std::to_string(i));
  }
}

TEST(TranscriptLanguageTest, RandomTranscriptsAreReadAsTheirRenderedText) {
  // Words and stop words of every counted script, white space the rendering trims, and the
  // mutator's invalid bytes.
  constexpr std::array<std::string_view, 24> kPieces = {
      "the", "The", "AND", "we", "i", "plan", "café", "\u0130", "budget", "今天", "预算", "東京で", "の", "안녕",
      "привет", "مرحبا", "123", ",", "'", " ", "\t", "\u00a0", "\u3000", "\u1680"};
  constexpr std::array<const char*, 5> kSpeakers = {"Ana", "", "王", "the", "\xc3"};
  testing::Mutator mutator(20261228);
  for (int transcript = 0; transcript < 400; ++transcript) {
    std::vector<storage::TranscriptLine> lines(mutator.pick(12));
    for (auto& each : lines) {
      for (std::size_t piece = mutator.pick(7); piece > 0; --piece) each.text += kPieces[mutator.pick(kPieces.size())];
      if (mutator.pick(4) == 0) each.text = mutator.mutate(each.text);
      if (mutator.pick(3) != 0) each.speaker = kSpeakers[mutator.pick(kSpeakers.size())];
    }
    expect_same_as_rendered(lines, "transcript " + std::to_string(transcript));
  }
}

TEST(LanguageTableTest, TableOrderAndLookup) {
  const char* codes[] = {"en", "zh-CN", "es", "fr", "de", "ko", "ja", "ru", "pt-BR", "zh-HK", "it", "id"};
  auto table = summary::built_in_languages();
  ASSERT_EQ(table.size(), 12u);
  for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].code, codes[i]);
  EXPECT_EQ(table[1].headings.risks_mitigation, "## 风险与缓解");
  const std::pair<const char*, const char*> lookups[] = {
      {"zh", "zh-CN"}, {"cmn", "zh-CN"}, {"Chinese", "zh-CN"}, {" pt ", "pt-BR"}, {"pt-br", "pt-BR"},
      {"ZH-hk", "zh-HK"}, {"Japanese", "ja"}, {"EN", "en"}, {"german", "de"}};
  for (const auto& [text, code] : lookups) {
    const auto* found = summary::normalize_language_code(text);
    ASSERT_NE(found, nullptr) << text;
    EXPECT_EQ(found->code, code) << text;
  }
  // Aliases match exactly: "chinese" is no alias and no name.
  for (const char* unknown : {"auto", "Arabic", "", "xx", "chinese"}) EXPECT_EQ(summary::normalize_language_code(unknown), nullptr) << unknown;
}

}  // namespace
}  // namespace quorvil::summary
