// The workstream's pipeline commands through the dispatcher. With the agent server the
// program starts from the key file and model_peer behind it: a pasted transcript becomes a
// meeting with its line, to-dos, summary and artifacts; an audio file fills a meeting or makes
// one; a stored meeting is processed again, and a summary that meets an edited note is
// dropped. Without a server: the arguments, and the failures that come before any model.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>

#include "app/event_bridge.h"
#include "core/ids.h"
#include "sessions/session_manager.h"
#include "sessions/session_notes.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "storage/transcript_store.h"
#include "support/agent_sidecar.h"
#include "support/command_harness.h"
#include "support/pipeline_model.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "todos/todo_store.h"
#include "tools/tool_registry.h"

namespace quorvil::workstream {
namespace {

namespace fs = std::filesystem;
using core::Json;
using testing::PipelineModel;
constexpr std::chrono::seconds kRunLimit{180};
constexpr std::string_view kTranscript = "Ada: The budget goes out on Friday. Bo sends it to Ada and books the venue.";

// Each event straight to the web views, in the order the commands publish them.
class DirectEmitter final : public app::EventEmitter {
 public:
  explicit DirectEmitter(shell::Shell& shell) : m_shell(shell) {}
  void emit(app::BridgeEvent event) override {
    auto [name, payload] = app::bridge_event_message(event);
    (void)m_shell.emit_all(name, payload);
  }

 private:
  shell::Shell& m_shell;
};

// The speech tool, answering what the test sets and keeping the arguments of every call.
class ScriptedSpeechTool final : public tools::McpTool {
 public:
  const tools::McpToolDefinition& definition() const override { return m_definition; }
  core::Result<Json> call(const Json& arguments) override {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(arguments);
    return m_answer;
  }
  void answer(core::Result<Json> answer) {
    std::lock_guard lock(m_mutex);
    m_answer = std::move(answer);
  }
  std::vector<Json> calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }

 private:
  tools::McpToolDefinition m_definition{"asr_transcribe", "", Json::object()};
  mutable std::mutex m_mutex;
  core::Result<Json> m_answer = Json::object();
  std::vector<Json> m_calls;
};

const Json kSpeech = {{"transcript", "Hi there. The budget goes out on Friday."},
                      {"segments",
                       {{{"text", "Hi there."}, {"startMs", 1200}, {"endMs", 1900}, {"speaker", "A"}},
                        {{"text", "The budget goes out on Friday."}, {"startMs", 2000}, {"endMs", 2600}}}},
                      {"language", "en"},
                      {"durationMs", 2600}};

class PipelineCommandsTest : public testing::ProgramAgentTest {
 protected:
  void SetUp() override {
    ProgramAgentTest::SetUp();
    env.set("OPENCODE_PROMPTS_DIR", (fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts").string());
    harness.shell().set_event_observer([this](const shell::EmittedEvent& event) {
      std::lock_guard lock(m_mutex);
      m_events.emplace_back(event.event, event.payload);
    });
    harness.states().manage(std::make_shared<app::EventEmitterState>(
        app::EventEmitterState{std::make_shared<DirectEmitter>(harness.shell())}));
    tools::ToolRegistry registry{"test-tools", "1"};
    if (with_speech_tool) registry.register_tool(speech);
    harness.states().manage(std::make_shared<tools::McpServerState>(std::move(registry)));
    harness.states().manage(std::make_shared<sessions::SessionManagerState>(
        sessions::SessionManagerState{std::make_shared<sessions::SessionManager>(sessions::resolve_sessions_root())}));
  }
  void TearDown() override {
    testing::stop_program_agent_servers();
    ProgramAgentTest::TearDown();
  }

  Json call(const std::string& name, const Json& arguments) {
    auto answer = harness.call(name, arguments, {}, kRunLimit);
    EXPECT_TRUE(answer) << answer.error().message;
    if (!answer) return Json();
    EXPECT_TRUE(answer->ok) << answer->error_text();
    return answer->value;
  }
  std::string rejection(const std::string& name, const Json& arguments) {
    auto answer = harness.call(name, arguments);
    if (!answer) return answer.error().message;
    EXPECT_FALSE(answer->ok) << answer->value.dump();
    return answer->error_text();
  }

  // The events of these names since the last clear, in order.
  std::vector<std::pair<std::string, Json>> events(std::initializer_list<std::string_view> names) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::pair<std::string, Json>> out;
    for (const auto& event : m_events) {
      for (auto name : names) {
        if (event.first == name) out.push_back(event);
      }
    }
    return out;
  }
  std::vector<std::string> names(const std::vector<std::pair<std::string, Json>>& events) const {
    std::vector<std::string> out;
    for (const auto& event : events) out.push_back(event.first);
    return out;
  }
  void clear_events() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
  }

  static fs::path meetings_folder() { return sessions::scoped_storage_root(sessions::resolve_sessions_root()).value(); }
  static fs::path folder(const std::string& id) { return meetings_folder() / id; }
  static std::vector<std::string> meeting_ids() {
    std::vector<std::string> ids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(meetings_folder(), ec)) ids.push_back(entry.path().filename());
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  static std::vector<sessions::TranscriptLine> stored_lines(const std::string& id) {
    return sessions::load_speaker_state(sessions::resolve_sessions_root(), id).value().lines;
  }
  static std::vector<todos::IpcTodoItem> stored_todos(const std::string& id) {
    return todos::read_session_todos(sessions::resolve_sessions_root(), id).value();
  }
  static std::size_t artifact_count() {
    std::error_code ec;
    const fs::path dir = sessions::account_artifacts_dir();
    return fs::exists(dir, ec) ? static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {})) : 0;
  }
  static bool is_v4_uuid(const std::string& id) { return core::canonical_uuid(id) == id && id[14] == '4'; }

  // A stored meeting with one line and one to-do.
  std::string make_meeting(const std::string& id, const std::string& text) {
    const auto root = sessions::resolve_sessions_root();
    sessions::SessionMetadata record;
    record.id = id;
    record.name = "Meeting " + id;
    record.state = sessions::SessionState::Ready;
    record.created_at = record.updated_at = "2026-03-01T10:00:00+00:00";
    fs::create_directories(folder(id) / "data");
    EXPECT_TRUE(sessions::save_session_metadata(root, record));
    sessions::TranscriptLine line;
    line.id = "l1";
    line.text = text;
    EXPECT_TRUE(sessions::save_final_transcript(root, id, {line}));
    return id;
  }

  bool with_speech_tool = true;
  std::shared_ptr<ScriptedSpeechTool> speech = std::make_shared<ScriptedSpeechTool>();
  testing::CommandHarness harness;

 private:
  mutable std::mutex m_mutex;
  std::vector<std::pair<std::string, Json>> m_events;
};

TEST_F(PipelineCommandsTest, APastedTranscriptBecomesAMeetingWithItsToDosAndSummary) {
  PipelineModel model(root / "api_keys.toml");
  model.answer(testing::kTwoTasks, testing::kSummaryAnswer);

  const Json answer = call("submit_transcript", {{"params", {{"text", kTranscript}, {"sessionName", "Budget review"}}}});
  ASSERT_TRUE(answer.contains("data")) << answer.dump();
  const std::string id = answer["data"].value("sessionId", "");
  EXPECT_EQ(answer.dump(), Json::parse(R"({"success":true,"data":{"sessionId":")" + id +
                                       R"(","stage":"ready","tasksFound":2,"tasksExecuted":0,"success":true}})")
                               .dump());
  EXPECT_EQ(sessions::load_session_metadata(sessions::resolve_sessions_root(), id).value().name, "Budget review");

  // The line, the ready state and the list reach the front end in this order.
  const auto told = events({"transcript:line", "session:state_changed", "todo:list"});
  ASSERT_EQ(names(told), (std::vector<std::string>{"transcript:line", "session:state_changed", "todo:list"}));
  EXPECT_EQ(told[0].second["sessionId"], id);
  EXPECT_EQ(told[0].second["text"], kTranscript);
  EXPECT_EQ(told[1].second, (Json{{"sessionId", id}, {"state", "ready"}}));
  ASSERT_EQ(told[2].second.size(), 2u) << told[2].second.dump();

  // The stored line: a fresh id, the text unchanged, at 0, nothing else.
  const Json stored = Json::parse(std::ifstream(folder(id) / "data" / "transcript.json"));
  ASSERT_EQ(stored.size(), 1u) << stored.dump();
  EXPECT_TRUE(is_v4_uuid(stored[0]["id"])) << stored.dump();
  EXPECT_EQ(stored[0]["text"], kTranscript);
  EXPECT_EQ(stored[0]["timestamp"], 0);
  EXPECT_EQ(stored[0].size(), 3u) << stored.dump();

  const auto todos = stored_todos(id);
  ASSERT_EQ(todos.size(), 2u);
  EXPECT_EQ(todos[0].description, "Send the budget to Ada");
  EXPECT_EQ(todos[1].description, "Book the venue");
  for (const auto& todo : todos) {
    EXPECT_TRUE(is_v4_uuid(todo.id)) << todo.id;
    EXPECT_EQ(todo.status, todos::TodoStatus::Pending);
    EXPECT_EQ(todo.priority, todos::TodoPriority::High);
  }
  EXPECT_EQ(told[2].second, todos::todo_items_to_json(todos));
  const std::string summary = testing::read_file(folder(id) / "summary.md");
  EXPECT_NE(summary.find("- The budget goes out on Friday."), std::string::npos) << summary;
  EXPECT_NE(summary.find("Book the venue"), std::string::npos) << summary;
  EXPECT_EQ(artifact_count(), 3u);

  // The model was asked for the tasks, then for the summary with the to-do lines.
  const auto prompts = model.prompts();
  const auto asked = [&prompts](std::string_view part) {
    return std::find_if(prompts.begin(), prompts.end(),
                        [part](const std::string& p) { return p.find(part) != std::string::npos; });
  };
  const auto extraction = asked(testing::kExtractionPromptMark);
  const auto summarising = asked("- Send the budget to Ada\n- Book the venue");
  ASSERT_NE(extraction, prompts.end());
  ASSERT_NE(summarising, prompts.end());
  EXPECT_LT(extraction, summarising);
  EXPECT_NE(extraction->find(kTranscript), std::string::npos) << *extraction;
  EXPECT_NE(summarising->find(kTranscript), std::string::npos) << *summarising;

  // The array form with null fields; a meeting named by default.
  const Json listed = call("submit_transcript", {{"params", {"Bo books the venue.", nullptr, nullptr}}});
  ASSERT_EQ(listed["success"], true) << listed.dump();
  EXPECT_EQ(sessions::load_session_metadata(sessions::resolve_sessions_root(), listed["data"].value("sessionId", ""))
                .value()
                .name,
            "Manual Transcript");

  // Without a text nothing is made.
  const auto before = meeting_ids();
  EXPECT_EQ(rejection("submit_transcript", {{"params", {{"sessionName", "Nothing"}}}}),
            "invalid args `params` for command `submit_transcript`: missing field `text`");
  EXPECT_EQ(meeting_ids(), before);

  // An answer without a task array: the meeting stays with its transcript only.
  model.answer("Nothing was agreed.", testing::kSummaryAnswer);
  EXPECT_EQ(call("submit_transcript", {{"params", {{"text", "We only chatted."}}}}),
            (Json{{"success", false},
                  {"error", "Task extraction failed: Parsing failed: JSON parse error: could not extract task array"}}));
  const auto after = meeting_ids();
  std::vector<std::string> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  ASSERT_EQ(added.size(), 1u);
  const std::string bare = added[0];
  EXPECT_EQ(stored_lines(bare).size(), 1u);
  EXPECT_FALSE(fs::exists(folder(bare) / "data" / "todos.json"));
  EXPECT_FALSE(fs::exists(folder(bare) / "summary.md"));
}

}  // namespace
}  // namespace quorvil::workstream
