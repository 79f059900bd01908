// Correction notes carried into a meeting's to-dos and human-only action items when it is
// corrected again: the words of each field, only the file-name part of a target path, and
// the outcome event's form.
#include <gtest/gtest.h>

#include "workstream/recorrection_notes.h"

namespace quorvil::workstream {
namespace {

using vocabulary::CorrectionNote;

// Both originals are lower-case, while the path cases include "Cloudbench": matching ignores case.
const std::vector<CorrectionNote> kNotes = {{"cloudbench", "Clawbench", "deck", std::nullopt, std::nullopt},
                                            {"ada lovelace", "Ada Lovelace", "roster", std::nullopt, std::nullopt}};

// Folders stay as they are even when they hold the misspelled word, because a changed folder name
// would make the path point somewhere else.
TEST(RecorrectionNotesTest, OnlyTheFileNamePartOfAPathIsCorrected) {
  struct Case {
    const char* path;
    const char* corrected;
  };
  // Both kinds of separator end the folder part. A path that ends in a separator has no file name
  // to correct, and "mycloudbench" shows that a note matches whole words only.
  const Case cases[] = {
      {"/work/cloudbench/cloudbench plan.docx", "/work/cloudbench/Clawbench plan.docx"},
      {"docs\\cloudbench\\Cloudbench.xlsx", "docs\\cloudbench\\Clawbench.xlsx"},
      {"cloudbench.pptx", "Clawbench.pptx"},
      {"/work/cloudbench/notes.md", "/work/cloudbench/notes.md"},
      {"/work/cloudbench/", "/work/cloudbench/"},
      {"mycloudbench.md", "mycloudbench.md"},
  };
  for (const auto& [path, corrected] : cases) {
    EXPECT_EQ(apply_notes_to_path_file_name(path, kNotes), corrected) << path;
  }
}

TEST(RecorrectionNotesTest, EveryCorrectedFieldOfATodoAndAnItemIsReplaced) {
  todos::IpcTodoItem todo;
  todo.description = "Send the cloudbench numbers";
  todo.assignee = "ada lovelace";
  todo.action_item_notes = "cloudbench owners";
  todo.target_files = std::vector<std::string>{"/cloudbench/cloudbench.xlsx", "/plans/budget.xlsx"};
  ASSERT_TRUE(apply_notes_to_todo(todo, kNotes));
  EXPECT_EQ(todo.description, "Send the Clawbench numbers");
  EXPECT_EQ(todo.assignee, "Ada Lovelace");
  EXPECT_EQ(todo.action_item_notes, "Clawbench owners");
  // A field that was absent stays absent and does not become an empty string.
  EXPECT_EQ(todo.action_item_topic, std::nullopt);
  EXPECT_EQ(todo.target_files, (std::vector<std::string>{"/cloudbench/Clawbench.xlsx", "/plans/budget.xlsx"}));
  // The corrected "Ada Lovelace" still matches its note when case is ignored, so the result has to
  // say whether the text changed, not whether a note matched.
  EXPECT_FALSE(apply_notes_to_todo(todo, kNotes)) << "a second pass changes nothing";

  LlmTodoEntry item;
  item.description = "Review the plan";
  item.topic = "cloudbench launch";
  // The word stands in the folder alone, so this path must survive while the topic makes the call
  // return true.
  item.target_files = {"/cloudbench/plan.md"};
  ASSERT_TRUE(apply_notes_to_action_item(item, kNotes));
  EXPECT_EQ(item.topic, "Clawbench launch");
  EXPECT_EQ(item.notes, std::nullopt);
  EXPECT_EQ(item.target_files, std::vector<std::string>{"/cloudbench/plan.md"});
  EXPECT_FALSE(apply_notes_to_action_item(item, kNotes));
}

TEST(RecorrectionNotesTest, TheOutcomeKeepsItsKeyOrderAndLeavesOutAMissingError) {
  // The values stand in the same order as the JSON keys below.
  CorrectionAppliedPayload payload{"m1", true, 2, 1, true, false, std::nullopt};
  // Comparing the dumped text, not Json values, is what pins the key order.
  EXPECT_EQ(correction_applied_json(payload).dump(),
            R"({"sessionId":"m1","summaryChanged":true,"notesCount":2,"boundCount":1,"todosExist":true,)"
            R"("contextCorrectionApplied":false})");
  payload.error = "Could not save context-file correction status";
  EXPECT_EQ(correction_applied_json(payload).dump(),
            R"({"sessionId":"m1","summaryChanged":true,"notesCount":2,"boundCount":1,"todosExist":true,)"
            R"("contextCorrectionApplied":false,"error":"Could not save context-file correction status"})");
}

}  // namespace
}  // namespace quorvil::workstream
