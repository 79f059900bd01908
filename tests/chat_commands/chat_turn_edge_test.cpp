// Chat turns at their edges, one row each against the real agent server and the fake model: a
// reply that is one well-formed to-do block, a reply with two files_modified blocks, a message
// of spaces with a file attached, two inline files of one name, a to-do block on an id the
// list does not hold, a to-do list of repeated ids, an export that fails, and a meeting whose
// record cannot be read: the events of the run, what is stored and asked.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <future>
#include <set>

#include "chat_commands/chat_turn.h"
#include "chat_commands/chat_turn_fixture.h"
#include "chat_commands/chat_reply.h"
#include "support/profile_peer.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "todos/todo_list_artifact.h"

namespace quorvil::chat_commands {
namespace {

using nlohmann::json;
using turn_testing::ChatTurnTest;
using turn_testing::kTurnLimit;

TEST_F(ChatTurnTest, TurnsAtTheirEdgesStoreAndSayWhatTheReplyMeans) {
  ASSERT_NO_FATAL_FAILURE(start_model());
  const std::string first_edit = "```files_modified\n[{\"path\":\"/o/a.docx\",\"summary\":\"first\"}]\n```";
  const std::string second_edit = "```files_modified\n[{\"path\":\"/o/c.docx\",\"summary\":\"second\"}]\n```";
  const chat::ChatAttachment notes{"notes.txt", "text/plain", "data:text/plain;base64,VGhlIGJ1ZGdldCBpcyBhcHByb3ZlZC4="};
  const chat::ChatAttachment other_notes{"notes.txt", "text/plain", "data:text/plain;base64,VGhlIHZlbnVlIGlzIGJvb2tlZC4="};
  // One corrective turn, whose answer holds no block: the list stays as the first row left it.
  const std::string unknown_id_note =
      "Note: the to-do list was not updated because unknown id \"t42\"; the current ids are: t1 (the corrected reply "
      "held no todo_ops block). The list is unchanged \u2014 please ask again.";
  struct Row {
    std::string name;
    std::string message;
    std::vector<chat::ChatAttachment> attachments;
    std::string ask;          // the model is asked this text
    std::string reply;        // its answer
    std::string stored;       // the assistant message kept
    std::string todo;         // found in the to-dos afterwards, when given
    std::vector<std::string> kept_names;  // the stored question's attachments, when given
    std::string record;       // the meeting's session.json before the turn, when given: left as it was
    std::vector<std::string> listed;  // the to-do list before the turn, when given: one to-do per description, all "t1"
    std::string correction;   // the answer to the corrective turn, when one is scripted
    std::string gone;         // missing from the to-dos afterwards, when given
  };
  const std::vector<Row> rows = {
      {"one to-do block", "Add the venue task", {}, "Add the venue task",
       "```todo_ops\n[{\"op\":\"add\",\"description\":\"Book the venue\",\"group\":\"NEW\",\"taskType\":\"doc\"}]\n```",
       std::string(kTodoListUpdated), "Book the venue"},
      {"two files_modified blocks", "What did you edit?", {}, "What did you edit?",
       "Edited.\n" + first_edit + "\nthen\n" + second_edit, "Edited.\n\nthen\n" + second_edit, ""},
      {"spaces with a file", "   ", {notes}, std::string(kNoTextBaseMessage), "Reviewed the notes.", "Reviewed the notes.", ""},
      {"two inline files of one name", "Compare the notes", {notes, other_notes}, "notes (2).txt", "They differ.",
       "They differ.", "", {"notes.txt", "notes (2).txt"}},
      {"an id the to-do list does not hold", "Drop the old task", {}, "Drop the old task",
       "```todo_ops\n[{\"op\":\"remove\",\"id\":\"t42\"}]\n```", unknown_id_note, ""},
      // The ids are made unique and the corrective turn, shown them, removes the one it meant.
      {"a to-do list of repeated ids", "Drop the caterer task", {}, "Drop the caterer task",
       "```todo_ops\n[{\"op\":\"remove\",\"id\":\"t1\"}]\n```", std::string(kTodoListUpdated), "Book the venue", {},
       "", {"Book the venue", "Call the caterer"}, "```todo_ops\n[{\"op\":\"remove\",\"id\":\"t2\"}]\n```",
       "Call the caterer"},
      {"a failing export", "Export the summary", {}, "Export the summary",
       "```agent_action\n{\"type\":\"export_summary_docx\"}\n```", "No meeting summary to export.", ""},
      {"an unreadable session.json", "Is the budget approved?", {}, "Is the budget approved?", "Yes.", "Yes.", "", {},
       "{\"id\": \"m1\", "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    {
      std::lock_guard lock(m_mutex);
      m_events.clear();
    }
    if (!row.record.empty()) testing::write_file(folder("m1") / "session.json", row.record);
    if (!row.listed.empty()) {
      std::vector<todos::IpcTodoItem> listed;
      for (const auto& description : row.listed) listed.push_back(todos::new_todo_item("t1", description));
      ASSERT_TRUE(todos::publish_todo_list_artifact("m1", json{{"todos", todos::todo_items_to_json(listed)}},
                                                    m_harness.app(), "seed"));
    }
    auto replies = json::array({{{"contains", row.ask}, {"text", row.reply}}});
    if (!row.correction.empty()) {
      replies.insert(replies.begin(), json{{"contains", "re-read the list and re-emit"}, {"text", row.correction}});
    }
    testing::script_replies(*m_model, replies);
    auto sent = params(row.message);
    if (!row.attachments.empty()) sent.attachments = row.attachments;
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
    if (!row.kept_names.empty()) {
      std::vector<std::string> names;
      std::set<std::string> paths;
      for (const auto& attachment : kept[kept.size() - 2].attachments) {
        names.push_back(attachment.name);
        paths.insert(attachment.path);
      }
      EXPECT_EQ(names, row.kept_names);
      EXPECT_EQ(paths.size(), row.kept_names.size()) << "each file kept apart";
    }
    if (!row.todo.empty()) {
      const auto todos = testing::read_file(folder("m1") / "data" / "todos.json");
      EXPECT_NE(todos.find(row.todo), std::string::npos) << todos;
      if (!row.gone.empty()) {
        EXPECT_EQ(todos.find(row.gone), std::string::npos) << todos;
      }
    }
    if (!row.record.empty()) {
      EXPECT_EQ(testing::read_file(folder("m1") / "session.json"), row.record);
      meeting("m1");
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

// A second message of the meeting while the first is being answered: the first run ends
// cancelled with no answer kept, the second is answered.
TEST_F(ChatTurnTest, ANewerMessageOfTheMeetingSupersedesTheRunningOne) {
  ASSERT_NO_FATAL_FAILURE(start_model());
  testing::script_replies(*m_model, json::array({{{"contains", "First question"}, {"text", "Late."}, {"hold", "first"}},
                                                 {{"contains", "Second question"}, {"text", "Second."}}}));
  auto first = std::async(std::launch::async,
                          [&] { return testing::run(run_chat_turn(params("First question"), context()), kTurnLimit); });
  ASSERT_TRUE(testing::wait_until([&] { return asked("First question"); }, kTurnLimit));
  auto second = std::async(std::launch::async,
                           [&] { return testing::run(run_chat_turn(params("Second question"), context()), kTurnLimit); });
  auto superseded = first.get();
  testing::release_held_answers(*m_model, "first");
  auto answered = second.get();
  ASSERT_TRUE(superseded) << superseded.error().message;
  ASSERT_TRUE(answered) << answered.error().message;
  EXPECT_FALSE(superseded->terminal_error);
  EXPECT_FALSE(answered->terminal_error);
  std::vector<std::string> first_run;
  for (const auto& event : chat_events()) {
    if (event["runId"] == superseded->run_id && event["type"] != "token") {
      first_run.push_back(event["type"].get<std::string>() + ":" + event.value("error", event.value("state", "")));
    }
  }
  EXPECT_EQ(first_run, (std::vector<std::string>{"status:running", "error:cancelled"}));
  std::vector<std::string> kept;
  for (const auto& message : history()) kept.push_back(message.role + ":" + message.content);
  EXPECT_EQ(kept, (std::vector<std::string>{"user:First question", "user:Second question", "assistant:Second."}));
}

}  // namespace
}  // namespace quorvil::chat_commands
