// Correcting a finished meeting again through the dispatcher, against the agent server the
// program starts and model_peer behind the product server's relay: the new file is attached
// once, the notes reach the to-dos (a target file's name, its folder kept) and the human-only
// items, the waiting excel to-do is bound to the file, the summary is written again, and the
// events come in their order with the outcome's counts. A failing correction, a correction
// without notes, an unreadable summary.md and the refusals before any model are shown too.
// The cases share one server and one model, put back as they started after each.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "sessions/run_gate.h"
#include "sessions/session_manager.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"
#include "storage/session_record.h"
#include "storage/transcript_line.h"
#include "support/agent_sidecar.h"
#include "support/command_harness.h"
#include "support/log_capture.h"
#include "support/net_helpers.h"
#include "support/profile_peer.h"
#include "support/run_task.h"
#include "support/wait.h"
#include "todos/todo_store.h"
#include "workstream/action_items_store.h"
#include "workstream/screenshot_review_seam.h"
#include "workstream/session_recorrection.h"

namespace quorvil::workstream {
namespace {

namespace fs = std::filesystem;
using core::Json;
// Generous, because a run goes through a real agent server and several model requests; a passing
// test ends long before it.
constexpr std::chrono::seconds kRecorrectLimit{240};
// This phrase and the two below tell the run's model requests apart. The peer picks its scripted
// answer by them and model_asked() searches for them, so they have to follow any change in the
// prompts' wording.
constexpr std::string_view kRecorrectCorrectionMark = "for misspelled names and terms";
constexpr std::string_view kRecorrectSummaryMark = "write the meeting summary again";
constexpr std::string_view kRecorrectAssignmentMark = "Assign each to-do to the one attached file";
constexpr std::string_view kRecorrectSummaryBefore = "## Summary\n- The cloudbench budget is ready.\n";
constexpr std::string_view kRecorrectOneNote =
    "```json\n[{\"original\":\"cloudbench\",\"corrected\":\"Clawbench\",\"reason\":\"glossary\",\"vocabulary\":\"term\"}]\n```";

// The screenshot review the application registers, as the re-correction calls it.
class ReviewCalls final : public MeetingScreenshotReview {
 public:
  // Records the meeting and the number of lines it was given, and finishes at once. There is no
  // suspension point, so the lock is never held across one.
  core::Task<void> review_meeting_screenshots(std::string session_id,
                                              std::shared_ptr<const std::vector<storage::TranscriptLine>> lines) override {
    std::lock_guard lock(mutex);
    calls.emplace_back(std::move(session_id), lines->size());
    co_return;
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, std::size_t>> calls;
};

// Each test starts from the meeting that make_meeting() stores, scripts the model with answer() or
// its own replies, runs the command through the harness, and then compares the stored files with
// the events the observer collected.
class SessionRecorrectionTest : public testing::ProgramAgentTest {
 protected:
  bool shares_server() const override { return true; }
  void SetUp() override {
    ProgramAgentTest::SetUp();
    env.set("OPENCODE_PROMPTS_DIR", (fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts").string());
    const Json relay = testing::relay_profile_json();
    testing::script_peer(peer, {{"/api/model-job-profiles",
                                 {{{"json", testing::profile_document_json({{"transcript_correction", relay},
                                                                            {"screenshot_terminology", relay},
                                                                            {"meeting_summary", relay}})}}}}});
    // A fatal failure inside a helper returns from that helper alone; this wrapper also stops
    // SetUp, so no test body runs against a server that did not start.
    ASSERT_NO_FATAL_FAILURE(start_shared_from_key_file(root / "api_keys.toml"));
    harness.states().manage(std::make_shared<sessions::SessionManagerState>(
        sessions::SessionManagerState{std::make_shared<sessions::SessionManager>(store())}));
    // Registered under the interface's type and not as ReviewCalls, since the interface is what
    // the re-correction knows.
    harness.states().manage<MeetingScreenshotReview>(m_reviews);
    // Events can be sent from threads other than the test's, so each one is added under the lock
    // that events() takes to read them.
    harness.shell().set_event_observer([this](const shell::EmittedEvent& event) {
      std::lock_guard lock(m_mutex);
      m_events.emplace_back(event.event, event.payload);
    });
    make_meeting();
  }
  storage::StorageRoot store() const { return storage::resolve_sessions_root(); }
  fs::path folder() const { return storage::scoped_storage_root(store()).value() / "m1"; }
  fs::path glossary() const { return root / "files" / "glossary.md"; }
  // Not a workbook inside: no reader gives it text, whatever is installed.
  fs::path budget() const { return root / "files" / "Budget.XLSX"; }

  static todos::IpcTodoItem todo(const char* id, const char* description, todos::TaskType type) {
    auto item = todos::new_todo_item(id, description);
    item.task_type = type;
    return item;
  }

  // Stores a finished meeting with the misspelled word in each place a note can reach: a
  // transcript line, the summary, a to-do's description, a target file's name and a human-only
  // item. What a run changed, and what it left alone, can then be read back from the files.
  void make_meeting() {
    testing::write_file(glossary(), "# Glossary\n\nClawbench is the budget tool.\n");
    testing::write_file(budget(), "not a workbook");
    storage::SessionMetadata record;
    record.id = "m1";
    record.name = "Budget";
    record.state = storage::SessionState::Ready;
    record.created_at = record.updated_at = "2026-03-01T10:00:00+00:00";
    // Budget.XLSX exists on disk but is not attached, so it is the new file a test can hand over.
    record.context_files = {glossary().string()};
    fs::create_directories(folder() / "data");
    ASSERT_TRUE(storage::save_session_metadata(store(), record));
    // The number of lines matters: the screenshot review is later expected to have been given two.
    std::vector<storage::TranscriptLine> lines(2);
    lines[0].id = "l1";
    lines[0].text = "The cloudbench budget is ready.";
    lines[1].id = "l2";
    lines[1].text = "Ana updates the sheet and the slides.";
    testing::write_file(folder() / "data" / "realtime_transcript.json",
                        *storage::serialize_transcript_lines_pretty(lines));
    testing::write_file(folder() / "summary.md", std::string(kRecorrectSummaryBefore));

    auto sheet = todo("t1", "Update the cloudbench sheet", todos::TaskType::Excel);
    auto slides = todo("t2", "Refresh the slides", todos::TaskType::Ppt);
    // Pointers, so that the loop changes the two to-dos themselves and not copies. Both wait for a
    // file and share a group, but differ in type: only the Excel one can take the workbook.
    for (auto* waiting : {&sheet, &slides}) {
      waiting->attribution = todos::TodoAttribution::NeedsFile;
      waiting->group_key = "budget";
    }
    auto notes = todo("t3", "Write the notes", todos::TaskType::Doc);
    notes.attribution = todos::TodoAttribution::File;
    // The misspelled word is in the folder and in the file name, to show that one is kept and the
    // other corrected.
    notes.target_files = std::vector<std::string>{"/work/cloudbench/cloudbench notes.docx"};
    // The order is relied on: the tests read t1, t2 and t3 back as elements 0, 1 and 2.
    ASSERT_TRUE(todos::save_todos(store(), "m1", {sheet, slides, notes}));
    LlmTodoEntry ask;
    ask.description = "Ask Ana about cloudbench pricing";
    ask.action_category = "human_only";
    ASSERT_TRUE(write_all_action_items(store(), "m1", {ask}));
  }

  // Scripts one reply for each kind of request the run can make. The assignment reply is an empty
  // list, so a run that asks the model to place files binds none of them.
  void answer(const std::string& correction, std::string summary = "## Summary\n- The Clawbench budget is ready.\n") {
    testing::script_replies(peer, Json::array({{{"contains", std::string(kRecorrectCorrectionMark)}, {"text", correction}},
                                               {{"contains", std::string(kRecorrectAssignmentMark)}, {"text", R"({"assignments": []})"}},
                                               {{"contains", std::string(kRecorrectSummaryMark)}, {"text", summary}}}));
  }

  // Checks that the command was answered, not that the run succeeded: a failed run is also an ok
  // answer, with "success" false in its value, and the test looks at that itself.
  testing::CommandAnswer recorrect(Json new_paths) {
    auto answered = harness.call("recorrect_session", {{"sessionId", "m1"}, {"newContextPaths", std::move(new_paths)}},
                                 {}, kRecorrectLimit);
    // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot be used in a
    // function that returns one. A missing answer therefore ends in an empty one below.
    EXPECT_TRUE(answered) << answered.error().message;
    EXPECT_TRUE(answered && answered->ok) << (answered ? answered->error_text() : "");
    return answered ? *answered : testing::CommandAnswer{};
  }

  // The events of these names, in order, each as its name and payload.
  std::vector<std::pair<std::string, Json>> events(std::initializer_list<std::string_view> names) {
    // The matching events are copied out under the lock, so the caller can go through them while
    // more arrive.
    std::lock_guard lock(m_mutex);
    std::vector<std::pair<std::string, Json>> out;
    for (const auto& event : m_events) {
      if (std::find(names.begin(), names.end(), event.first) != names.end()) out.push_back(event);
    }
    return out;
  }
  // Shortens the run to one line for each event. State changes carry their state, as in
  // "session:state_changed ready", since the order of states is what the tests compare.
  std::vector<std::string> flow() {
    std::vector<std::string> out;
    for (const auto& [name, payload] : events({"session:state_changed", "correction:context_state", "correction:applied"})) {
      out.push_back(name == "session:state_changed" ? name + " " + payload.value("state", "") : name);
    }
    return out;
  }
  // The latest outcome, because some tests run the command twice; null when none was sent.
  Json applied() {
    auto sent = events({"correction:applied"});
    return sent.empty() ? Json() : sent.back().second;
  }
  // Searches the requests the peer has received so far. A negative answer means something only
  // after the run has ended.
  bool model_asked(std::string_view mark) {
    for (const auto& request : testing::peer_requests(peer)) {
      if (request["body"].get<std::string>().find(mark) != std::string::npos) return true;
    }
    return false;
  }

  // The suite's model, also its product server.
  const testing::PeerProcess& peer = shared_model();
  // Shared with the harness, so the recorded calls can still be read after the command has
  // finished.
  std::shared_ptr<ReviewCalls> m_reviews = std::make_shared<ReviewCalls>();
  std::mutex m_mutex;
  std::vector<std::pair<std::string, Json>> m_events;
  // Last, so that it goes first: its commands' last events still reach what is above.
  testing::CommandHarness harness;
};

TEST_F(SessionRecorrectionTest, TheNotesReachTheTodosTheWaitingSheetIsBoundAndTheSummaryIsWrittenAgain) {
  answer(std::string(kRecorrectOneNote));
  testing::LogCapture log;
  // The same path twice is attached once, but it still counts as two paths when the way of binding
  // is chosen. That takes the run to the model's assignment, which is scripted to bind nothing.
  const auto answered = recorrect({budget().string(), budget().string()});
  EXPECT_EQ(answered.value, (Json{{"success", true}, {"data", nullptr}}));

  auto record = storage::load_session_metadata(store(), "m1");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->context_files, (std::vector<std::string>{glossary().string(), budget().string()}));
  EXPECT_EQ(record->state, storage::SessionState::Ready);
  // The log line is what tells the two ways of binding apart; a stored to-do without a file would
  // look the same in both.
  EXPECT_TRUE(log.contains("[dev-499] attach bind arm=model_assignment bound_count=0 session=m1"));

  const auto todos = todos::read_session_todos(store(), "m1").value();
  ASSERT_EQ(todos.size(), 3U);
  EXPECT_EQ(todos[0].description, "Update the Clawbench sheet");
  // The file name is corrected and the folder keeps its old spelling.
  EXPECT_EQ(todos[2].target_files, std::vector<std::string>{"/work/cloudbench/Clawbench notes.docx"});
  EXPECT_EQ(load_all_action_items(store(), "m1").at(0).description, "Ask Ana about Clawbench pricing");
  EXPECT_NE(testing::read_file(folder() / "summary.md").find("Clawbench budget is ready"), std::string::npos);
  // Lists the files the correction could read. Budget.XLSX gives no text and is left out, so the
  // outcome below reports the context correction as not applied.
  EXPECT_EQ(testing::read_file(folder() / "data" / "context_correction.json"), Json::array({glossary().string()}).dump());

  // The stored state is shown again last, after the outcome, so whoever waits for "ready" already
  // has the results.
  EXPECT_EQ(flow(), (std::vector<std::string>{"session:state_changed processing", "correction:context_state",
                                              "correction:applied", "session:state_changed ready"}));
  EXPECT_EQ(applied(), (Json{{"sessionId", "m1"},
                             {"summaryChanged", true},
                             {"notesCount", 1},
                             {"boundCount", 0},
                             {"todosExist", true},
                             {"contextCorrectionApplied", false}}));
  EXPECT_EQ(events({"correction:notes"}).size(), 1U);

  // The same file alone: the waiting sheet is bound by rule, the slides keep waiting.
  answer(std::string(kRecorrectOneNote));
  // With a single path no model is needed. The Excel to-do matches the workbook, whose extension
  // is in upper case, and the slides do not.
  recorrect({budget().string()});
  EXPECT_TRUE(log.contains("[dev-499] attach bind arm=single_file_code_bind bound_count=1 session=m1"));
  const auto bound = todos::read_session_todos(store(), "m1").value();
  EXPECT_EQ(bound[0].target_files, std::vector<std::string>{budget().string()});
  EXPECT_EQ(bound[1].attribution, todos::TodoAttribution::NeedsFile);
  EXPECT_EQ(applied()["boundCount"], 1);
  // Still two: a file that is already attached is not added again.
  EXPECT_EQ(storage::load_session_metadata(store(), "m1")->context_files.size(), 2U);
}

// To-dos added while the notes are applied to the to-dos are all in the stored list: the
// corrected list is read and written before an addition or after it, never around it. The
// additions go on until the correction has answered, round after round.
TEST_F(SessionRecorrectionTest, TodosAddedWhileTheNotesAreAppliedAreKept) {
  // The overlap depends on timing, so one round may miss the critical moment; several rounds make
  // it likely to be met.
  constexpr int kRounds = 10;
  const auto loaded = harness.call("load_session", {{"sessionId", "m1"}}, {}, kRecorrectLimit);
  ASSERT_TRUE(loaded && loaded->ok) << (loaded ? loaded->error_text() : loaded.error().message);
  ASSERT_EQ(loaded->value.at("success"), true) << loaded->value.dump();
  answer(std::string(kRecorrectOneNote));
  // The list before any correction. Each round stores it again, so that there is a misspelled
  // description to correct; without that, later rounds would have nothing to rewrite.
  const auto first = todos::read_session_todos(store(), "m1").value();
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    ASSERT_TRUE(todos::save_todos(store(), "m1", first));
    // Started without waiting for its answer, so the additions below run beside it.
    auto run = harness.invoke("recorrect_session", Json{{"sessionId", "m1"}, {"newContextPaths", Json::array()}});
    std::vector<std::string> added;
    // The body runs before the check, so each round adds at least one to-do even when the
    // correction answers at once.
    do {
      // Each description is unique, "Addition 3.0" being the first of round 3, so a lost to-do can
      // be named and is not hidden by a similar one.
      added.push_back("Addition " + std::to_string(round) + "." + std::to_string(added.size()));
      const Json request{{"sessionId", "m1"}, {"description", added.back()}};
      const auto answered = harness.call("add_todo", {{"request", request}}, {}, kRecorrectLimit);
      ASSERT_TRUE(answered && answered->ok) << (answered ? answered->error_text() : answered.error().message);
      ASSERT_EQ(answered->value.at("success"), true) << answered->value.dump();
    } while (!run.answered());
    const auto answered = run.wait(kRecorrectLimit);
    ASSERT_TRUE(answered && answered->ok) << (answered ? answered->error_text() : answered.error().message);
    ASSERT_EQ(answered->value.at("success"), true) << answered->value.dump();

    const auto stored = todos::read_session_todos(store(), "m1").value();
    // Checks one direction: an addition must not write back a list read before the correction. The
    // loop below checks the other, that the correction must not write over an addition.
    EXPECT_EQ(stored.at(0).description, "Update the Clawbench sheet") << "round " << round;
    for (const auto& description : added) {
      auto same = [&description](const todos::IpcTodoItem& todo) { return todo.description == description; };
      EXPECT_TRUE(std::ranges::any_of(stored, same)) << "round " << round << " lost " << description;
    }
  }
}

// The user's edit of an open meeting's to-do, made while the model assigns the new files, is
// kept: the bound list is stored and published before the edit or after it, never over it.
TEST_F(SessionRecorrectionTest, AnEditWhileTheModelAssignsTheFilesIsKept) {
  // Opens the meeting first, so that the edit below is made to a to-do the program has loaded.
  const auto loaded = harness.call("load_session", {{"sessionId", "m1"}}, {}, kRecorrectLimit);
  ASSERT_TRUE(loaded && loaded->ok) << (loaded ? loaded->error_text() : loaded.error().message);
  ASSERT_EQ(loaded->value.at("success"), true) << loaded->value.dump();
  const Json bind = {{"assignments", Json::array({{{"todo_id", "t1"}, {"file", budget().string()}}})}};
  // No notes are returned, so the run itself changes no description. The assignment reply is held
  // under the name "assign" until the test lets it go, which keeps the run in the middle of
  // binding.
  testing::script_replies(peer, Json::array({{{"contains", std::string(kRecorrectCorrectionMark)}, {"text", "```json\n[]\n```"}},
                                             {{"contains", std::string(kRecorrectAssignmentMark)}, {"text", bind.dump()}, {"hold", "assign"}},
                                             {{"contains", std::string(kRecorrectSummaryMark)}, {"text", "## Summary\n- Bound.\n"}}}));
  // Two paths are needed here: a single file would be bound by rule, the model would not be asked,
  // and the wait below would run to its limit.
  auto run = harness.invoke("recorrect_session",
                            Json{{"sessionId", "m1"}, {"newContextPaths", {budget().string(), budget().string()}}});
  // Once the request has arrived, the run has gone as far as the held answer and cannot bind
  // anything yet.
  ASSERT_TRUE(testing::wait_until([this] { return model_asked(kRecorrectAssignmentMark); }, kRecorrectLimit));
  // Invoked and not called: if the edit had to wait for the run, a blocking call would never get
  // to the release below.
  auto edit = harness.invoke(
      "update_todo", Json{{"request", {{"todoId", "t3"}, {"updates", {{"description", "Write the final notes"}}}}}});
  testing::release_held_answers(peer, "assign");
  const auto edited = edit.wait(kRecorrectLimit);
  ASSERT_TRUE(edited && edited->ok) << (edited ? edited->error_text() : edited.error().message);
  ASSERT_EQ(edited->value.at("success"), true) << edited->value.dump();
  const auto answered = run.wait(kRecorrectLimit);
  ASSERT_TRUE(answered && answered->ok) << (answered ? answered->error_text() : answered.error().message);
  ASSERT_EQ(answered->value.at("success"), true) << answered->value.dump();

  const auto stored = todos::read_session_todos(store(), "m1").value();
  // The binding of t1 and the edit of t3 must both be in the same stored list, with nothing added
  // or lost.
  ASSERT_EQ(stored.size(), 3U);
  EXPECT_EQ(stored[0].target_files, std::vector<std::string>{budget().string()});
  EXPECT_EQ(stored[2].description, "Write the final notes");
}

// An empty list of notes is a successful correction with nothing to replace. The run still reports
// its context state and its outcome, but leaves the summary and the to-dos as they were.
TEST_F(SessionRecorrectionTest, ACorrectionWithoutNotesLeavesTheSummaryAndRecordsTheFiles) {
  answer("```json\n[]\n```");
  recorrect(Json::array());
  EXPECT_EQ(testing::read_file(folder() / "summary.md"), kRecorrectSummaryBefore);
  // The unchanged file alone would not show this: the model could have been asked and its answer
  // dropped.
  EXPECT_FALSE(model_asked(kRecorrectSummaryMark));
  EXPECT_EQ(todos::read_session_todos(store(), "m1").value()[0].description, "Update the cloudbench sheet");
  EXPECT_EQ(flow(), (std::vector<std::string>{"session:state_changed processing", "correction:context_state",
                                              "correction:applied", "session:state_changed ready"}));
  // True here, where the readable glossary is attached alone; the first test expects false with
  // Budget.XLSX attached beside it.
  EXPECT_EQ(events({"correction:context_state"}).at(0).second, (Json{{"sessionId", "m1"}, {"applied", true}}));
  EXPECT_EQ(applied()["notesCount"], 0);
  EXPECT_EQ(applied()["summaryChanged"], false);
  EXPECT_EQ(applied()["contextCorrectionApplied"], true);
  // The notes event is left out entirely and not sent with an empty list.
  EXPECT_TRUE(events({"correction:notes"}).empty());
  // The meeting's screenshots were reviewed again over its two lines.
  std::lock_guard lock(m_reviews->mutex);
  // Comparing the whole list also shows that the review ran exactly once.
  EXPECT_EQ(m_reviews->calls, (std::vector<std::pair<std::string, std::size_t>>{{"m1", 2}}));
}

// Each run fails in its own way: with "correction:applied" and its error, or without an
// event; the meeting shows its stored state again either way.
TEST_F(SessionRecorrectionTest, FailuresAnswerTheirTextsAndShowThePreviousStateAgain) {
  // The only attached file gives no text, so the correction has nothing to read.
  storage::SessionMetadata record = storage::load_session_metadata(store(), "m1").value();
  record.context_files = {budget().string()};
  ASSERT_TRUE(storage::save_session_metadata(store(), record));
  auto failed = recorrect(Json::array());
  // The failure travels inside an ok answer, and the outcome event below carries the same text.
  EXPECT_EQ(failed.value, (Json{{"success", false}, {"error", "No parseable context content is available"}}));
  EXPECT_EQ(applied(), (Json{{"sessionId", "m1"},
                             {"summaryChanged", false},
                             {"notesCount", 0},
                             {"boundCount", 0},
                             {"todosExist", true},
                             {"contextCorrectionApplied", false},
                             {"error", "No parseable context content is available"}}));
  // There is no context-state event between the two states, unlike in a run that succeeds.
  EXPECT_EQ(flow(), (std::vector<std::string>{"session:state_changed processing", "correction:applied",
                                              "session:state_changed ready"}));

  // summary.md that exists but cannot be read stops the run with the read's text.
  record.context_files = {glossary().string()};
  ASSERT_TRUE(storage::save_session_metadata(store(), record));
  fs::remove(folder() / "summary.md");
  // A folder in the file's place exists but cannot be read as a file, which separates this case
  // from a meeting that has no summary.
  fs::create_directories(folder() / "summary.md");
  answer(std::string(kRecorrectOneNote));
  // The events of the first failure are still in the list, so the second run is judged by whether
  // the count grows.
  const auto before = events({"correction:applied"}).size();
  auto unreadable = recorrect(Json::array());
  EXPECT_FALSE(unreadable.value["success"].get<bool>());
  // Only the start is compared, because the rest of the text comes from the system.
  EXPECT_TRUE(unreadable.value["error"].get<std::string>().starts_with("IO error: ")) << unreadable.value.dump();
  EXPECT_EQ(events({"correction:applied"}).size(), before);
  EXPECT_EQ(flow().back(), "session:state_changed ready");
}

// Both refusals are ok answers with "success" false. The state events and the model's requests are
// checked after the two calls, so neither may have left a trace.
TEST_F(SessionRecorrectionTest, RefusalsComeBeforeAnyStateOrModel) {
  auto unknown = harness.call("recorrect_session", {{"sessionId", "nope"}, {"newContextPaths", Json::array()}});
  ASSERT_TRUE(unknown && unknown->ok);
  EXPECT_EQ(unknown->value, (Json{{"success", false}, {"error", "session not found: nope"}}));

  // Takes the run gate of m1 as a running correction would. The result has to stay alive until the
  // call below has answered, because the gate is busy only while it is held.
  auto held = sessions::check_session_run_idle("m1", testing::run(storage::acquire_account_switch_read_guard()));
  ASSERT_TRUE(held);
  auto busy = harness.call("recorrect_session", {{"sessionId", "m1"}, {"newContextPaths", Json::array()}});
  ASSERT_TRUE(busy && busy->ok);
  EXPECT_EQ(busy->value, (Json{{"success", false}, {"error", std::string(sessions::kRunGateBusy)}}));
  EXPECT_TRUE(flow().empty());
  EXPECT_FALSE(model_asked(kRecorrectCorrectionMark));
}

}  // namespace
}  // namespace quorvil::workstream
