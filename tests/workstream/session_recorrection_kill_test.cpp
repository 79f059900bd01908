// A re-correction of a finished meeting killed at each of its moments in turn: a child process
// (this program again, running the disabled SessionRecorrectionKillChild test) corrects the
// meeting again with a new file through the agent server it starts itself and reports each
// event of the run ("@@ ..."); the parent kills the child's whole process group at one of them,
// round after round through them. After every kill the meeting keeps its stored state, each of
// its files reads whole, and it opens. The rounds run as four chains side by side
// (support/kill_chains.h), each with its own meeting, model peer and agent servers.
// QUORVIL_RECORRECT_KILLS sets the number of kills (7 by default, one at each moment).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "sessions/session_manager.h"
#include "settings/api_keys_config.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "support/agent_sidecar.h"
#include "support/child_output.h"
#include "support/command_harness.h"
#include "support/kill_chains.h"
#include "support/profile_peer.h"
#include "support/scoped_cwd.h"
#include "support/wait.h"
#include "todos/todo_store.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::workstream {
namespace {

namespace fs = std::filesystem;
using core::Json;
using namespace std::chrono_literals;

constexpr const char* kKillMeeting = "m";
constexpr std::string_view kKillSummaryBefore = "## Summary\n- The cloudbench budget is ready.\n";
constexpr std::string_view kKillSummaryAfter = "## Summary\n- The Clawbench budget is ready.\n";

fs::path kill_meeting() { return storage::scoped_storage_root(storage::resolve_sessions_root()).value() / kKillMeeting; }

// Runs only when the parent starts it, in the parent's environment: one run to its end.
TEST(SessionRecorrectionKillChild, DISABLED_RecorrectsUntilKilled) {
  const char* root = std::getenv("QUORVIL_RECORRECT_KILL_ROOT");
  if (root == nullptr) GTEST_SKIP();
  settings::override_api_keys_toml_path(fs::path(root) / "api_keys.toml");
  testing::ScopedCwd cwd(fs::path(root) / "work");
  storage::set_active_account_scope(0);
  testing::CommandHarness harness;
  harness.shell().set_event_observer([](const shell::EmittedEvent& event) {
    for (const char* name : {"session:state_changed", "correction:notes", "todo:list", "notes:produced",
                             "correction:context_state", "correction:applied"}) {
      if (event.event == name) testing::report_to_parent(event.event);
    }
  });
  harness.states().manage(std::make_shared<sessions::SessionManagerState>(
      sessions::SessionManagerState{std::make_shared<sessions::SessionManager>(storage::resolve_sessions_root())}));
  const Json arguments = {{"sessionId", kKillMeeting}, {"newContextPaths", {(fs::path(root) / "Budget.xlsx").string()}}};
  auto answered = harness.call("recorrect_session", arguments, {}, 240s);
  testing::report_to_parent(answered && answered->ok ? "ended " + answered->value.dump() : "failed to end");
  std::fflush(stdout);
  ::_exit(0);  // the agent server goes with the process group the parent ends
}

class SessionRecorrectionKillChain : public testing::ProgramAgentTest {
 protected:
  void SetUp() override {
    ProgramAgentTest::SetUp();
    env.set("OPENCODE_PROMPTS_DIR", (fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts").string());
    const Json relay = testing::relay_profile_json();
    testing::script_peer(peer, {{"/api/model-job-profiles",
                                 {{{"json", testing::profile_document_json({{"transcript_correction", relay},
                                                                            {"screenshot_terminology", relay},
                                                                            {"meeting_summary", relay}})}}}}});
    testing::script_replies(
        peer, Json::array({{{"contains", "for misspelled names and terms"},
                            {"text", "```json\n[{\"original\":\"cloudbench\",\"corrected\":\"Clawbench\","
                                     "\"reason\":\"glossary\",\"vocabulary\":\"term\"}]\n```"}},
                           {{"contains", "write the meeting summary again"}, {"text", std::string(kKillSummaryAfter)}}}));
    testing::write_file(root / "api_keys.toml", testing::relay_key_file(peer));
    testing::write_file(root / "glossary.md", "# Glossary\n\nClawbench is the budget tool.\n");
    testing::write_file(root / "Budget.xlsx", "not a workbook");
    harness.states().manage(std::make_shared<sessions::SessionManagerState>(
        sessions::SessionManagerState{std::make_shared<sessions::SessionManager>(storage::resolve_sessions_root())}));
    storage::SessionMetadata record;
    record.id = kKillMeeting;
    record.name = "Budget";
    record.state = storage::SessionState::Ready;
    record.created_at = record.updated_at = "2026-03-01T10:00:00+00:00";
    record.context_files = {(root / "glossary.md").string()};
    fs::create_directories(kill_meeting() / "data");
    ASSERT_TRUE(storage::save_session_metadata(storage::resolve_sessions_root(), record));
    std::vector<storage::TranscriptLine> lines(1);
    lines[0].id = "l1";
    lines[0].text = "The cloudbench budget is ready.";
    testing::write_file(kill_meeting() / "data" / "realtime_transcript.json",
                        *storage::serialize_transcript_lines_pretty(lines));
    testing::write_file(kill_meeting() / "summary.md", std::string(kKillSummaryBefore));
    auto sheet = todos::new_todo_item("t1", "Update the cloudbench sheet");
    sheet.task_type = todos::TaskType::Excel;
    sheet.attribution = todos::TodoAttribution::NeedsFile;
    ASSERT_TRUE(todos::save_todos(storage::resolve_sessions_root(), kKillMeeting, {sheet}));
  }

  void expect_whole_meeting() {
    const auto store = storage::resolve_sessions_root();
    auto record = storage::load_session_metadata(store, kKillMeeting);
    ASSERT_TRUE(record) << record.error().message();
    EXPECT_EQ(record->state, storage::SessionState::Ready);
    EXPECT_TRUE(record->context_files.size() == 1 || record->context_files.size() == 2);
    auto todos = todos::read_session_todos(store, kKillMeeting);
    ASSERT_TRUE(todos) << todos.error().message();
    EXPECT_EQ(todos->size(), 1U);
    const std::string summary = testing::read_file(kill_meeting() / "summary.md");
    EXPECT_TRUE(summary == kKillSummaryBefore || summary.find("Clawbench budget is ready") != std::string::npos) << summary;
    const auto data = kill_meeting() / "data";
    if (fs::exists(data / "correction_notes.json")) {
      EXPECT_TRUE(vocabulary::parse_correction_notes(testing::read_file(data / "correction_notes.json")));
    }
    for (const char* file : {"context_correction.json", "summary_citations.json"}) {
      if (!fs::exists(data / file)) continue;
      EXPECT_FALSE(Json::parse(testing::read_file(data / file), nullptr, false).is_discarded()) << file;
    }
    auto opened = harness.call("load_session", {{"sessionId", kKillMeeting}});
    ASSERT_TRUE(opened && opened->ok) << (opened ? opened->value.dump() : opened.error().message);
  }

  testing::PeerProcess peer = testing::start_profile_peer();
  testing::CommandHarness harness;
};

// The run's reports a round kills at: the processing state, the notes, the to-dos, the context
// state, the outcome, the previous state, the end; a kill at the last one lets the run finish.
constexpr int kRecorrectKillMoments = 7;

TEST_F(SessionRecorrectionKillChain, DISABLED_KillsItsShareOfTheRounds) {
  const testing::KillRounds rounds = testing::kill_chain_rounds("QUORVIL_RECORRECT_KILLS", kRecorrectKillMoments);
  for (int round = rounds.first; round < rounds.first + rounds.count; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto options = testing::disabled_test_child("SessionRecorrectionKillChild.DISABLED_RecorrectsUntilKilled",
                                                {{"QUORVIL_RECORRECT_KILL_ROOT", root.string()}});
    options.new_process_group = true;
    auto child = core::ChildProcess::spawn(options);
    ASSERT_TRUE(child) << child.error().message;
    std::string reports;
    const auto ended = testing::kill_at_report(*child, round % kRecorrectKillMoments, {},
                                               [&](const std::string& report) { reports += report + "\n"; });
    ::kill(-child->pid(), SIGKILL);
    EXPECT_EQ(reports.find("failed"), std::string::npos) << reports;
    if (!ended.killed) {
      EXPECT_NE(reports.find("ended "), std::string::npos) << reports;
    }
    expect_whole_meeting();
    if (HasFailure()) return;
  }
}

TEST(SessionRecorrectionKillTest, AKilledRecorrectionLeavesTheMeetingLoadableWithItsState) {
  testing::run_kill_chains("SessionRecorrectionKillChain.DISABLED_KillsItsShareOfTheRounds", "QUORVIL_RECORRECT_KILLS",
                           kRecorrectKillMoments);
}

}  // namespace
}  // namespace quorvil::workstream
