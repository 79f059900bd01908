// The built-in language table: its entries, lookups by every name a language goes by, and
// heading recognition in any language.
#include "summary/languages.h"

#include <gtest/gtest.h>

namespace quorvil::summary {
namespace {

TEST(BuiltInLanguagesTest, TwelveEntriesWithTheirSpeechCodes) {
  const auto table = built_in_languages();
  ASSERT_EQ(table.size(), 12u);
  // "zho" appears at positions 1 and 9, so a speech code does not identify one entry. Tests and
  // callers that index the table depend on this order.
  const char* asr[] = {"eng", "zho", "spa", "fra", "deu", "kor", "jpn", "rus", "por", "zho", "ita", "ind"};
  for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].asr_code, asr[i]) << table[i].code;
  EXPECT_EQ(table[0].code, "en");
  EXPECT_EQ(table[0].headings.none_bullet, "- None.");
  EXPECT_EQ(table[9].name, "Chinese (Traditional, Hong Kong)");
  // The two Chinese entries share a sidecar name although their display names differ, so the
  // sidecar name cannot be used to tell them apart.
  EXPECT_EQ(table[9].sidecar_name, table[1].sidecar_name);
  EXPECT_EQ(table[3].headings.risks_mitigation, "## Risques et mesures d\u2019att\u00e9nuation");
  EXPECT_EQ(table[0].headings.participants, table[3].headings.participants);
  EXPECT_EQ(table[1].headings.unassigned, table[9].headings.unassigned);
  // Every call answers the same list.
  EXPECT_EQ(built_in_languages().data(), table.data());
}

TEST(BuiltInLanguagesTest, LookupsByCodeMeetingCodeSpeechCodeNameAndAlias) {
  // Codes and names are compared without regard to case, after spaces, tabs and line breaks around
  // them are removed. "zho" fits two entries and resolves to zh-CN, the earlier one in the table;
  // reaching the other takes its own code or full name.
  const std::pair<const char*, const char*> found[] = {
      {"zho", "zh-CN"}, {"eng", "en"},     {"ENG", "en"},       {"por", "pt-BR"}, {"zh-hk", "zh-HK"},
      {" ja ", "ja"},   {"Korean", "ko"},  {"korean", "ko"},    {"cmn", "zh-CN"}, {"Portuguese", "pt-BR"},
      {"Chinese (Traditional, Hong Kong)", "zh-HK"},            {"ind", "id"},    {"\tpt\n", "pt-BR"}};
  for (const auto& [text, code] : found) {
    const Language* language = normalize_language_code(text);
    ASSERT_NE(language, nullptr) << text;
    EXPECT_EQ(language->code, code) << text;
  }
  // The sidecar name is never compared, and aliases are case-sensitive.
  for (const char* text : {"chinese", "CHINESE", "indonesian x", "yue", "auto", ""}) {
    // Unknown text gives null and no default language, also for "auto" and the empty string, so
    // callers have to handle null before using the result.
    EXPECT_EQ(normalize_language_code(text), nullptr) << text;
  }
}

TEST(BuiltInLanguagesTest, HeadingsAreRecognisedInAnyLanguage) {
  struct Case {
    const char* line;
    SectionHeading heading;
    bool is;
  };
  // The line must equal a known heading once outer whitespace is removed, and that includes the
  // wide space U+3000. Letter case, the two hashes and a trailing colon all matter. The kind of
  // section is checked too: "## Action Items" is a heading, but not one for participants.
  const Case cases[] = {
      {"  ## Participantes \t", SectionHeading::Participants, true},
      {"## Teilnehmende", SectionHeading::Participants, true},
      {"## 與會者", SectionHeading::Participants, true},
      {"## participants", SectionHeading::Participants, false},
      {"## Participants:", SectionHeading::Participants, false},
      {"# Participants", SectionHeading::Participants, false},
      {"## Action Items", SectionHeading::ActionItems, true},
      {"## アクション項目", SectionHeading::ActionItems, true},
      {"## Action Items", SectionHeading::Participants, false},
      {"\u3000## 概要", SectionHeading::ExecutiveSummary, true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_section_heading(c.line, c.heading), c.is) << c.line;
}

}  // namespace
}  // namespace quorvil::summary
