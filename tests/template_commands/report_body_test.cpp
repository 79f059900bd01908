// The visual report's `main` element: title and overview paragraph, the model's overview and
// sections, and the action items grouped by assignee and split by topic or file.
#include <gtest/gtest.h>

#include "summary/languages.h"
#include "template_commands/report_actions.h"
#include "template_commands/report_body.h"

namespace quorvil::template_commands {
namespace {

using namespace std::chrono_literals;
using workstream::LlmTodoEntry;
using workstream::LlmTodoPlan;

// The first built-in language has to be English: the expected markup below spells out its
// "Executive Summary", "Action Items" and "Unassigned".
const summary::SummaryHeadings& english() { return summary::built_in_languages()[0].headings; }

// Assignee, topic and notes may be left out from the end; a case that needs a topic without an
// assignee passes nullopt in between.
LlmTodoEntry entry(std::string description, std::optional<std::string> assignee = std::nullopt,
                   std::optional<std::string> topic = std::nullopt, std::optional<std::string> notes = std::nullopt) {
  LlmTodoEntry made;
  made.description = std::move(description);
  made.assignee = std::move(assignee);
  made.topic = std::move(topic);
  made.notes = std::move(notes);
  return made;
}

// Puts the entries into the plan's general list alone, so none of them has a file label.
LlmTodoPlan general(std::vector<LlmTodoEntry> entries) {
  LlmTodoPlan plan;
  plan.general = std::move(entries);
  return plan;
}

// The text goes in unescaped, so callers pass finished markup, such as a note's or a file label's
// `<small>` element.
std::string item(std::string_view text) {
  return R"(<li><label><input type="checkbox"><span>)" + std::string(text) + "</span></label></li>";
}

std::string main_of(std::string_view page) {
  const auto start = page.find("<main>");
  const auto end = page.find("</main>");
  // The 7 is the length of `</main>`, which belongs to the result. On a page without `<main>`,
  // substr throws std::out_of_range.
  return std::string(page.substr(start, end + 7 - start));
}

TEST(ReportBodyTest, WritesTitleOverviewSectionsAndActionsInOrder) {
  templates::Report report;
  report.overview = {"Launch moved to May."};
  // The spaces around the text and its angle brackets must both survive: the item comes out
  // escaped but not trimmed.
  report.sections.push_back(templates::Points{"Decisions", {" Ship <beta> "}});
  report.sections.push_back(templates::Table{"Owners", {"Task", "Owner"}, {{"<b>Budget</b>", "Ana & Bo"}}});
  LlmTodoPlan plan = general({entry("Send deck", "Ana", std::nullopt, "by Friday")});
  // Neither the date nor the time given here shows inside `main`, so the exact comparison below
  // does not depend on them.
  const templates::ReportPageContext context{"en", "", {core::SystemTime(1797235200s), 0min}};
  // The bold label on the summary's second line becomes the `<strong>` of the header's overview
  // paragraph, while the title comes from the first argument and not from the "# Sync" heading.
  const std::string page = render_report_body("Sync <1>", "en", "# Sync\n**Topic**: Budget", report, plan, english(),
                                              context);
  EXPECT_NE(page.find("<title>Sync &lt;1&gt;</title>"), std::string::npos);
  EXPECT_EQ(main_of(page),
            R"(<main><header><h1>Sync &lt;1&gt;</h1><p class="meeting-overview"><strong>Topic</strong>: Budget</p></header>)"
            R"(<section class="overview"><h2>Executive Summary</h2><ul class="points"><li><span aria-hidden="true">•</span>)"
            R"(<span>Launch moved to May.</span></li></ul></section>)"
            R"(<section><h2>Decisions</h2><ul class="points"><li><span aria-hidden="true">•</span><span> Ship &lt;beta&gt; </span></li></ul></section>)"
            R"(<section><h2>Owners</h2><table><thead><tr><th scope="col">Task</th><th scope="col">Owner</th></tr></thead>)"
            R"(<tbody><tr><td>&lt;b&gt;Budget&lt;/b&gt;</td><td>Ana &amp; Bo</td></tr></tbody></table></section>)"
            R"(<section><h2>Action Items</h2><h3><span class="assignee-at">@</span>Ana</h3><ul class="actions">)" +
                item(R"(Send deck<small class="note">by Friday</small>)") + "</ul></section></main>");

  // No entries: no action section at all, and no overview paragraph without one in the summary.
  const std::string bare = main_of(render_report_body("T", "en", "Plain text", report, {}, english(), context));
  EXPECT_EQ(bare.find("Action Items"), std::string::npos);
  EXPECT_EQ(bare.find("meeting-overview"), std::string::npos);
}

TEST(ReportBodyTest, GroupsActionItemsByAssigneeNamedFirst) {
  struct Case {
    std::string_view name;
    std::vector<LlmTodoEntry> entries;
    std::string section;
  };
  const std::string open = "<section><h2>Action Items</h2>";
  // Names are cleaned before they are compared: "  " and "@@" come to nothing, and "@@Ana " comes
  // to "Ana", so entries a and c of the third case share one heading. A name of 121 characters, or
  // one with a control character such as "Bo\x01", counts as no name, and its entry goes under
  // Unassigned. That heading appears just when some other entry has a name.
  const Case cases[] = {
      {"nobody named: one group, no h3",
       {entry("a"), entry("b", "  "), entry("c", "@@")},
       open + R"(<ul class="actions">)" + item("a") + item("b") + item("c") + "</ul></section>"},
      {"named group first, the rest under the unassigned heading",
       {entry("a"), entry("b", "Ana"), entry("c")},
       open + R"(<h3><span class="assignee-at">@</span>Ana</h3><ul class="actions">)" + item("b") +
           R"(</ul><h3>Unassigned</h3><ul class="actions">)" + item("a") + item("c") + "</ul></section>"},
      {"at signs and trailing space fall in with the bare name; 121 characters count as none",
       {entry("a", "@@Ana "), entry("b", std::string(121, 'x')), entry("c", "Ana"), entry("d", "Bo\x01")},
       open + R"(<h3><span class="assignee-at">@</span>Ana</h3><ul class="actions">)" + item("a") + item("c") +
           R"(</ul><h3>Unassigned</h3><ul class="actions">)" + item("b") + item("d") + "</ul></section>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render_action_section(general(c.entries), english()), c.section) << c.name;
  }
  // An empty plan gives an empty string, without even the section's heading.
  EXPECT_EQ(render_action_section({}, english()), "");
}

// Seven entries: the group is split, the entries without a file label first.
TEST(ReportBodyTest, GathersGroupsListsAndFileGroupsMergedByLabel) {
  LlmTodoPlan plan;
  // Labels are trimmed before they are compared: " deck.pptx " and "deck.pptx" become one group,
  // with f1 before f2, at the place of the first. A label of spaces is none, so "blank" joins the
  // entries without a file.
  plan.file_groups = {{" deck.pptx ", {entry("f1")}}, {"  ", {entry("blank")}}, {"notes.md", {entry("n1")}},
                      {"deck.pptx", {entry("f2")}}};
  // The hint is not used as a label: u1 comes out plain, among the entries without a heading.
  plan.unattached_files = {{"a hint", {entry("u1")}}};
  plan.new_files = {entry("new1")};
  plan.general = {entry("g1")};
  EXPECT_EQ(render_action_section(plan, english()),
            R"(<section><h2>Action Items</h2><ul class="actions">)" + item("u1") + item("new1") + item("g1") +
                item("blank") + R"(</ul><h4>deck.pptx</h4><ul class="actions">)" + item("f1 <small>(deck.pptx)</small>") +
                item("f2 <small>(deck.pptx)</small>") + R"(</ul><h4>notes.md</h4><ul class="actions">)" +
                item("n1 <small>(notes.md)</small>") + "</ul></section>");
}

TEST(ReportBodyTest, SplitsAGroupOfSevenByTopicOrFile) {
  std::vector<LlmTodoEntry> six;
  // Even numbers get the topic "Even" and odd ones "Odd", so e0, e2, e4 and e1, e3, e5 would form
  // two groups.
  for (int i = 0; i < 6; ++i) six.push_back(entry("e" + std::to_string(i), std::nullopt, i % 2 ? "Odd" : "Even"));
  // Six entries stay one list although they have topics; the seventh is what brings the split.
  EXPECT_EQ(render_action_section(general(six), english()).find("<h4>"), std::string::npos);

  LlmTodoPlan plan = general(six);
  // A topic of 81 characters counts as none, and so does the one with a control character below.
  // Both entries go into a list without a heading.
  plan.general.push_back(entry("long", std::nullopt, std::string(81, 't')));
  plan.general.push_back(entry("control", std::nullopt, "To\x7f" "pic"));
  // With its topic too long to use, this entry falls back to its file's label. The list without a
  // heading stands between "Odd" and "deck.pptx" because the groups here follow the order of their
  // first entries: the general list, then the file groups.
  plan.file_groups = {{"deck.pptx", {entry("filed", std::nullopt, std::string(81, 't'))}}};
  EXPECT_EQ(render_action_section(plan, english()),
            R"(<section><h2>Action Items</h2><h4>Even</h4><ul class="actions">)" + item("e0") + item("e2") + item("e4") +
                R"(</ul><h4>Odd</h4><ul class="actions">)" + item("e1") + item("e3") + item("e5") +
                R"(</ul><ul class="actions">)" + item("long") + item("control") +
                R"(</ul><h4>deck.pptx</h4><ul class="actions">)" + item("filed <small>(deck.pptx)</small>") +
                "</ul></section>");
}

}  // namespace
}  // namespace quorvil::template_commands
