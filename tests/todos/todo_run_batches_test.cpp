// The batches of an agent run: to-dos sharing their one target go together, the rest alone,
// in the order the run executes them; and the to-dos a run takes when none were picked.
#include "todos/todo_run_batches.h"

#include <gtest/gtest.h>

namespace quorvil::todos {
namespace {

// Leaving the targets out means that none were declared, which is not the same as an empty list.
// In the calls, the outer braces make the optional and the inner ones the list of paths.
IpcTodoItem run_batch_todo(std::string id, std::optional<std::vector<std::string>> targets = std::nullopt) {
  IpcTodoItem item;
  item.id = std::move(id);
  // Built from item.id and not from id, which has already been moved from.
  item.description = "do " + item.id;
  item.target_files = std::move(targets);
  item.created_at = "2026-03-01T10:00:00+00:00";
  return item;
}

// A batch of one carries no target, even when its to-do declares exactly one file.
TodoBatch alone(std::string id) { return TodoBatch{{std::move(id)}, std::nullopt}; }

// The queued ids set the run order; the to-dos are only looked up by id, so their own order does
// not matter.
struct RunBatchCase {
  const char* name;
  std::vector<std::string> queued;
  std::vector<IpcTodoItem> todos;
  std::vector<std::string> attached;
  std::vector<TodoBatch> batches;
};

// Shared batches come first, then ids without a single target, then to-dos that turned out to be
// alone on theirs. Queued as x, a, b, the pair on /m/r.txt therefore runs before x. An id that
// matches no to-do still gets a batch of its own.
TEST(TodoRunBatches, GroupsByTheOneResolvedTarget) {
  const std::vector<RunBatchCase> cases = {
      {"one Windows path written two ways: the first form is the target",
       {"a", "b", "c"},
       {run_batch_todo("a", {{"C:\\docs\\r.docx"}}), run_batch_todo("b", {{"C:/docs/r.docx"}}),
        run_batch_todo("c", {{"C:/docs/r.docx"}})},
       {},
       {TodoBatch{{"a", "b", "c"}, "C:\\docs\\r.docx"}}},
      {"a shared file first, then the unrelated to-do",
       {"x", "a", "b"},
       {run_batch_todo("a", {{"/m/r.txt"}}), run_batch_todo("b", {{"/m/r.txt"}}), run_batch_todo("x", {{"/m/n.txt"}})},
       {},
       {TodoBatch{{"a", "b"}, "/m/r.txt"}, alone("x")}},
      {"two targets, none and an unknown id run alone in run order",
       {"two", "none", "ghost"},
       {run_batch_todo("two", {{"/m/a.txt", "/m/b.txt"}}), run_batch_todo("none")},
       {},
       {alone("two"), alone("none"), alone("ghost")}},
      {"two declared targets naming one file count as one",
       {"d", "e"},
       {run_batch_todo("d", {{"C:\\m\\f.txt", "C:/m/f.txt"}}), run_batch_todo("e", {{"C:/m/f.txt"}})},
       {},
       {TodoBatch{{"d", "e"}, "C:\\m\\f.txt"}}},
      {"an id queued twice joins its group twice",
       {"a", "a"},
       {run_batch_todo("a", {{"/m/r.txt"}})},
       {},
       {TodoBatch{{"a", "a"}, "/m/r.txt"}}},
      {"a bare name becomes the attached path",
       {"a", "b"},
       {run_batch_todo("a", {{"report.txt"}}), run_batch_todo("b", {{"/home/u/report.txt"}})},
       {"/home/u/report.txt"},
       {TodoBatch{{"a", "b"}, "/home/u/report.txt"}}},
      {"ungrouped ids come before the members of one-member groups",
       {"solo", "loose"},
       {run_batch_todo("solo", {{"/m/s.txt"}}), run_batch_todo("loose")},
       {},
       {alone("loose"), alone("solo")}},
      {"nothing queued", {}, {run_batch_todo("a", {{"/m/r.txt"}})}, {}, {}},
  };
  for (const auto& c : cases) {
    auto batches = group_todos(c.queued, c.todos, c.attached);
    ASSERT_TRUE(batches) << c.name << ": " << batches.error().message;
    EXPECT_EQ(*batches, c.batches) << c.name;
  }
}

// The bare name fits two attached paths. Although the other to-do has a clear target, no batches
// are returned at all, only the error.
TEST(TodoRunBatches, AnAmbiguousBareNameFailsTheWholeGrouping) {
  auto batches = group_todos({"a", "b"}, {run_batch_todo("a", {{"/m/r.txt"}}), run_batch_todo("b", {{"notes.txt"}})},
                             {"/one/notes.txt", "/two/notes.txt"});
  ASSERT_FALSE(batches);
  EXPECT_EQ(batches.error().message, "Ambiguous file target 'notes.txt': use its full attached path");
}

// Each to-do differs in what decides: pending and failed ones are taken, a completed one is not,
// and one still waiting for its file is left out even though it has a target. Without targets,
// whether missing or empty, only the to-do that creates a new file is taken.
TEST(TodoRunBatches, RunnableTodosAreOpenAndFiled) {
  auto failed = run_batch_todo("failed", {{"/m/a.txt"}});
  failed.status = TodoStatus::Failed;
  auto done = run_batch_todo("done", {{"/m/a.txt"}});
  done.status = TodoStatus::Completed;
  auto waiting = run_batch_todo("waiting", {{"/m/a.txt"}});
  waiting.attribution = TodoAttribution::NeedsFile;
  auto fresh = run_batch_todo("fresh");
  fresh.creates_new_file = true;
  const std::vector<IpcTodoItem> list = {run_batch_todo("pending", {{"/m/a.txt"}}), failed, done, waiting,
                                         run_batch_todo("empty", std::vector<std::string>{}), run_batch_todo("bare"),
                                         fresh};
  // The ids keep the order of the list.
  EXPECT_EQ(collect_runnable_todo_ids(list), (std::vector<std::string>{"pending", "failed", "fresh"}));
}

}  // namespace
}  // namespace quorvil::todos
