// Many to-do commands of one meeting at once: they are served one after another, so the file,
// the in-memory list and the artifact end up agreeing and no acknowledged change is lost.
#include <gtest/gtest.h>

#include <map>

#include "support/run_task.h"
#include "todo_commands/todo_command_fixture.h"

namespace quorvil::todo_commands {
namespace {

using core::Json;

// Starts fifty to-do commands on one open meeting without waiting between them, then collects the
// answers and compares the stored file, the held list and the last artifact version. No two
// commands name the same seeded to-do, so the expected contents do not depend on which command is
// served first. State is read only after the last answer has arrived.
class TodoConcurrencyTest : public TodoCommandTest {};

TEST_F(TodoConcurrencyTest, FiftyCommandsAtOnceLoseNothing) {
  std::vector<todos::IpcTodoItem> seeded;
  // Ids s0 to s29 form three bands of ten: s0-s9 are edited, s10-s19 skipped and s20-s29 removed.
  // Keep the bands apart, or an edit could meet a to-do that is already gone.
  for (int i = 0; i < 30; ++i) seeded.push_back(item("s" + std::to_string(i), "Seeded " + std::to_string(i)));
  seed("m1", seeded);
  open("m1");

  struct Sent {
    std::string kind;
    std::string target;
    testing::PendingCall call;
  };
  std::vector<Sent> sent;
  for (int i = 0; i < 10; ++i) {
    const auto n = std::to_string(i);
    // invoke hands back a pending call, so the loop goes on while earlier commands are still open;
    // waiting here would serialize them and test nothing.
    sent.push_back({"add", "Added " + n,
                    m_harness.invoke("add_todo", Json{{"request", {{"sessionId", "m1"}, {"description", "Added " + n}}}})});
    sent.push_back({"update", "s" + n,
                    m_harness.invoke("update_todo", Json{{"request", {{"todoId", "s" + n},
                                                                      {"updates", {{"description", "Edited " + n}}}}}})});
    sent.push_back({"skip", "s" + std::to_string(10 + i),
                    m_harness.invoke("skip_todo", Json{{"todoId", "s" + std::to_string(10 + i)}})});
    sent.push_back({"remove", "s" + std::to_string(20 + i),
                    m_harness.invoke("remove_todo", Json{{"request", {{"todoId", "s" + std::to_string(20 + i)}}}})});
    sent.push_back({"add", "More " + n,
                    m_harness.invoke("add_todo", Json{{"request", {{"sessionId", "m1"}, {"description", "More " + n}}}})});
  }
  ASSERT_EQ(sent.size(), 50u);

  std::map<std::string, Json> file_by_id;
  std::vector<std::string> added;
  for (auto& s : sent) {
    auto answer = s.call.wait();
    ASSERT_TRUE(answer && answer->ok) << s.kind << " " << s.target;
    ASSERT_TRUE(answer->value["success"].get<bool>()) << s.kind << ": " << answer->value.dump();
    // The new ids are known only from the answers, so they are gathered here for the lookup in the
    // file.
    if (s.kind == "add") added.push_back(answer->value["data"]["id"]);
  }
  const Json file = todos_file("m1");
  for (const auto& todo : file) file_by_id[todo["id"]] = todo;
  // 30 seeded + 20 added - 10 removed = 40.
  EXPECT_EQ(file.size(), 40u);
  for (const auto& id : added) EXPECT_TRUE(file_by_id.contains(id)) << id;
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(file_by_id["s" + std::to_string(i)]["description"], "Edited " + std::to_string(i));
    EXPECT_EQ(file_by_id["s" + std::to_string(10 + i)]["status"], "skipped");
    EXPECT_FALSE(file_by_id.contains("s" + std::to_string(20 + i)));
  }
  // Compares whole arrays, so order and fields must match as well as ids.
  EXPECT_EQ(todos::todo_items_to_json(testing::run(m_manager->current_todo_list_snapshot())), file);

  // The last version holds the same to-dos in the same order; skips publish nothing.
  const auto versions = artifact_versions("m1");
  ASSERT_EQ(versions.size(), 40u);  // 20 additions, 10 edits, 10 removals
  std::vector<std::string> artifact_ids;
  for (const auto& todo : versions.back().payload["todos"]) artifact_ids.push_back(todo["id"]);
  EXPECT_EQ(artifact_ids, file_ids("m1"));
}

}  // namespace
}  // namespace quorvil::todo_commands
