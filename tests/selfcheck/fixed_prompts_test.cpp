/*
 * Pins the prompts of the UI check, first one by one with short values and then as the complete
 * set with the real texts. `render_fixed_prompt` picks a body by name and places the given texts
 * in it; `render_fixed_prompts` returns all of them in a fixed order.
 */
#include "selfcheck/fixed_prompts.h"

#include <gtest/gtest.h>

#include "sealed_case/chat_observers.h"
#include "selfcheck/ui_check_words.h"

namespace quorvil::selfcheck {
namespace {

TEST(FixedPromptsTest, TheReadyMarkersAreAHundredZeroPaddedWords) {
  const std::string ready = sealed_case::ui_ready_markers();
  // A hundred words of 17 characters and the 99 spaces between them: 1700 + 99 = 1799. A trailing
  // space or a number without its zeros would change the sum.
  EXPECT_EQ(ready.size(), 1799u);
  EXPECT_TRUE(ready.starts_with("QUORVILUIREADY001 QUORVILUIREADY002 ")) << ready.substr(0, 40);
  EXPECT_NE(ready.find(" QUORVILUIREADY099 QUORVILUIREADY100"), std::string::npos);
  EXPECT_TRUE(ready.ends_with("QUORVILUIREADY100"));
}

TEST(FixedPromptsTest, EachPromptIsItsTemplatesBodyWithTheFixedValues) {
  struct Case {
    const char* name;
    std::string body;
  };
  // The ready and cancel texts close their prompts with no newline after them, because the model
  // is told to return exactly what follows the colon. The plan block, with its fences, stands in
  // the middle with an empty line on each side. Recovery and read contain none of the passed
  // values.
  const Case cases[] = {
      {"ready",
       "Do not use any tools, browse, inspect files, plan tasks or add formatting. Return exactly this single "
       "paragraph, preserving its spaces, with nothing before or after it:\nREADY"},
      {"cancel",
       "Do not use any tools, browse, inspect files, plan tasks or add formatting. Reply with exactly the following "
       "plain text, preserving its spaces, with nothing before or after it. Copy every label literally; do not count, "
       "summarize, abbreviate or explain:\nCANCEL"},
      {"recovery",
       "This is a new turn after cancellation. Do not use tools or inspect files. Return exactly QUORVILUIRECOVERED42 "
       "and nothing else."},
      {"read",
       "Read the attached UI attachment 预算.txt using the read tool against its supplied in-session working-copy "
       "path. Do not change any file, create tasks, run commands or use network tools. Return exactly its complete "
       "text contents, which should be QUORVILUIORIGINAL42, without formatting or commentary."},
      {"plan",
       "Create exactly one pending to-do for the attached UI attachment 预算.txt. Do not execute it or change any file "
       "now. Use the existing attached-file group token from the current snapshot: this owned fixture attaches "
       "exactly one file, whose token is F1, not GENERAL or NEW.\n\nEmit exactly the following single todo_ops "
       "block. Copy the JSON description string unchanged: it already contains the complete execution "
       "instructions. Do not summarize, expand, or paraphrase it, add another task, or emit a second block.\n\n"
       "```todo_ops\n{}\n```\n\nWait for the user to click Approve & Execute before execution."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto prompt = render_fixed_prompt(c.name, "READY", "CANCEL", "```todo_ops\n{}\n```");
    ASSERT_TRUE(prompt);
    EXPECT_EQ(*prompt, c.body);
  }
  // An unknown name is an error even though all the values are supplied; it does not fall back to
  // another prompt.
  auto other = render_fixed_prompt("edited", "READY", "CANCEL", "");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, "fixed_prompt_unavailable");
}

TEST(FixedPromptsTest, TheFivePromptsCarryTheMarkersTheCancelTextAndThePlannedEdit) {
  auto prompts = render_fixed_prompts();
  ASSERT_TRUE(prompts);
  // The order of the result matters to its users: index 0 is ready, 1 is cancel and 4 is plan.
  // Including the colon and newline in the comparison shows that the text is the whole of what
  // follows the instruction, not just its tail.
  EXPECT_TRUE((*prompts)[0].ends_with(":\n" + sealed_case::ui_ready_markers()));
  EXPECT_TRUE((*prompts)[1].ends_with(":\n" + build_ui_cancel_text()));
  EXPECT_NE((*prompts)[4].find("\n\n" + *build_ui_plan_block() + "\n\n"), std::string::npos);
}

}  // namespace
}  // namespace quorvil::selfcheck
