// The transcript language detector and the headings chosen from it.
#include <gtest/gtest.h>

#include "summary/languages.h"
#include "summary/transcript_language.h"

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
