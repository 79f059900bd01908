// Chat turns at their edges, one row each against the real agent server and the fake model: a
// reply that is one well-formed to-do block, a reply with two files_modified blocks, and a
// message of spaces with a file attached: the events of the run, what is stored and asked.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat_commands/chat_turn.h"
#include "chat_commands/chat_turn_fixture.h"
#include "chat_commands/chat_reply.h"
#include "support/profile_peer.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace quorvil::chat_commands {
namespace {

using nlohmann::json;
using turn_testing::ChatTurnTest;
using turn_testing::kTurnLimit;

TEST_F(ChatTurnTest, TurnsAtTheirEdgesStoreAndSayWhatTheReplyMeans) {
  ASSERT_NO_FATAL_FAILURE(start_model());
  const std::string first_edit = "```files_modified\n[{\"path\":\"/o/a.docx\",\"summary\":\"first\"}]\n```";
  const std::string second_edit = "```files_modified\n[{\"path\":\"/o/c.docx\",\"summary\":\"second\"}]\n```";
  struct Row {
    std::string name;
    std::string message;
    bool attach;              // one inline text file
    std::string ask;          // the model is asked this text
    std::string reply;        // its answer
    std::string stored;       // the assistant message kept
    std::string todo;         // found in the to-dos afterwards, when given
  };
  const std::vector<Row> rows = {
      {"one to-do block", "Add the venue task", false, "Add the venue task",
       "```todo_ops\n[{\"op\":\"add\",\"description\":\"Book the venue\",\"group\":\"NEW\",\"taskType\":\"doc\"}]\n```",
       std::string(kTodoListUpdated), "Book the venue"},
      {"two files_modified blocks", "What did you edit?", false, "What did you edit?",
       "Edited.\n" + first_edit + "\nthen\n" + second_edit, "Edited.\n\nthen\n" + second_edit, ""},
      {"spaces with a file", "   ", true, std::string(kNoTextBaseMessage), "Reviewed the notes.", "Reviewed the notes.", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    {
      std::lock_guard lock(m_mutex);
      m_events.clear();
    }
    testing::script_replies(*m_model, json::array({{{"contains", row.ask}, {"text", row.reply}}}));
    auto sent = params(row.message);
    if (row.attach) {
      sent.attachments = std::vector<chat::ChatAttachment>{
          {"notes.txt", "text/plain", "data:text/plain;base64,VGhlIGJ1ZGdldCBpcyBhcHByb3ZlZC4="}};
    }
    auto turn = testing::run(run_chat_turn(sent, context()), kTurnLimit);
    ASSERT_TRUE(turn) << turn.error().message;
    EXPECT_FALSE(turn->terminal_error);
    EXPECT_TRUE(asked(row.ask));
    EXPECT_EQ(run_types(), (std::vector<std::string>{"status", "final"}));
    EXPECT_EQ(chat_events().back()["fullContent"], row.stored);
    const auto kept = history();
    ASSERT_GE(kept.size(), 2u);
    EXPECT_EQ(kept[kept.size() - 2].content, row.message);
    EXPECT_EQ(kept.back().content, row.stored);
    if (!row.todo.empty()) {
      const auto todos = testing::read_file(folder("m1") / "data" / "todos.json");
      EXPECT_NE(todos.find(row.todo), std::string::npos) << todos;
    }
  }
}

// A question about a meeting other than the open one, with a file attached: the file joins the
// open meeting's files, and the answer's to-do block is checked against the list the asked
// meeting's agent was shown, so it is applied at once.
TEST_F(ChatTurnTest, AToDoBlockAboutAMeetingNotOpenIsAppliedRightAfterAnAttachment) {
  ASSERT_NO_FATAL_FAILURE(start_model());
  auto open = testing::run(m_manager->create_session_record(std::string("Open meeting")));
  ASSERT_TRUE(open) << open.error().message();
  testing::script_replies(
      *m_model,
      json::array({{{"contains", "Add the venue task"},
                    {"text", "```todo_ops\n[{\"op\":\"add\",\"description\":\"Book the venue\",\"group\":\"NEW\","
                             "\"taskType\":\"doc\"}]\n```"}}}));
  auto sent = params("Add the venue task");
  sent.attachments = std::vector<chat::ChatAttachment>{
      {"notes.txt", "text/plain", "data:text/plain;base64,VGhlIGJ1ZGdldCBpcyBhcHByb3ZlZC4="}};
  auto turn = testing::run(run_chat_turn(sent, context()), kTurnLimit);
  ASSERT_TRUE(turn) << turn.error().message;
  EXPECT_EQ(testing::run(m_manager->current_context_files()).size(), 1u) << "the file joined the open meeting";
  EXPECT_FALSE(asked("changed while the reply was being written"));
  EXPECT_EQ(history().back().content, kTodoListUpdated);
  const auto todos = testing::read_file(folder("m1") / "data" / "todos.json");
  EXPECT_NE(todos.find("Book the venue"), std::string::npos) << todos;
}

}  // namespace
}  // namespace quorvil::chat_commands
