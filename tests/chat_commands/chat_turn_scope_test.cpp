// Chat turns with the program's own model jobs behind them (task_execution for the turn,
// meeting_summary for the summary the agent asks for). The turn's agent works in the meeting's
// own agent session, in the meeting's folder: its shell commands and file tools write the
// meeting's output folder, never the program's records of the meeting nor another meeting.
// The tasks around the turns (a question outside a meeting, the meeting's title, the
// companion's digest) each work in a folder of their own.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <future>
#include <set>

#include <fmt/format.h>

#include "agent/agent_home.h"
#include "chat_commands/chat_turn.h"
#include "chat_commands/chat_reply.h"
#include "chat_commands/chat_turn_fixture.h"
#include "local_servers/kestro_routes.h"
#include "support/net_helpers.h"
#include "support/pipeline_model.h"
#include "support/profile_peer.h"
#include "support/summary_meeting.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "workstream/unified_run.h"

namespace quorvil::chat_commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using turn_testing::ChatTurnTest;
using turn_testing::kTurnLimit;

json chat_shell_call(const std::string& command) {
  return {{"name", "bash"}, {"arguments", {{"command", command}, {"description", "Run a command"}}}};
}

json chat_add_file_call(const fs::path& file, const std::string& line) {
  return {{"name", "apply_patch"},
          {"arguments", {{"patchText", "*** Begin Patch\n*** Add File: " + file.string() + "\n+" + line + "\n*** End Patch"}}}};
}

// The turn's own model jobs through the relay; the task_execution model calls tools. The
// cases share the agent server the program starts from the key file and one fake model, put
// back as they started after each; the program's start in each case takes the running server.
class ChatTurnScopeTest : public ChatTurnTest {
 protected:
  void SetUp() override {
    ChatTurnTest::SetUp();
    testing::script_peer(peer, {{"/api/model-job-profiles",
                                 {{{"json", testing::profile_document_json(
                                                {{"task_execution", testing::relay_profile_json("gpt-relay")},
                                                 {"meeting_summary", testing::toolless_relay_profile_json()}})}}}}});
    ASSERT_NO_FATAL_FAILURE(start_shared_from_key_file(root / "api_keys.toml"));
  }

  // The suite's model, also its product server.
  const testing::PeerProcess& peer = shared_model();
};

// Turns under key files that give the agent server no model, or none at all: the program
// starts its own agent servers from each, in each case afresh.
class ChatTurnKeyFileTest : public ChatTurnTest {
 protected:
  bool shares_server() const override { return false; }
  void TearDown() override {
    testing::stop_program_agent_servers();
    ChatTurnTest::TearDown();
  }
};

TEST_F(ChatTurnScopeTest, AChatTurnsAgentWritesOnlyTheMeetingsOutputFolder) {
  meeting("m2");
  fs::create_directories(folder("m1") / "output");  // as every meeting is made
  testing::write_file(folder("m2") / "output" / "plan.md", "plan v1");
  auto first = testing::run(run_chat_turn(params("Open the meeting"), job_context()), kTurnLimit);
  ASSERT_TRUE(first) << first.error().message;

  const std::vector<fs::path> refused = {folder("m1") / "data" / "chat.json", folder("m1") / "session.json",
                                         folder("m1") / "transcript.md", folder("m2") / "output" / "plan.md"};
  std::map<fs::path, std::string> before;
  json calls = json::array();
  for (const auto& target : refused) {
    before[target] = testing::read_file(target);
    calls.push_back(chat_shell_call(fmt::format("echo scribbled >> '{}'", target.string())));
  }
  calls.push_back(chat_add_file_call(folder("m1") / "data" / "scribbled.json", "{}"));
  calls.push_back(chat_shell_call(fmt::format("echo drafted > '{}'", (folder("m1") / "output" / "draft.md").string())));
  testing::script_replies(peer, json::array({{{"contains", "Draft the minutes"}, {"tools", calls}, {"text", "Drafted."}}}));
  {
    std::lock_guard lock(m_mutex);
    m_events.clear();
  }
  auto turn = testing::run(run_chat_turn(params("Draft the minutes"), job_context()), kTurnLimit);
  ASSERT_TRUE(turn) << turn.error().message;
  EXPECT_FALSE(turn->terminal_error);

  for (const auto& target : refused) {
    const std::string now = testing::read_file(target);
    EXPECT_EQ(now.find("scribbled"), std::string::npos) << target;
    // The program itself goes on writing its records: the chat and the meeting's record.
    if (target.filename() != "chat.json" && target.filename() != "session.json") {
      EXPECT_EQ(now, before[target]) << target;
    }
  }
  EXPECT_FALSE(fs::exists(folder("m1") / "data" / "scribbled.json"));
  const auto kept = history();
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back().content, "Drafted.");
  EXPECT_EQ(testing::read_file(folder("m1") / "output" / "draft.md"), "drafted\n");
  EXPECT_EQ(std::ranges::count(event_names(), std::string("file:edited")), 1);
  EXPECT_EQ(std::ranges::count(event_names(), std::string("run:file_edited")), 1);
  // The meeting's agent session is the one kept in its record.
  auto record = storage::load_session_metadata(m_store, "m1");
  ASSERT_TRUE(record) << record.error().message();
  auto sessions = testing::run(m_manager->agent_session_cache());
  ASSERT_TRUE(sessions.contains("m1"));
  EXPECT_EQ(record->opencode_session_id, sessions.at("m1"));
}

// A key file that gives the agent server no model provider, or that cannot be read, with
// nobody signed in: the agent answers nothing, and the turn's error, stored and sent as
// always, comes with the sentence the finish gives for that key file.
TEST_F(ChatTurnKeyFileTest, ATurnWithoutAModelProviderSaysSoAboveItsError) {
  const struct {
    const char* name;
    std::string key_file;
    std::string advice;
  } cases[] = {
      {"no provider", fmt::format("[opencode]\nbase_url = \"\"\nport = {}\n", testing::free_tcp_port()),
       std::string(workstream::kNoModelProvider)},
      {"unreadable key file", "[opencode\n", "Failed to load API keys config: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(root / "api_keys.toml", c.key_file);
    {
      std::lock_guard lock(m_mutex);
      m_events.clear();
    }
    auto turn = testing::run(run_chat_turn(params("Who owns the budget?"), job_context()), kTurnLimit);
    ASSERT_TRUE(turn) << turn.error().message;
    ASSERT_TRUE(turn->terminal_error);
    const auto& failed = *turn->terminal_error;
    ASSERT_TRUE(failed.error.starts_with("Opencode error: ")) << failed.error;
    ASSERT_TRUE(failed.advice);
    EXPECT_TRUE(failed.advice->starts_with(c.advice)) << *failed.advice;
    const json sent = chat_events().back();
    EXPECT_EQ(sent["type"], "error");
    EXPECT_EQ(sent["error"], failed.error);
    EXPECT_EQ(sent["advice"], *failed.advice);
    EXPECT_EQ(send_message_result_json(*turn)["terminalError"]["advice"], *failed.advice);
    EXPECT_EQ(history().back().content, "Error: " + failed.error.substr(std::string_view("Opencode error: ").size()));
    testing::stop_program_agent_servers();
  }
}

// The summary the agent asks for is made by the meeting's summary job: its reply says so; a
// stop while the summary is being written ends the run cancelled and leaves no summary.
TEST_F(ChatTurnScopeTest, TheSummaryTheAgentAsksForIsMadeOrStoppedWithTheRun) {
  testing::seed_summary_meeting(m_store, "m1");
  const std::string action = "```agent_action\n{\"type\":\"generate_summary\"}\n```";
  const std::string spoken = "I will write the launch plan.";
  testing::script_replies(peer, json::array({{{"contains", "Summarise the meeting"}, {"text", action}},
                                             {{"contains", spoken}, {"text", testing::kGeneratedAnswer}}}));
  auto made = testing::run(run_chat_turn(params("Summarise the meeting"), job_context()), kTurnLimit);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_FALSE(made->terminal_error);
  EXPECT_EQ(run_types(), (std::vector<std::string>{"status", "final"}));
  EXPECT_EQ(history().back().content, kSummaryGeneratedReply);
  const std::string summary = testing::read_file(folder("m1") / "summary.md");
  EXPECT_NE(summary.find("We ship the budget on Friday."), std::string::npos) << summary;

  testing::script_replies(peer, json::array({{{"contains", "Summarise it once more"}, {"text", action}},
                                             {{"contains", spoken}, {"text", testing::kGeneratedAnswer}, {"hold", "summary"}}}));
  {
    std::lock_guard lock(m_mutex);
    m_events.clear();
  }
  const std::size_t asked_before = testing::peer_requests(peer).size();
  auto stopped = std::async(std::launch::async, [&] {
    return testing::run(run_chat_turn(params("Summarise it once more"), job_context()), kTurnLimit);
  });
  ASSERT_TRUE(testing::wait_until(
      [&] {
        const auto requests = testing::peer_requests(peer);
        for (std::size_t i = asked_before; i < requests.size(); ++i) {
          const auto& body = requests[i]["body"];
          if (body.is_string() && body.get<std::string>().find(spoken) != std::string::npos) return true;
        }
        return false;
      },
      kTurnLimit));
  auto taken = m_cancel->take("m1");
  ASSERT_TRUE(taken);
  taken->cancel.send();
  auto ended = stopped.get();
  testing::release_held_answers(peer, "summary");
  ASSERT_TRUE(ended) << ended.error().message;
  EXPECT_FALSE(ended->terminal_error);
  EXPECT_EQ(run_types(), (std::vector<std::string>{"status", "error"}));
  EXPECT_EQ(chat_events().back()["error"], "cancelled");
  EXPECT_EQ(history().back().content, "Summarise it once more");
  EXPECT_EQ(testing::read_file(folder("m1") / "summary.md"), summary);
}

// A question asked outside any meeting is a task of its own: its agent works in a fresh folder
// of its own, which is all its file tools may write, and never in a meeting's folder.
TEST_F(ChatTurnScopeTest, AQuestionOutsideAMeetingWritesOnlyItsOwnFolder) {
  fs::create_directories(folder("m1") / "output");  // as every meeting is made
  const fs::path planted = folder("m1") / "output" / "planted.md";
  testing::script_replies(peer, json::array({{{"contains", "Tidy the notes"},
                                              {"tools", {chat_add_file_call(planted, "planted"),
                                                         chat_add_file_call("kept.md", "kept")}},
                                              {"text", "Tidied."}}}));
  auto answer = m_harness.call("chat_send_message", {{"message", "Tidy the notes"}, {"attachments", nullptr}}, {},
                               kTurnLimit);
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->error_text() : answer.error().message);
  EXPECT_EQ(answer->value["success"], true);
  EXPECT_EQ(answer->value["data"], "Tidied.");

  EXPECT_FALSE(fs::exists(planted));
  const std::string refusal =
      "Quorvil blocked this: outside the session boundary: an agent outside a meeting writes only its own folder: " +
      planted.string() + " (quorvil-fs-guard)";
  bool refused = false;
  for (const auto& request : testing::peer_requests(peer)) {
    refused = refused || request["body"].get<std::string>().find(refusal) != std::string::npos;
  }
  EXPECT_TRUE(refused) << refusal;
  // What the agent wrote in its own folder is kept there.
  const fs::path tasks = storage::user_data_dir() / agent::current_account_scope() / "agent-tasks";
  std::vector<fs::path> kept;
  std::error_code ec;
  for (auto entry = fs::recursive_directory_iterator(tasks, ec); !ec && entry != fs::recursive_directory_iterator();
       entry.increment(ec)) {
    if (entry->is_regular_file()) kept.push_back(entry->path());
  }
  ASSERT_EQ(kept.size(), 1u) << tasks;
  EXPECT_EQ(kept[0].filename(), "kept.md");
  EXPECT_EQ(testing::read_file(kept[0]), "kept\n");
}

// The companion's digest and a meeting's title task run in fresh folders of their own, never in
// the account's sessions folder, nor the title in the meeting's folder that the turn's agent
// had: their sessions are made there and their turns sent with them, and what the title's
// agent writes lands in its own folder, which only its user may enter.
TEST_F(ChatTurnScopeTest, TheDigestAndTheTitleTaskWorkInFoldersOfTheirOwn) {
  auto get = [this](std::string path) {
    core::net::HttpRequest request;
    request.url = std::move(path);
    return json::parse(send(std::move(request)).body);
  };
  std::set<std::string> earlier;
  for (const auto& session : get("/session")) earlier.insert(session["id"].get<std::string>());

  meeting("m2", true);
  testing::script_replies(peer, json::array({{{"contains", "Write a short title"},
                                              {"tools", {chat_add_file_call("title-note.md", "noted")}},
                                              {"text", "Budget approval."}},
                                             {{"contains", "kestrel"}, {"text", "Kestrel day."}},
                                             {{"contains", "Who approved it"}, {"text", "Ada approved it."}}}));
  auto turn = testing::run(run_chat_turn(params("Who approved it?", "m2"), job_context()), kTurnLimit);
  ASSERT_TRUE(turn) << turn.error().message;
  EXPECT_FALSE(turn->terminal_error);
  ASSERT_TRUE(testing::wait_until(
      [&] {
        auto record = storage::load_session_metadata(m_store, "m2");
        return record && record->name == "Budget approval";
      },
      kTurnLimit))
      << "the title task named the meeting";
  const local_servers::KestroRoutes routes{m_harness.app()};
  auto digest = testing::run(
      local_servers::kestro_digest(core::Json{{"sessions", {{{"id", "m1"}, {"summary", "kestrel"}}}}}, routes),
      kTurnLimit);
  ASSERT_TRUE(digest) << digest.error().message;
  EXPECT_EQ(*digest, core::Json({{"summary", "Kestrel day."}}));

  const fs::path tasks = storage::user_data_dir() / agent::current_account_scope() / "agent-tasks";
  std::set<std::string> task_folders;
  for (const auto& session : get("/session")) {
    const std::string id = session["id"];
    if (earlier.contains(id)) continue;
    const std::string directory = session["directory"];
    EXPECT_NE(directory, agent::agent_directory()) << id;
    if (fs::path(directory).parent_path() == tasks) task_folders.insert(directory);
    for (const auto& message : get("/session/" + id + "/message")) {
      if (message["info"]["role"] != "assistant") continue;
      EXPECT_EQ(message["info"]["path"]["cwd"], directory) << id;
    }
  }
  // The turn's own session is the meeting's; the title's and the digest's are their own.
  EXPECT_EQ(task_folders.size(), 2u);
  const fs::path note = [&] {
    for (const auto& folder : task_folders) {
      if (fs::exists(fs::path(folder) / "title-note.md")) return fs::path(folder) / "title-note.md";
    }
    return fs::path();
  }();
  ASSERT_FALSE(note.empty()) << "the title's agent wrote in its own folder";
  EXPECT_EQ(testing::read_file(note), "noted\n");
  EXPECT_EQ(fs::status(note.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  // The digest's folder, left empty, is gone.
  for (const auto& folder : task_folders) {
    if (fs::path(folder) != note.parent_path()) EXPECT_FALSE(fs::exists(folder)) << folder;
  }
}

// A question whose reply ends with the model's refusal is answered with that refusal as the
// error, never with it as the agent's answer.
TEST_F(ChatTurnScopeTest, AQuestionTheModelRefusesIsAnsweredWithTheRefusalAsTheError) {
  testing::script_replies(peer, json::array({{{"contains", "Who owns the budget"},
                                              {"status", 400},
                                              {"message", "Was there a typo in the url or port"}}}));
  auto answer = m_harness.call("chat_send_message", {{"message", "Who owns the budget?"}, {"attachments", nullptr}}, {},
                               kTurnLimit);
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->error_text() : answer.error().message);
  EXPECT_EQ(answer->value,
            (core::Json{{"success", false}, {"error", "Agent error: [APIError] Was there a typo in the url or port"}}));
}

}  // namespace
}  // namespace quorvil::chat_commands
