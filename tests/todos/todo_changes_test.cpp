// Field edits of one to-do, the run state carried from a stored list onto another, the
// (id, description) pairs, and the attached-file resolution of named targets.
#include "todos/todo_changes.h"

#include <gtest/gtest.h>

#include "todos/attached_file_target.h"

namespace quorvil::todos {
namespace {

// The fixed creation time lets two items built from the same arguments compare equal, which the
// whole-item comparisons rely on.
IpcTodoItem todo(std::string id, std::string description, TodoStatus status = TodoStatus::Pending) {
  IpcTodoItem item;
  item.id = std::move(id);
  item.description = std::move(description);
  item.status = status;
  item.created_at = "2026-03-01T10:00:00+00:00";
  return item;
}

// The error is derived from the response, so an expected value such as "e-r3" tells which stored
// item the state came from.
IpcTodoItem ran(std::string id, std::string description, TodoStatus status, std::string response) {
  auto item = todo(std::move(id), std::move(description), status);
  item.error = "e-" + response;
  item.response = response;
  item.completed_at = "2026-03-02T10:00:00+00:00";
  return item;
}

// A stored item is used up by its match. The first "a" takes r1, the second takes r3 even though a
// stored "b" lies between them, and the third finds nothing left and stays as it was.
TEST(OverlayExecutionStateTest, EachStoredToDoServesTheFirstUnmatchedOneOfItsId) {
  // Repeated ids: the first stored "a" goes to the first "a", the second to the second.
  const std::vector<IpcTodoItem> list = {todo("a", "one"), todo("a", "two"), todo("a", "three"), todo("b", "four")};
  const std::vector<IpcTodoItem> stored = {ran("a", "x", TodoStatus::Completed, "r1"),
                                           ran("b", "y", TodoStatus::Failed, "r2"),
                                           ran("a", "z", TodoStatus::Skipped, "r3")};
  // The last argument gives the id to match for the list item at the same position; here it simply
  // repeats the items' own ids.
  const auto out = overlay_execution_state(list, stored, {"a", "a", "a", "b"});
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].status, TodoStatus::Completed);
  EXPECT_EQ(out[0].response, "r1");
  EXPECT_EQ(out[1].status, TodoStatus::Skipped);
  EXPECT_EQ(out[1].error, "e-r3");
  EXPECT_EQ(out[2], list[2]);  // no stored "a" left
  EXPECT_EQ(out[3].status, TodoStatus::Failed);
  EXPECT_EQ(out[3].completed_at, "2026-03-02T10:00:00+00:00");
  // Only the run state moves: descriptions are the list's.
  EXPECT_EQ(out[0].description, "one");
  EXPECT_EQ(out[3].description, "four");
}

TEST(OverlayExecutionStateTest, PastTheEndOfTheIdListAToDoIsMatchedByItsOwnId) {
  const std::vector<IpcTodoItem> list = {todo("a", "one"), todo("b", "two")};
  const std::vector<IpcTodoItem> stored = {ran("b", "y", TodoStatus::Completed, "r"),
                                           ran("c", "z", TodoStatus::Failed, "q")};
  // The first to-do is matched as "c" although its id is "a"; the second by its own id.
  const auto out = overlay_execution_state(list, stored, {"c"});
  // Matching under another id does not rename the to-do: it keeps "a" and takes only the state
  // stored for "c".
  EXPECT_EQ(out[0].id, "a");
  EXPECT_EQ(out[0].status, TodoStatus::Failed);
  EXPECT_EQ(out[1].status, TodoStatus::Completed);
  // With nothing stored, the list comes back equal in every field.
  EXPECT_EQ(overlay_execution_state(list, {}, {}), list);
}

// A field left out of the changes keeps its value, so the changes can be partial. Status,
// attribution and group key are not among the edited fields and must survive an edit that sets all
// five of the others.
TEST(ApplyTodoUpdatesTest, GivenFieldsReplaceAndNewFileToDosKeepNoTargets) {
  auto item = todo("a", "old", TodoStatus::Executing);
  item.attribution = TodoAttribution::File;
  item.group_key = "g";
  apply_todo_updates(item, {"new", TodoPriority::High, TaskType::Doc, std::vector<std::string>{"x.docx"}, "answer"});
  EXPECT_EQ(item.description, "new");
  EXPECT_EQ(item.priority, TodoPriority::High);
  EXPECT_EQ(item.task_type, TaskType::Doc);
  EXPECT_EQ(item.target_files, std::vector<std::string>{"x.docx"});
  EXPECT_EQ(item.response, "answer");
  EXPECT_EQ(item.status, TodoStatus::Executing);
  EXPECT_EQ(item.attribution, TodoAttribution::File);
  EXPECT_EQ(item.group_key, "g");

  // An empty set of changes must alter nothing, not clear the fields it leaves out.
  const auto before = item;
  apply_todo_updates(item, {});
  EXPECT_EQ(item, before);

  // The item still holds x.docx from the first edit. Once it is marked as creating a new file, a
  // change of targets does not store y.docx but leaves the field without a value.
  item.creates_new_file = true;
  TodoFieldChanges targets;
  targets.target_files = std::vector<std::string>{"y.docx"};
  apply_todo_updates(item, targets);
  EXPECT_EQ(item.target_files, std::nullopt);
}

// The result is a list and not a map: the id "b" occurs twice and both pairs are kept in place.
TEST(TodoIdDescriptionPairsTest, PairsFollowTheListOrder) {
  const auto pairs = todo_id_description_pairs({todo("b", "two"), todo("a", "one"), todo("b", "three")});
  const std::vector<std::pair<std::string, std::string>> expected = {{"b", "two"}, {"a", "one"}, {"b", "three"}};
  EXPECT_EQ(pairs, expected);
}

// Case counts for paths starting with a slash but not for drive or share paths, where even "Ä"
// matches "ä". A match returns the attached spelling. A target that already has a folder part, or
// matches nothing, comes back unchanged. Two attached files of one name are ambiguous only if they
// are different paths: C:\\a\\b.docx and C:/a/b.docx are one, and the first spelling wins.
TEST(AttachedFileTargetTest, BareNamesResolveAgainstTheAttachedFiles) {
  struct Case {
    std::string target;
    std::vector<std::string> attached;
    std::string expected;  // "!" + message for a failure
  };
  const std::vector<Case> cases = {
      {"notes.docx", {"/docs/notes.docx"}, "/docs/notes.docx"},
      {"notes.docx", {"/a/notes.docx", "/b/notes.docx"},
       "!Ambiguous file target 'notes.docx': use its full attached path"},
      {"NOTES.docx", {"/a/notes.docx"}, "NOTES.docx"},
      {"NOTES.docx", {"C:\\Docs\\notes.docx"}, "C:\\Docs\\notes.docx"},
      {"Report.DOCX", {"c:\\x\\report.docx"}, "c:\\x\\report.docx"},
      {"b.docx", {"C:\\a\\b.docx", "C:/a/b.docx"}, "C:\\a\\b.docx"},
      {"sub/notes.docx", {"/x/notes.docx"}, "sub/notes.docx"},
      {"D:\\x\\notes.docx", {"/x/notes.docx"}, "D:\\x\\notes.docx"},
      {"missing.txt", {"/x/notes.docx"}, "missing.txt"},
      {"ÄRGER.txt", {"\\\\srv\\share\\ärger.txt"}, "\\\\srv\\share\\ärger.txt"},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_attached_file_target(c.target, c.attached);
    // The leading "!" only marks the row as a failure and is cut off before the message is
    // compared.
    if (c.expected.starts_with('!')) {
      ASSERT_FALSE(resolved) << c.target;
      EXPECT_EQ(resolved.error().message, c.expected.substr(1));
    } else {
      ASSERT_TRUE(resolved) << c.target << ": " << resolved.error().message;
      EXPECT_EQ(*resolved, c.expected) << c.target;
    }
  }
}

TEST(AttachedFileTargetTest, AToDosTargetsResolveInOrderOnceEach) {
  const std::vector<std::string> attached = {"C:\\docs\\plan.docx", "/home/a/notes.txt", "/home/b/notes.txt"};
  using Targets = std::optional<std::vector<std::string>>;
  // A to-do without a target list resolves successfully to an empty list.
  EXPECT_EQ(resolve_todo_target_files(std::nullopt, attached).value(), std::vector<std::string>{});
  // A bare name becomes its attached path; a second spelling of one path is dropped, the first kept.
  EXPECT_EQ(resolve_todo_target_files(Targets({"plan.docx", "C:/docs/plan.docx", "/x/y.md"}), attached).value(),
            (std::vector<std::string>{"C:\\docs\\plan.docx", "/x/y.md"}));
  // One ambiguous name fails the whole to-do, even though the target before it resolves on its
  // own.
  auto ambiguous = resolve_todo_target_files(Targets({"/x/y.md", "notes.txt"}), attached);
  ASSERT_FALSE(ambiguous);
  EXPECT_EQ(ambiguous.error().message, "Ambiguous file target 'notes.txt': use its full attached path");
}

// Backslashes are separators only in drive and share paths. In "/tmp/a\\b" the backslash is an
// ordinary character of the file name, so it is neither converted nor used to split off the name.
TEST(AttachedFileTargetTest, SeparatorsAndFileNamesOfEachKindOfPath) {
  const std::vector<std::pair<std::string, std::string>> normalized = {
      {"C:\\a\\b", "C:/a/b"}, {"\\\\server\\share\\f.txt", "//server/share/f.txt"}, {"/tmp/a\\b", "/tmp/a\\b"},
      {"C", "C"},             {"1:\\a", "1:\\a"}};
  for (const auto& [path, expected] : normalized) EXPECT_EQ(normalize_path_separators(path), expected) << path;
  // A path ending in a separator has an empty file name, and one without a separator is its own
  // file name.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"C:\\a\\b.txt", "b.txt"}, {"/tmp/a\\b.txt", "a\\b.txt"}, {"dir/", ""}, {"report", "report"}};
  for (const auto& [path, expected] : names) EXPECT_EQ(path_file_name(path), expected) << path;
  // A drive path needs a letter followed by a colon at the very start: "C" has no colon and "/C:"
  // starts with a slash, while "z:" is enough without anything after it. For the same reason
  // "1:\\a" above keeps its backslash.
  EXPECT_FALSE(is_drive_or_share_path("C"));
  EXPECT_FALSE(is_drive_or_share_path("/C:"));
  EXPECT_TRUE(is_drive_or_share_path("z:"));
}

}  // namespace
}  // namespace quorvil::todos
