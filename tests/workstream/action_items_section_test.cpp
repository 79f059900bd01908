// The action-items section rendered from a to-do plan and put into a summary.
#include <gtest/gtest.h>

#include "summary/bullet_text.h"
#include "workstream/action_items_section.h"

namespace quorvil::workstream {
namespace {

// Takes the first built-in language, whose headings are the English ones that the expected texts
// spell out.
const summary::SummaryHeadings& english_headings() { return summary::built_in_languages()[0].headings; }

// Leaves the fields it does not set at their defaults; an omitted assignee or topic is an absent
// value, not an empty string.
LlmTodoEntry item_for(std::string description, std::optional<std::string> assignee = std::nullopt,
                  std::optional<std::string> topic = std::nullopt) {
  LlmTodoEntry out;
  out.description = std::move(description);
  out.assignee = std::move(assignee);
  out.topic = std::move(topic);
  return out;
}

TEST(ActionItemsSectionTest, EmptyPlanGivesTheNoneBullet) {
  EXPECT_EQ(render_action_items_section({}, english_headings()), "## Action Items\n\n- None.\n");
}

// To-dos without a file heading come first, those for unattached files ahead of the general ones,
// and the numbering runs on through the file headings. " q3.xlsx " and "q3.xlsx" are trimmed to
// one group, so items 3 and 4 share a heading. The assignee "unknown" is not printed, and the
// spaces inside the notes shrink to one.
TEST(ActionItemsSectionTest, FourToDosMakeAFlatList) {
  LlmTodoPlan plan;
  plan.unattached_files.push_back({"signed contract", {item_for("Find the contract")}});
  plan.file_groups.push_back({" q3.xlsx ", {item_for("Fix totals", "@Ana")}});
  LlmTodoEntry thanks = item_for("Thank the team", "unknown");
  thanks.notes = " by  Friday ";
  plan.general.push_back(thanks);
  plan.file_groups.push_back({"q3.xlsx", {item_for("Add chart")}});
  EXPECT_EQ(render_action_items_section(plan, english_headings()),
            "## Action Items\n\n"
            "1. Find the contract\n"
            "2. Thank the team (by Friday)\n"
            "\n### q3\\.xlsx\n\n"
            "3. Fix totals @Ana\n"
            "4. Add chart\n");
}

// A blank file name counts as no file, so "Loose" moves ahead of the first heading and becomes
// number 1 although its group is second in the plan.
TEST(ActionItemsSectionTest, FileGroupsOfAFlatListGetHeadings) {
  LlmTodoPlan plan;
  plan.file_groups.push_back({"a.md", {item_for("One")}});
  plan.file_groups.push_back({"  ", {item_for("Loose")}});
  plan.file_groups.push_back({"b.md", {item_for("Two"), item_for("Three")}});
  EXPECT_EQ(render_action_items_section(plan, english_headings()),
            "## Action Items\n\n1. Loose\n\n### a\\.md\n\n2. One\n\n### b\\.md\n\n3. Two\n4. Three\n");
}

// Six general to-dos and one from a file make seven, which switches the layout from file headings
// to assignees. " Ana " joins "Ana", and "@Bo.b" does not get a second @. "speaker_2" is no real
// name and counts as unassigned. That group comes last even though U1 is second in the plan,
// numbering restarts in each group, and the file name moves into a suffix.
TEST(ActionItemsSectionTest, SevenToDosWithNamedAssigneesAreGroupedByAssignee) {
  LlmTodoPlan plan;
  plan.general = {item_for("A1", "Ana"), item_for("U1"), item_for("B1", "@Bo.b"), item_for("A2", "Ana"),
                  item_for("U2", "speaker_2"), item_for("A3", " Ana ")};
  plan.file_groups.push_back({"plan.md", {item_for("U3")}});
  EXPECT_EQ(render_action_items_section(plan, english_headings()),
            "## Action Items\n\n"
            "**@Ana**\n\n"
            "1. A1\n2. A2\n3. A3\n\n"
            "**@Bo\\.b**\n\n"
            "1. B1\n\n"
            "**Unassigned**\n\n"
            "1. U1\n2. U2\n3. U3 (plan\\.md)\n\n");
}

// When nobody is assigned there is only one group, so an "Unassigned" heading would tell the
// reader nothing and is left out.
TEST(ActionItemsSectionTest, SevenUnassignedToDosHaveNoGroupHeading) {
  LlmTodoPlan plan;
  for (int i = 1; i <= 7; ++i) plan.general.push_back(item_for("T" + std::to_string(i)));
  EXPECT_EQ(render_action_items_section(plan, english_headings()),
            "## Action Items\n\n1. T1\n2. T2\n3. T3\n4. T4\n5. T5\n6. T6\n7. T7\n\n");
}

// Five general to-dos and two from a file reach seven, all unassigned, so topics divide them. An
// 81-character topic, one with a line break and a blank one all count as no topic, which puts B, C
// and E in a block without heading. G goes under its topic and not its file; F has no topic and
// falls back to the file. Groups appear in the order of their first to-do.
TEST(ActionItemsSectionTest, SevenToDosOfOneGroupAreSplitByTopicOrFile) {
  LlmTodoPlan plan;
  plan.general = {item_for("A", std::nullopt, "Budget"), item_for("B", std::nullopt, std::string(81, 'x')),
                  item_for("C", std::nullopt, "line\nbreak"), item_for("D", std::nullopt, " Budget "),
                  item_for("E", std::nullopt, "   ")};
  plan.file_groups.push_back({"deck.pptx", {item_for("F"), item_for("G", std::nullopt, "Budget")}});
  EXPECT_EQ(render_action_items_section(plan, english_headings()),
            "## Action Items\n\n"
            "*Budget*\n\n1. A\n2. D\n3. G (deck\\.pptx)\n\n"
            "1. B\n2. C\n3. E\n\n"
            "*deck\\.pptx*\n\n1. F (deck\\.pptx)\n\n");
}

TEST(ActionItemsSectionTest, InsertsWhereThePlaceholderStands) {
  const std::string section = "## Action Items\n\n1. New\n";
  struct Case {
    std::string_view summary;
    std::string_view expected;
  };
  // Beyond what each case names, spaces around the placeholder do not matter, \r\n comes out as
  // \n, and a level-one heading such as "# End" also closes the old section.
  const Case cases[] = {
      // Old section removed, the new one at the placeholder.
      {"# Summary\n\n## Action Items\n\n1. Old\n### sub\nold\n\n## Notes\n {{action_items}} \nText\n",
       "# Summary\n\n## Notes\n## Action Items\n\n1. New\n\nText\n"},
      // Two placeholders: the second is dropped.
      {"A\r\n{{action_items}}\r\n\r\n{{action_items}}\r\nB", "A\n## Action Items\n\n1. New\n\nB\n"},
      // The placeholder inside the old section goes with it: the section is replaced in place.
      {"Intro\n## Action Items\n{{action_items}}\n# End\n", "Intro\n## Action Items\n\n1. New\n\n# End\n"},
      // Neither: appended after one empty line.
      {"# Summary\nText \n\n\n", "# Summary\nText\n\n## Action Items\n\n1. New\n"},
      // A section of another language is replaced up to the next level-two heading.
      {"## Aufgaben\n1. Alt\n### x\n## Weiter\n", "## Action Items\n\n1. New\n\n## Weiter\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(insert_action_items_section(c.summary, section), c.expected) << c.summary;
}

// The whole line goes, so no empty line is left between A and B. The second function also accepts
// spaces around the placeholder and trims the empty lines at the end of the text.
TEST(ActionItemsSectionTest, PlaceholderWithAnEmptySectionDisappears) {
  EXPECT_EQ(replace_action_items_placeholder("A\n{{action_items}}\nB\n", ""), "A\nB\n");
  EXPECT_EQ(drop_action_items_placeholder_lines("A\n  {{action_items}} \nB\n\n"), "A\nB\n");
}

TEST(ActionItemsSectionTest, HeadingsOfEveryBuiltInLanguage) {
  for (const auto& language : summary::built_in_languages()) {
    EXPECT_TRUE(is_action_items_heading(" " + language.headings.action_items + " ")) << language.code;
    EXPECT_TRUE(summary::is_none_bullet(language.headings.none_bullet)) << language.code;
  }
  // Letter case and heading level must match exactly; only the surrounding spaces tested above are
  // ignored.
  EXPECT_FALSE(is_action_items_heading("## action items"));
  EXPECT_FALSE(is_action_items_heading("### Action Items"));
}

}  // namespace
}  // namespace quorvil::workstream
