// The text rules of summary templates: the action-items marker, the By topic structure, its
// translations and the upgrade of files written by earlier versions, and the sanitiser's cap.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <vector>

#include "summary/languages.h"
#include "templates/by_topic_structure.h"
#include "templates/prompt_templates.h"
#include "templates/summary_template_text.h"

namespace quorvil::templates {
namespace {

// Each text goes through both functions. A marker counts when it stands alone on its line, spaces
// and tabs aside, and the removal takes that whole line with its line break.
TEST(ActionItemsMarkerTest, MarkerLinesAndTheirRemoval) {
  struct Case {
    const char* text;
    bool has_marker;
    const char* removed;
  };
  // The second case shows CRLF coming out as LF after a removal, and the last that trailing blanks
  // shrink to one line break even when no marker was there. In the fifth, the removal takes the
  // last line although an unclosed comment opens above it, but leaves the marker that shares a
  // line with a closed comment.
  const Case cases[] = {
      {"# A\n{{action_items}}\n", true, "# A\n"},
      {"# A\n   {{action_items}}\t\r\n## B\r\n", true, "# A\n## B\n"},
      {"# A\n<!-- {{action_items}} -->\n", false, "# A\n<!-- {{action_items}} -->\n"},
      {"# A {{action_items}}\n", false, "# A {{action_items}}\n"},
      {"<!-- a -->{{action_items}}\n<!-- unclosed\n{{action_items}}", true, "<!-- a -->{{action_items}}\n<!-- unclosed\n"},
      {"# A  \n\n\n", false, "# A\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_action_items_marker_line(c.text), c.has_marker) << c.text;
    EXPECT_EQ(remove_action_items_marker(c.text), c.removed) << c.text;
  }
}

TEST(ByTopicStructureTest, BuiltinLayout) {
  const std::string structure = builtin_by_topic_structure();
  EXPECT_TRUE(structure.starts_with("<!-- ")) << structure;
  // One search for the joined text pins the order and the single blank lines between heading,
  // marker and guidance.
  EXPECT_NE(structure.find("\n\n# Meeting Summary\n\n{{participants}}\n\n(Immediately after the Participants marker,"),
            std::string::npos);
  EXPECT_TRUE(structure.ends_with(")\n\n{{action_items}}"));
  // Filling the two known placeholders with nothing must leave no braces, so a third placeholder
  // added to the structure fails here.
  const std::string stripped = fill_template_placeholders(structure, {{"participants", ""}, {"action_items", ""}});
  EXPECT_EQ(stripped.find("{{"), std::string::npos);
}

TEST(ByTopicStructureTest, TranslationsHaveNineLinesAndTheirHeading) {
  struct Case {
    const char* code;
    const char* heading;
  };
  // "PT-br" and "zh-hk" are in unusual case on purpose: the lookup of a code has to ignore case.
  const Case cases[] = {{"de", "# Besprechungszusammenfassung"}, {"es", "# Resumen de la reunión"},
                        {"fr", "# Compte rendu de réunion"},     {"id", "# Ringkasan rapat"},
                        {"it", "# Riepilogo della riunione"},    {"ja", "# 会議の要約"},
                        {"ko", "# 회의 요약"},                   {"PT-br", "# Resumo da reunião"},
                        {"ru", "# Итоги встречи"},               {"zh-CN", "# 会议总结"},
                        {"zh-hk", "# 會議摘要"}};
  for (const Case& c : cases) {
    const std::string text = localized_by_topic_starter(c.code);
    std::vector<std::string> lines;
    std::size_t at = 0;
    // The loop takes the lines that end in a line break and the push after it takes the rest. Nine
    // lines therefore mean eight breaks, and a break at the very end would give a tenth, empty
    // line.
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) lines.push_back(text.substr(at, end - at));
    lines.push_back(text.substr(at));
    // This has to be an ASSERT, because the checks below index up to lines[8].
    ASSERT_EQ(lines.size(), 9u) << c.code;
    EXPECT_TRUE(lines[0].starts_with("<!--") && lines[0].ends_with("-->")) << c.code;
    EXPECT_EQ(lines[2], c.heading);
    EXPECT_EQ(lines[4], "{{participants}}");
    EXPECT_TRUE(lines[6].starts_with("(") && lines[6].ends_with(")")) << c.code;
    EXPECT_EQ(lines[8], "{{action_items}}");
    EXPECT_NE(lines[6].find("**"), std::string::npos) << c.code;
  }
  // A code without a translation gets the whole English structure. "pt" does not fall to the
  // Brazilian text, nor "zh-TW" to another Chinese one.
  for (const char* english : {"en", "zh-TW", "pt", "", "xx-YY"})
    EXPECT_EQ(localized_by_topic_starter(english), builtin_by_topic_structure()) << english;
}

TEST(SummaryStarterTest, EachLanguageHasItsOwnCommentAndGuidanceUnderItsHeadings) {
  const std::string english = builtin_summary_starter("en");
  for (const summary::Language& language : summary::built_in_languages()) {
    const std::string starter = builtin_summary_starter(language.code);
    const auto& h = language.headings;
    const std::string_view headings[] = {h.meeting_summary, h.executive_summary, h.decisions, h.outstanding_items,
                                         h.risks_mitigation};
    // The search starts at the end of the opening comment and moves on with each heading, so
    // headings in the wrong order fail as well as missing ones.
    std::size_t at = starter.find("-->");
    ASSERT_TRUE(starter.starts_with("<!-- ") && at != std::string::npos) << language.code;
    EXPECT_NE(starter.substr(0, at).find("Quorvil"), std::string::npos) << language.code;
    for (std::string_view heading : headings) {
      const std::size_t found = starter.find("\n" + std::string(heading) + "\n", at);
      ASSERT_NE(found, std::string::npos) << language.code << " " << heading;
      // The match begins at the line break before the heading, so this lands on the heading's last
      // character. The break after it stays available as the start of the next match.
      at = found + heading.size();
    }
    EXPECT_TRUE(starter.ends_with(")\n\n{{action_items}}")) << language.code;
    EXPECT_TRUE(has_action_items_marker_line(starter));
    const std::string rest = fill_template_placeholders(starter, {{"action_items", ""}});
    // Comments are taken out first, so only braces in the template's visible text count.
    EXPECT_EQ(strip_html_comments(rest).find("{{"), std::string::npos) << language.code;
    // Guidance lines are in the language: none is the English line.
    if (language.code == "en") continue;
    // Only the openings of the English lines are searched for, so a line left half translated is
    // found too.
    for (std::string_view line : {"(2-3 sentences: topic, outcome, next step.", "- (WHAT was explicitly agreed",
                                  "- (WHAT is unresolved", "- (WHAT could go wrong"})
      EXPECT_EQ(starter.find(line), std::string::npos) << language.code;
  }
}

// This stands for text already saved in users' files, so it must keep its wording when the
// built-in guidance changes.
constexpr std::string_view kEarliestGuidance =
    "(Start directly with the first topic. The app adds the Participants section separately when available. Do not "
    "write a Participants section. Give each substantive topic its own level-two heading using the topic's actual "
    "name. Merge repeated discussion of the same topic even if it occurred at different times. Under each topic, use "
    "concise bullets for the main discussion, decisions and their rationale, unresolved questions, and material risks. "
    "Include only supported details, label proposals accurately, and avoid duplicating action items.)";

// Cuts out the built-in line that opens with a parenthesis, so the expected texts below follow any
// rewording. The add of one steps over the line break; the layout test above checks that such a
// line exists.
std::string current_guidance() {
  const std::string structure = builtin_by_topic_structure();
  const std::size_t at = structure.find("\n(") + 1;
  return structure.substr(at, structure.find('\n', at) - at);
}

TEST(ByTopicUpgradeTest, EarliestWordingGetsTheMarkerAndTheCurrentGuidance) {
  const std::string lf = "# Meeting Summary\n\n" + std::string(kEarliestGuidance) + "\n\n{{action_items}}\n";
  EXPECT_EQ(upgrade_by_topic_structure(lf),
            "# Meeting Summary\n\n{{participants}}\n\n" + current_guidance() + "\n\n{{action_items}}\n");
  // The inserted lines must use the file's own CRLF, and an action-items marker the file lacks is
  // not added.
  std::string crlf = "# Meeting Summary\r\n\r\n" + std::string(kEarliestGuidance) + "\r\n";
  EXPECT_EQ(upgrade_by_topic_structure(crlf),
            "# Meeting Summary\r\n\r\n{{participants}}\r\n\r\n" + current_guidance() + "\r\n");
}

TEST(ByTopicUpgradeTest, OnlyTheEarlierGuidanceOrNothing) {
  std::string earlier(kEarliestGuidance);
  // The long literal is only measured, to know how much to replace, so it must equal the start of
  // kEarliestGuidance letter for letter.
  earlier.replace(0, std::string_view("(Start directly with the first topic. The app adds the Participants section "
                                      "separately when available. Do not write a Participants section.")
                         .size(),
                  "(Start the discussion with the first topic.");
  // The participants marker is already there, so only the guidance changes and no second marker
  // appears.
  const std::string text = "{{participants}}\n\n" + earlier;
  EXPECT_EQ(upgrade_by_topic_structure(text), "{{participants}}\n\n" + current_guidance());
  // Sharing the first words with an earlier wording is not enough: a user's own text is left
  // alone.
  EXPECT_EQ(upgrade_by_topic_structure("# Mine\n(Start the discussion my way.)\n"), std::nullopt);
  // The current structure gives nullopt, so upgrading twice changes nothing more.
  EXPECT_EQ(upgrade_by_topic_structure(builtin_by_topic_structure()), std::nullopt);
}

TEST(SanitizerCapTest, ExactlyAtAndOverTheCap) {
  // "# T\n" is four bytes, so the text is exactly 8192 bytes long. The cap is inclusive; one more
  // byte is refused with the message below.
  std::string at_cap = "# T\n" + std::string(8192 - 4, 'a');
  ASSERT_EQ(at_cap.size(), 8192u);
  EXPECT_TRUE(sanitize_custom_summary_template(at_cap));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(sanitize_custom_summary_template(at_cap + "b"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[summary_template] custom template is 8193 bytes (cap 8192) — using bundled default\n");
}

TEST(SanitizerFuzzTest, SeededInputsNeverOpenABlockTag) {
  // A fixed seed with plain modulo gives the same inputs on every platform, which the standard
  // distributions do not promise, so a failing round can be repeated.
  std::mt19937 random(35);
  const std::vector<std::string> fragments = {"<summary>", "</SUMMARY>", "<todos>", "</title>", "<output_locale>", "<!--",
                                           "-->",       "{{action_items}}", "\n", " ", "x", "<", ">", "é"};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    // Between 0 and 11 fragments, so the empty text is tried too.
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) text += fragments[random() % fragments.size()];
    auto sanitized = sanitize_custom_summary_template(text);
    if (!sanitized) continue;
    std::string lower = *sanitized;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which the bytes of "é" are where char is signed.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::string_view tag : {"<summary>", "</summary>", "<todos>", "</todos>", "<title>", "</title>",
                                 "<output_locale>", "</output_locale>"})
      EXPECT_EQ(lower.find(tag), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace quorvil::templates
