// Waiting to-dos attached by rule to one new file, and a model's assignment answer read and
// matched to the attached paths.
#include <gtest/gtest.h>

#include "todos/todo_item.h"
#include "workstream/todo_assignment_answer.h"
#include "workstream/todo_file_assignment.h"

namespace quorvil::workstream {
namespace {

using todos::IpcTodoItem;
using todos::TaskType;
using todos::TodoAttribution;
using todos::TodoStatus;

// Makes a to-do that still needs a file, with the description built from its id: "t1" gives
// "Update the t1". The defaults, a pending status and the key "budget sheet", are what several
// expected values below rely on.
IpcTodoItem waiting(std::string id, TaskType type, std::optional<std::string> key = "budget sheet",
                    TodoStatus status = TodoStatus::Pending) {
  auto todo = todos::new_todo_item(id, "Update the " + id);
  todo.task_type = type;
  todo.attribution = TodoAttribution::NeedsFile;
  todo.group_key = std::move(key);
  todo.status = status;
  return todo;
}

// An unreadable answer and an answer without assignments both give an empty list, so a caller
// cannot tell them apart from this result.
TEST(TodoAssignmentAnswerTest, CandidatesOfAnAnswer) {
  using List = std::vector<RawAssignment>;
  const List one = {{"t1", "a.xlsx"}};
  struct Case {
    std::string answer;
    List found;
  };
  // An unknown key such as "why" is ignored, and a null file is kept as an assignment without a
  // file. A repeated "assignments" key spoils the candidate, even though the second one alone
  // would read well.
  const Case cases[] = {
      {R"( {"assignments":[{"todo_id":"t1","file":"a.xlsx","why":"sheet"}]} )", one},
      {R"([{"todo_id":"t1","file":"a.xlsx"}])", one},
      {R"([["t1","a.xlsx"],["t2",null]])", {{"t1", "a.xlsx"}, {"t2", std::nullopt}}},
      {"Here you go:\n```json\n{\"assignments\":[{\"todo_id\":\"t1\",\"file\":\"a.xlsx\"}]}\n```\nDone.", one},
      {"I think {\"assignments\":[{\"todo_id\":\"t1\",\"file\":\"a.xlsx\"}]} fits.", one},
      // A bare array inside prose is no candidate.
      {"I think [{\"todo_id\":\"t1\",\"file\":\"a.xlsx\"}] fits.", {}},
      {"[]", {}},
      {R"({"assignments":[]})", {}},
      {R"({"other":1})", {}},
      {"No file fits any to-do.", {}},
      // Unreadable candidates: a missing id, a key twice, a wrong type, a short array, trailing text.
      {R"([{"file":"a.xlsx"}])", {}},
      {R"([{"todo_id":"t1","todo_id":"t2","file":"a.xlsx"}])", {}},
      {R"({"assignments":[],"assignments":[{"todo_id":"t1","file":"a.xlsx"}]})", {}},
      {R"([{"todo_id":1,"file":"a.xlsx"}])", {}},
      {R"([["t1"]])", {}},
      // The trimmed answer fails on its trailing text; the first object is found instead.
      {R"({"assignments":[{"todo_id":"t1","file":"a.xlsx"}]} and more)", one},
  };
  for (const auto& c : cases) EXPECT_EQ(read_assignment_answer(c.answer), c.found) << c.answer;
}

// A match is the index into paths. An exact path wins first; otherwise the file name decides, but
// only if it points to a single path.
TEST(TodoAssignmentAnswerTest, FileTextsMatchedToAttachedPaths) {
  const std::vector<std::string> paths = {"/home/u/docs/plan.docx", "/home/u/a/notes.txt", "/home/u/b/notes.txt",
                                          "C:\\work\\Sheet.xlsx"};
  struct Case {
    std::string file;
    std::optional<std::size_t> match;
  };
  // "notes.txt" fits both index 1 and index 2, so nothing is chosen, while its full path gives 1.
  // Capitals and a backslash in the answer do not prevent a match, as "docs\Plan.DOCX" shows with
  // index 0.
  const Case cases[] = {
      {"docs\\Plan.DOCX", 0},
      {"/home/u/docs/plan.docx", 0},
      {"PLAN.docx", 0},
      {"/home/u/a/notes.txt", 1},  // exact beats the shared name
      {"notes.txt", std::nullopt},
      {"C:/work/Sheet.xlsx", 3},   // exact once both sides use "/"
      {"sheet.xlsx", std::nullopt},  // a stored path's final component is taken as stored
      {"   ", std::nullopt},
      {"", std::nullopt},
      {"budget.xlsx", std::nullopt},
  };
  const AttachedPaths attached(paths);
  for (const auto& c : cases) EXPECT_EQ(attached.match(c.file), c.match) << c.file;
}

TEST(TodoAssignmentAnswerTest, AssignmentsAttachOnlyWaitingPendingToDosOnce) {
  const std::vector<std::string> paths = {"/m/docs/plan.docx", "/m/Budget.xlsx", "/a/notes.txt", "/b/notes.txt"};
  // Two entries share the id "t1", to show that an id leads to its first entry only. The second
  // one stays waiting even when another assignment names "t1".
  std::vector<IpcTodoItem> list = {waiting("t1", TaskType::Doc), waiting("t2", TaskType::Excel),
                                   waiting("t3", TaskType::Excel, "budget", TodoStatus::Completed),
                                   waiting("t4", TaskType::Doc), waiting("t1", TaskType::Doc)};
  // Only the first and the last take effect. The second finds "t1" already attached, "t3" is
  // completed, "zz" is not in the list and "notes.txt" fits two paths. The two "t2" entries
  // without a usable file leave it waiting, so the last one can still attach it.
  const std::vector<RawAssignment> assignments = {
      {"t1", "docs\\Plan.DOCX"}, {"t1", "budget.xlsx"}, {"t3", "budget.xlsx"}, {"zz", "budget.xlsx"},
      {"t2", std::nullopt},       {"t2", "  "},          {"t4", "notes.txt"},   {"t2", "/m/Budget.xlsx"}};
  EXPECT_EQ(apply_todo_assignments(list, assignments, paths), 2U);
  // The attached path is the stored one, "/m/docs/plan.docx", not the spelling from the answer.
  EXPECT_EQ(list[0].target_files, std::vector<std::string>{"/m/docs/plan.docx"});
  EXPECT_EQ(list[1].target_files, std::vector<std::string>{"/m/Budget.xlsx"});
  for (std::size_t i : {2U, 3U, 4U}) EXPECT_EQ(list[i].attribution, TodoAttribution::NeedsFile) << i;
}

// Code and general to-dos take whatever file arrives, while the excel, ppt and doc ones need a
// fitting extension.
TEST(TodoAssignmentAnswerTest, OneNewFileBindsTheTypesItSuits) {
  struct Case {
    std::string path;
    std::vector<std::string> bound;
  };
  // The extension is compared without regard to case. A name such as ".xlsx" is all name and no
  // extension, and "..", "Makefile" and the empty path have none either, so only code and general
  // are bound.
  const Case cases[] = {
      {"/in/Budget.XLSX", {"excel", "code", "general"}},
      {"/in/deck.pptx", {"ppt", "code", "general"}},
      {"/in/memo.pdf", {"doc", "code", "general"}},
      {"/in/data.csv", {"excel", "code", "general"}},
      {"/in/Makefile", {"code", "general"}},
      {"/in/.xlsx", {"code", "general"}},
      {"/in/..", {"code", "general"}},
      {"", {"code", "general"}},
  };
  for (const auto& c : cases) {
    // Built again for each case, since binding changes the entries. Their order is the order the
    // expected ids are written in. The completed one must stay unbound although its type takes
    // every file.
    std::vector<IpcTodoItem> list = {waiting("excel", TaskType::Excel), waiting("ppt", TaskType::Ppt),
                                     waiting("doc", TaskType::Doc), waiting("code", TaskType::Code),
                                     waiting("general", TaskType::General),
                                     waiting("done", TaskType::General, "budget sheet", TodoStatus::Completed)};
    // Already marked as filed but without a path, so an overwrite would show. It is added last
    // because the final check reads list.back().
    auto filed = todos::new_todo_item("filed", "Already on a file");
    filed.attribution = TodoAttribution::File;
    list.push_back(filed);
    EXPECT_EQ(bind_single_file_todos(list, c.path), c.bound.size()) << c.path;
    std::vector<std::string> bound;
    for (const auto& todo : list) {
      // Skipped because it carries the File attribution from the start and would be counted as
      // newly bound.
      if (todo.id == "filed") continue;
      if (todo.attribution == TodoAttribution::File) {
        bound.push_back(todo.id);
        EXPECT_EQ(todo.target_files, std::vector<std::string>{c.path}) << c.path;
        // Binding clears the group key and keeps its text as the spent hint, so "budget sheet"
        // moves from one field to the other.
        EXPECT_EQ(todo.group_key, std::nullopt);
        EXPECT_EQ(todo.spent_hint, "budget sheet");
      }
    }
    EXPECT_EQ(bound, c.bound) << c.path;
    EXPECT_EQ(list.back().target_files, std::nullopt);
  }
}

// One new file takes the waiting to-dos by rule only when those that name a document name
// this file; a to-do waiting for another document is left to the model.
TEST(TodoAssignmentAnswerTest, TheRuleTakesOnlyToDosThatNameNoDocumentOrTheNewFile) {
  // Replaces the standard description, for the case where the file is named there and not in the
  // key.
  auto described = [](std::string id, std::optional<std::string> key, std::string description) {
    auto todo = waiting(std::move(id), TaskType::Doc, std::move(key));
    todo.description = std::move(description);
    return todo;
  };
  struct Case {
    std::string name;
    std::vector<IpcTodoItem> list;
    std::string path;
    bool by_rule;
  };
  // The file name must appear as whole words: "budget" is found in "budget sheet" but not in
  // "budgeting". An empty key counts as no document, like nullopt, and a completed to-do's key is
  // ignored. In "two documents" both keys contain "team list", yet they differ, so the rule does
  // not take them.
  const Case cases[] = {
      {"another file named", {waiting("t1", TaskType::Doc, "agenda.md")}, "/in/Team list.docx", false},
      {"another document named", {waiting("t1", TaskType::Doc, "quarterly plan")}, "/in/Team list.docx", false},
      {"the name without extension", {waiting("t1", TaskType::Excel)}, "/in/Budget.XLSX", true},
      {"the whole name", {waiting("t1", TaskType::Doc, "TEAM LIST.docx")}, "/in/Team list.docx", true},
      {"the description names it", {described("t1", "roster", "Add Ada to the team list")}, "/in/Team list.docx", true},
      {"only part of a word", {waiting("t1", TaskType::Doc, "budgeting")}, "/in/budget.xlsx", false},
      {"no document named", {waiting("t1", TaskType::Code, std::nullopt), waiting("t2", TaskType::Doc, "")},
       "/in/tool.py", true},
      {"another file, but done", {waiting("t1", TaskType::Doc, "agenda.md", TodoStatus::Completed)},
       "/in/Team list.docx", true},
      {"two documents", {waiting("t1", TaskType::Doc, "team list"), waiting("t2", TaskType::Doc, "team list v2")},
       "/in/Team list.docx", false},
  };
  for (const auto& c : cases) EXPECT_EQ(binds_by_rule(c.list, c.path), c.by_rule) << c.name;
}

// The filed to-do gets no line because it is not waiting for a file. The completed one does get a
// line, so these lines do not look at the status, unlike apply_todo_assignments.
TEST(TodoAssignmentAnswerTest, PromptLinesAndTheBuiltInPrompt) {
  auto filed = todos::new_todo_item("f1", "Filed already");
  const std::vector<IpcTodoItem> list = {waiting("t1", TaskType::Excel),
                                         waiting("t2", TaskType::Ppt, std::nullopt, TodoStatus::Completed), filed};
  const auto lines = waiting_todo_lines(list);
  EXPECT_EQ(lines,
            "- id: t1 | task: Update the t1 | document mentioned: budget sheet | type: Excel\n"
            "- id: t2 | task: Update the t2 | document mentioned: (unnamed) | type: PPT\n");
  // Both texts go in unchanged. The line break that ends "L\n" is kept in addition to the prompt's
  // own two, which is why three stand before "Files:".
  EXPECT_EQ(built_in_assignment_prompt("L\n", "F"),
            "Assign each to-do to one attached file. Return JSON "
            "{\"assignments\":[{\"todo_id\":\"...\",\"file\":\"...\"}]}.\n\nTo-dos:\nL\n\n\nFiles:\nF");
}

}  // namespace
}  // namespace quorvil::workstream
