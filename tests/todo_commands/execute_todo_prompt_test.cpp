/*
 * Checks the text of the prompts built for one to-do and for a batch, and the lookup of the
 * section documents behind them. The tests point OPENCODE_PROMPTS_DIR either at the real documents
 * or at a temporary folder, then build a prompt and search it for expected pieces. The variable
 * has to be set before a prompt is built. A separate test ties the compiled-in copies to the
 * documents, so both sources give the same wording.
 */
#include "todo_commands/execute_todo_prompt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::todo_commands {
namespace {

namespace fs = std::filesystem;

// Resolved from the test directory fixed at build time, so the tests do not depend on the
// directory they are started from.
fs::path execute_prompt_documents() { return fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts"; }

todos::IpcTodoItem prompt_todo(std::string id, std::string description, todos::TodoStatus status) {
  auto todo = todos::new_todo_item(std::move(id), std::move(description));
  todo.status = status;
  return todo;
}

TEST(ExecuteTodoPromptTest, CompiledInCopiesEqualThePromptDocuments) {
  // The list is written out by hand, so a new section is compared with its document only once it
  // is added here.
  for (const auto* section : {&kMeetingContextSection, &kAllTasksSection, &kSessionPathsSection,
                              &kFileOperationRulesSection, &kPptxNotesSection, &kTaskSectionWithTargets,
                              &kTaskSectionNoTargets, &kComposite, &kBatchTaskSection, &kBatchPptxNotesSection,
                              &kBatchPipelineHint, &kBatchRepairPrompt}) {
    // The comparison covers the whole document, so an edit to either side alone, even to
    // whitespace, fails here.
    EXPECT_EQ(testing::read_file(execute_prompt_documents() / section->file_name), section->embedded) << section->file_name;
  }
}

TEST(ExecuteTodoPromptTest, SectionsInOrderWithMarkersAndTargets) {
  testing::ScopedEnv env("OPENCODE_PROMPTS_DIR", execute_prompt_documents().string());
  std::vector<todos::IpcTodoItem> all = {prompt_todo("t1", "Fix the notes", todos::TodoStatus::Pending),
                                         prompt_todo("t2", "Send the deck", todos::TodoStatus::Completed),
                                         prompt_todo("t3", "Old one", todos::TodoStatus::Failed)};
  ExecuteTodoPromptInputs inputs;
  // The inputs hold pointers into the vector, so it must outlive them and must not grow while they
  // are in use.
  inputs.todo = &all[0];
  inputs.all_todos = &all;
  inputs.summary = "We agreed on the budget.";
  inputs.session_dir = "/m";
  inputs.backup_dir = "/m/backup";
  inputs.output_dir = "/m/output";
  inputs.staged_targets = {"/m/output/notes.txt"};
  auto prompt = build_execute_todo_prompt(inputs);
  std::vector<std::string> in_order = {"## Meeting Context",      "We agreed on the budget.", "→ Fix the notes",
                                       "✓ Send the deck",         "✗ Old one",                "- backup_dir: /m/backup",
                                       "## File Operation Rules", "```files_modified",        "## Your Task",
                                       "Target files:\n- /m/output/notes.txt"};
  // Each search starts where the previous match ended, so a piece that is present but out of order
  // fails just like a missing one.
  std::size_t at = 0;
  for (const auto& piece : in_order) {
    auto found = prompt.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece << "\n" << prompt;
    at = found + piece.size();
  }
  // The to-do was not marked as a presentation task, so the notes for slide decks must stay out.
  EXPECT_EQ(prompt.find("## Presentation Notes"), std::string::npos);
  EXPECT_NE(prompt.find("\n\n---\n\n"), std::string::npos);

  // One to-do, no summary, a slide deck without targets: no list, notes on one line.
  std::vector<todos::IpcTodoItem> one = {prompt_todo("t9", "Add a slide\nabout costs ", todos::TodoStatus::Pending)};
  // The same inputs are used again, so the summary and targets of the first prompt have to be
  // cleared below or they would carry over.
  one[0].task_type = todos::TaskType::Ppt;
  inputs.todo = &one[0];
  inputs.all_todos = &one;
  inputs.summary.reset();
  inputs.staged_targets.clear();
  prompt = build_execute_todo_prompt(inputs);
  EXPECT_EQ(prompt.find("## All Tasks"), std::string::npos);
  EXPECT_EQ(prompt.find("## Meeting Context"), std::string::npos);
  // The line break inside the description becomes a space and the trailing space is dropped, which
  // keeps the to-do on one line.
  EXPECT_NE(prompt.find("TODO: Add a slide about costs\n"), std::string::npos) << prompt;
  EXPECT_EQ(prompt.find("Target files:"), std::string::npos);
}

TEST(ExecuteTodoPromptTest, BatchedPromptRunsTheSkillPipelineOnceAroundItsTasks) {
  testing::ScopedEnv env("OPENCODE_PROMPTS_DIR", execute_prompt_documents().string());
  std::vector<todos::IpcTodoItem> batch = {prompt_todo("t1", "Retitle", todos::TodoStatus::Executing),
                                           prompt_todo("t2", "Add a slide", todos::TodoStatus::Executing)};
  // The fields are filled by position, so a change in their order in the struct must be followed
  // here. Neither to-do is given a task type, yet each case below expects the presentation notes.
  BatchedTodosPromptInputs inputs{&batch, &batch, std::nullopt, "/m", "/m/backup", "/m/output", "/m/output/deck.pptx",
                                  std::nullopt};
  const struct {
    std::optional<std::string> skills;
    std::vector<std::string> in_order;  // empty pieces: the prompt holds no "## Skill Pipeline"
  } cases[] = {
      {"## pptx skill\nscripts: /res/skills/pptx/scripts",
       {"→ Retitle", "## Presentation Notes", "## pptx skill", "## Skill Pipeline", "## Your Tasks",
        "1. [todo_id: t1] Retitle\n2. [todo_id: t2] Add a slide"}},
      {std::nullopt, {"→ Add a slide", "## Presentation Notes", "## Your Tasks", "There are 2 tasks"}},
      {"", {"## Presentation Notes", "## Your Tasks"}},
  };
  for (const auto& c : cases) {
    inputs.skill_instructions = c.skills;
    const auto prompt = build_batched_todos_prompt(inputs);
    std::size_t at = 0;
    for (const auto& piece : c.in_order) {
      auto found = prompt.find(piece, at);
      ASSERT_NE(found, std::string::npos) << piece << "\n" << prompt;
      at = found + piece.size();
    }
    // Skill text that is present but empty counts the same as none: the pipeline heading must then
    // be absent.
    const bool skilled = c.skills && !c.skills->empty();
    EXPECT_EQ(prompt.find("## Skill Pipeline") != std::string::npos, skilled) << prompt;
    // The first and last occurrence coincide only if the heading appears at most once. Without the
    // heading both searches return npos, so the check holds for those cases too.
    EXPECT_EQ(prompt.find("## Skill Pipeline"), prompt.rfind("## Skill Pipeline"));
  }
}

TEST(ExecuteTodoPromptTest, MissingOrBlankDocumentsFallBackToCompiledInCopies) {
  testing::TempDir dir;
  // The document exists and has a fence, but the fence holds only spaces, which must count as
  // blank and not as an empty section.
  testing::write_file(dir / kSessionPathsSection.file_name.data(), "# blank\n\n```text\n   \n```\n");
  testing::ScopedEnv env("OPENCODE_PROMPTS_DIR", dir.path().string());
  auto text = render_prompt_section(kSessionPathsSection, {{"session_dir", "/s"}, {"backup_dir", "/b"}, {"output_dir", "/o"}});
  EXPECT_EQ(text, "## Session Paths\n- session_dir: /s\n- backup_dir: /b\n- output_dir: /o");
  // No document for this section was written to the folder, so this covers the missing case. The
  // 19 characters are the 13 of the heading line plus the 6 of "Do it" and its line break.
  EXPECT_EQ(render_prompt_section(kTaskSectionNoTargets, {{"todo_description", "Do it"}}).substr(0, 19), "## Your Task\nDo it\n");
  // With neither a document nor a fenced block in the compiled-in text there is nothing to render,
  // and the result is an empty string, not the raw text.
  EXPECT_EQ(render_prompt_section(PromptSection{"none.md", "no fence"}, {}), "");
}

}  // namespace
}  // namespace quorvil::todo_commands
