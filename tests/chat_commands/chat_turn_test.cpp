// A chat turn about a fixture meeting with the real agent server the program starts and the
// fake model behind its relay: the events of the run in order, the question and the reply
// stored, the instruction artifact, what the reply's block and markers do, a stop during the
// agent's answer, and the refusals that write nothing and send no event.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <future>
#include <mutex>

#include "agent/job_registration.h"
#include "artifacts/artifact_store.h"
#include "chat/chat_history.h"
#include "chat_commands/agent_warmup.h"
#include "chat_commands/chat_turn.h"
#include "chat_commands/chat_turn_steps.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"
#include "storage/session_record.h"
#include "chat_commands/chat_turn_fixture.h"
#include "support/agent_sidecar.h"
#include "support/command_harness.h"
#include "support/net_helpers.h"
#include "support/peer_process.h"
#include "support/profile_peer.h"
#include "support/run_task.h"
#include "support/wait.h"
#include "todos/todo_item.h"

namespace quorvil::chat_commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using turn_testing::ChatTurnTest;
using turn_testing::kTurnLimit;


// One turn is checked from four sides: the events sent, the stored history, the artifact store and
// what the model was asked. The later tests lean on the same fixture helpers and mostly look at
// the newest entry only, so the full shape of a plain turn is pinned here.
TEST_F(ChatTurnTest, AQuestionStreamsItsAnswerAndBothAreKept) {
  // A fatal assertion inside a helper returns from the helper alone. The macro ends the test as
  // well, so the dereference of m_model below is not reached after a failed start.
  ASSERT_NO_FATAL_FAILURE(start_model());
  testing::script_replies(*m_model, json::array({{{"contains", "What was decided"}, {"text", "The budget of 40,000 euros was approved."}}}));
  auto result = testing::run(run_chat_turn(params("What was decided?"), context()), kTurnLimit);
  // A turn can go wrong on two levels: the Result holds an error, or it holds a value whose
  // terminal_error is set. A good answer needs both checks.
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_FALSE(result->terminal_error);

  const auto events = chat_events();
  ASSERT_FALSE(events.empty());
  // The whole object is compared, so an extra or missing key fails too. The run id is taken from
  // the result, which ties the events to the value the caller gets back.
  EXPECT_EQ(events.front(), (json{{"type", "status"}, {"runId", result->run_id}, {"sessionId", "m1"}, {"state", "running"}}));
  EXPECT_EQ(events.back(), (json{{"type", "final"},
                                 {"runId", result->run_id},
                                 {"sessionId", "m1"},
                                 {"fullContent", "The budget of 40,000 euros was approved."}}));
  std::string joined;
  for (const auto& event : events) {
    EXPECT_EQ(event["runId"], result->run_id);
    // The pieces are joined instead of counted, because how the answer is split into tokens is not
    // fixed. Only their order and their sum matter: together they must give the same text as
    // fullContent in the final event.
    if (event["type"] == "token") joined += event["token"].get<std::string>();
  }
  EXPECT_EQ(joined, "The budget of 40,000 euros was approved.");
  // run_types leaves the token events out: tokens were joined above from the same run, yet just
  // the opening status and the closing final appear here.
  EXPECT_EQ(run_types(), (std::vector<std::string>{"status", "final"}));

  const auto stored = history();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].role, "user");
  EXPECT_EQ(stored[0].content, "What was decided?");
  EXPECT_EQ(stored[1].role, "assistant");
  EXPECT_EQ(stored[1].content, "The budget of 40,000 euros was approved.");

  const auto names = event_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "artifact:created"), names.end());
  auto listing = artifacts::list_artifacts(storage::account_artifacts_dir());
  ASSERT_TRUE(listing);
  auto instruction = std::find_if(listing->artifacts.begin(), listing->artifacts.end(), [](const auto& artifact) {
    return artifact.type == artifacts::ArtifactType::UserInstruction;
  });
  // Must come before the dereferences below: when no instruction artifact was stored, find_if
  // gives the end iterator.
  ASSERT_NE(instruction, listing->artifacts.end());
  EXPECT_EQ(instruction->workspace_id, "m1");
  // The payloads are compared as serialised text. A message without attachments must therefore
  // carry an empty array under attachments, not a missing key.
  EXPECT_EQ(instruction->payload.dump(), (core::Json{{"text", "What was decided?"},
                                                     {"rawMessage", "What was decided?"},
                                                     {"attachments", core::Json::array()},
                                                     {"clientMessageId", "client-1"}})
                                             .dump());

  // The agent is pointed at the meeting's transcript by its full path, seen here in what reached
  // the model.
  EXPECT_TRUE(asked((folder("m1") / "transcript.md").string()));
}

// Four turns run one after another in meeting m1, so its history grows throughout. That is why the
// checks read history().back() and not a fixed index or size.
TEST_F(ChatTurnTest, TheReplysMarkersAndToDoBlockAreActedOn) {
  ASSERT_NO_FATAL_FAILURE(start_model());
  testing::script_replies(*m_model, json::array({{{"contains", "Fix the report"}, {"text", "Which file? <!-- needs_user_input --> <!-- chat_only -->"}}}));
  auto which = testing::run(run_chat_turn(params("Fix the report"), context()), kTurnLimit);
  ASSERT_TRUE(which) << which.error().message;
  // awaiting_input comes after final, which puts the final event second from the end in the next
  // check. Both markers and the spaces before them are gone from the event and from the stored
  // reply: "Which file? <!-- ... --> <!-- ... -->" is kept as "Which file?".
  EXPECT_EQ(run_types(), (std::vector<std::string>{"status", "final", "awaiting_input"}));
  EXPECT_EQ(chat_events()[chat_events().size() - 2]["fullContent"], "Which file?");
  EXPECT_EQ(history().back().content, "Which file?");

  {
    // m_events is shared with the code that records events, hence the lock. Without the clearing,
    // run_types() after the next turn would still begin with this turn's status, final and
    // awaiting_input.
    std::lock_guard lock(m_mutex);
    m_events.clear();
  }
  // The fence is never closed and the JSON stops after the op, so nothing in the block can be
  // applied. The text before it, "Cut off:", survives, and the note takes the place of the block.
  testing::script_replies(*m_model, json::array({{{"contains", "Add a to-do"}, {"text", "Cut off:\n```todo_ops\n[{\"op\":\"add\""}}}));
  auto cut = testing::run(run_chat_turn(params("Add a to-do"), context()), kTurnLimit);
  ASSERT_TRUE(cut) << cut.error().message;
  EXPECT_EQ(history().back().content,
            "Cut off:\n\nNote: the to-do list was not updated because its to-do block was cut off before it could be "
            "read. The list is unchanged — please ask again.");
  EXPECT_EQ(run_types(), (std::vector<std::string>{"status", "final"}));

  // Two blocks: one corrective turn, whose answer holds none.
  const std::string block = "```todo_ops\n[{\"op\":\"remove\",\"id\":\"t9\"}]\n```";
  // The first entry answers the question, the second the corrective message that the turn sends by
  // itself. Both belong to a single run_chat_turn call.
  testing::script_replies(*m_model, json::array({{{"contains", "Tidy the list"}, {"text", "Two:\n" + block + "\n" + block}},
                                                 {{"contains", "Your last to-do operations were not applied"},
                                                  {"text", "Sorry, no block."}}}));
  auto twice = testing::run(run_chat_turn(params("Tidy the list"), context()), kTurnLimit);
  ASSERT_TRUE(twice) << twice.error().message;
  // The reason for refusing the blocks goes to the agent in the corrective message and again to
  // the user in the note, there followed by the correction's outcome in brackets. The corrected
  // reply's own text, "Sorry, no block.", is not shown.
  EXPECT_TRUE(asked("the reply contained more than one todo_ops block"));
  EXPECT_EQ(history().back().content,
            "Two:\n\nNote: the to-do list was not updated because the reply contained more than one todo_ops block; "
            "emit exactly ONE block carrying all the operations (the corrected reply held no todo_ops block). The list "
            "is unchanged — please ask again.");

  // The retired artifact_update block: never applied, the agent asked for a to-do block instead.
  testing::script_replies(
      *m_model,
      json::array({{{"contains", "Plan the launch"},
                    {"text", "Done.\n```artifact_update\n{\"artifactType\":\"todoList\",\"items\":[]}\n```\nBye"}},
                   {{"contains", "the artifact_update block is no longer supported"},
                    {"text", "```todo_ops\n[{\"op\":\"add\",\"description\":\"Write the launch plan\",\"group\":"
                             "\"NEW\",\"taskType\":\"doc\"}]\n```"}}}));
  auto legacy = testing::run(run_chat_turn(params("Plan the launch"), context()), kTurnLimit);
  ASSERT_TRUE(legacy) << legacy.error().message;
  EXPECT_EQ(history().back().content, "Done.Bye");
  const auto todos = testing::read_file(folder("m1") / "data" / "todos.json");
  EXPECT_NE(todos.find("Write the launch plan"), std::string::npos) << todos;
}

// The one corrective turn's own failures, each said in the note under the reply: a corrected
// answer with two blocks, a stop while the correction waits for the agent, and a missing retry
// template (no corrective message then).
TEST_F(ChatTurnTest, ACorrectionThatFailsIsSaidInTheNote) {
  ASSERT_NO_FATAL_FAILURE(start_model());
  const std::string block = "```todo_ops\n[{\"op\":\"remove\",\"id\":\"t9\"}]\n```";
  // Two copies of the same block are enough to be refused: the reason given is the number of
  // blocks, not the operation inside them.
  const std::string twice = "Two:\n" + block + "\n" + block;
  const std::string reason =
      "the reply contained more than one todo_ops block; emit exactly ONE block carrying all the operations";
  // The model requests whose newest input is a corrective message (the session's history
  // carries the earlier ones along).
  auto corrections = [&] {
    // Only the last item of a request is searched. Take a session that has had one correction and
    // then gets a new question: the request still carries the old corrective message, but its last
    // item is the question, so the count stays at one. A search of the whole body would count that
    // correction again.
    std::size_t count = 0;
    for (const auto& request : testing::peer_requests(*m_model)) {
      const auto& body = request["body"];
      if (!body.is_string()) continue;
      // With exceptions turned off, text that is not JSON parses to a discarded value. That is no
      // object, so items becomes null and the request is skipped by the next check.
      const auto parsed = json::parse(body.get<std::string>(), nullptr, false);
      // The conversation may sit under "input" or under "messages", depending on the shape of the
      // request. With neither key the default is an empty array, which is skipped as well.
      const json items = parsed.is_object() ? parsed.value("input", parsed.value("messages", json::array())) : json();
      if (!items.is_array() || items.empty()) continue;
      if (items.back().dump().find("Your last to-do operations were not applied") != std::string::npos) ++count;
    }
    return count;
  };
  // The three cases differ only in the reason: the visible text "Two:" comes from the first reply
  // in all of them, whatever the correction brings.
  auto note = [&](const std::string& why) {
    return "Two:\n\nNote: the to-do list was not updated because " + why +
           ". The list is unchanged — please ask again.";
  };
  testing::script_replies(*m_model, json::array({{{"contains", "Tidy the list"}, {"text", twice}},
                                                 {{"contains", "Your last to-do operations were not applied"},
                                                  {"text", "Both:\n" + block + "\n" + block}}}));
  auto doubled = testing::run(run_chat_turn(params("Tidy the list"), context()), kTurnLimit);
  ASSERT_TRUE(doubled) << doubled.error().message;
  // The second pair of blocks is not corrected again. The turn keeps the first reply and names
  // both failures, the original one and, in brackets, that of the correction.
  EXPECT_EQ(history().back().content, note(reason + " (the corrected reply carried more than one todo_ops block)"));

  testing::script_replies(*m_model, json::array({{{"contains", "Tidy again"}, {"text", twice}},
                                                 {{"contains", "Your last to-do operations were not applied"},
                                                  {"text", "Late."},
                                                  {"hold", "fix"}}}));
  // testing::run blocks until the turn is over, so the turn gets a thread of its own while this
  // one watches the model and sends the stop.
  auto stopped = std::async(std::launch::async,
                            [&] { return testing::run(run_chat_turn(params("Tidy again"), context()), kTurnLimit); });
  const auto corrections_before = corrections();
  ASSERT_TRUE(testing::wait_until([&] { return corrections() > corrections_before; }, kTurnLimit));
  // take hands over the cancel handle of m1's running turn. An empty result would mean that no
  // turn is registered under that meeting, and there would be nothing to stop.
  auto taken = m_cancel->take("m1");
  ASSERT_TRUE(taken);
  taken->cancel.send();
  auto cancelled = stopped.get();
  // The release comes after get(): the turn has to end through the stop alone, while "Late." is
  // still held back. Released earlier, the answer could arrive in time and the note would give
  // another reason.
  testing::release_held_answers(*m_model, "fix");
  // A stop during the correction does not cancel the whole turn. The first reply was already
  // complete, so it is stored with a note, unlike a stop during the answer itself, which stores no
  // reply.
  ASSERT_TRUE(cancelled) << cancelled.error().message;
  EXPECT_EQ(history().back().content, note(reason + " (the correction was cancelled)"));

  const fs::path prompts = root / "prompts-without-retry";
  fs::create_directories(prompts);
  // The other prompt files are copied over because the turn still needs its usual prompts.
  // Pointing it at an empty directory would test more than the one missing template.
  for (const auto& entry : fs::directory_iterator(fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts")) {
    if (entry.path().filename() != "chat-todo-ops-retry.md") fs::copy(entry.path(), prompts / entry.path().filename());
  }
  env.set("OPENCODE_PROMPTS_DIR", prompts.string());
  testing::script_replies(*m_model, json::array({{{"contains", "Tidy once more"}, {"text", twice}}}));
  // The count is taken just before the turn and compared after it. Equal counts show that the
  // correction was skipped, not tried and failed, and so the note carries the bare reason without
  // brackets.
  const auto corrections_untemplated = corrections();
  auto untemplated = testing::run(run_chat_turn(params("Tidy once more"), context()), kTurnLimit);
  ASSERT_TRUE(untemplated) << untemplated.error().message;
  EXPECT_EQ(history().back().content, note(reason));
  EXPECT_EQ(corrections(), corrections_untemplated) << "no corrective message without its template";
}

// A document named in filePaths reaches the agent as its working copy in the meeting's output
// folder, with a backup beside it; a copy staged by the turn is announced only when the agent
// changed it (the test writes it while the model holds the answer, as the agent would).
TEST_F(ChatTurnTest, AnAttachedDocumentIsStagedAndItsFreshCopyAnnouncedOnlyWhenChanged) {
  ASSERT_NO_FATAL_FAILURE(start_model());
  // Both originals lie outside the meeting's folder, so the user's file, the working copy under
  // output and the one under backup can be read and compared separately.
  const fs::path plan = root / "docs" / "plan.docx";
  const fs::path notes = root / "docs" / "notes.docx";
  testing::write_file(plan, "plan v1");
  testing::write_file(notes, "notes v1");
  testing::script_replies(*m_model, json::array({{{"contains", "Read the plan"}, {"text", "Read."}},
                                                 {{"contains", "Edit the notes"}, {"text", "Edited."}, {"hold", "edit"}}}));
  auto read = params("Read the plan");
  read.file_paths = std::vector<std::string>{plan.string()};
  auto first = testing::run(run_chat_turn(read, context()), kTurnLimit);
  ASSERT_TRUE(first) << first.error().message;
  const fs::path output = folder("m1") / "output";
  // The model must see the path of the copy, not that of the original, or the agent would edit the
  // user's own file.
  EXPECT_TRUE(asked((output / "plan.docx").string())) << "the agent was given the working copy";
  EXPECT_TRUE(asked("## Attached files")) << "under the attached files' heading";
  EXPECT_EQ(testing::read_file(output / "plan.docx"), "plan v1");
  EXPECT_EQ(testing::read_file(folder("m1") / "backup" / "plan.docx"), "plan v1");
  EXPECT_EQ(std::ranges::count(event_names(), std::string("file:edited")), 0) << "an untouched copy is no edit";

  auto edit = params("Edit the notes");
  edit.file_paths = std::vector<std::string>{notes.string()};
  auto second = std::async(std::launch::async, [&] { return testing::run(run_chat_turn(edit, context()), kTurnLimit); });
  // The edit has to fall between the staging and the end of the turn. Waiting for the request puts
  // it after the staging, and the held answer keeps the turn open until the write is done.
  ASSERT_TRUE(testing::wait_until([&] { return asked("Edit the notes"); }, kTurnLimit));
  testing::write_file(output / "notes.docx", "notes v2");
  testing::release_held_answers(*m_model, "edit");
  auto edited = second.get();
  ASSERT_TRUE(edited) << edited.error().message;
  // The events were not cleared between the two turns, so this is the total for both: none from
  // the untouched plan and one from the changed notes.
  EXPECT_EQ(std::ranges::count(event_names(), std::string("file:edited")), 1);
  EXPECT_EQ(std::ranges::count(event_names(), std::string("run:file_edited")), 1);
  EXPECT_EQ(testing::read_file(notes), "notes v1") << "the user's own file is left alone";
}

TEST_F(ChatTurnTest, AStopDuringTheAnswerEndsTheRunCancelledKeepingTheQuestion) {
  ASSERT_NO_FATAL_FAILURE(start_model());
  testing::script_replies(*m_model, json::array({{{"contains", "Summarise the risks"}, {"text", "Too late."}, {"hold", "stop"}}}));
  // The optional stays empty while the turn runs and is filled when it ends, so has_value()
  // doubles as the sign that the run is over.
  auto turn = std::make_shared<std::optional<core::Result<SendMessageResult>>>();
  std::mutex done_mutex;
  // The context and the other values are passed as parameters, not captured. Parameters are kept
  // in the coroutine's frame, whereas captures live in the lambda object, a temporary that is gone
  // once this statement ends, long before the turn does.
  core::Runtime::global().spawn([](ChatTurnContext ctx, SendMessageParams p,
                                   std::shared_ptr<std::optional<core::Result<SendMessageResult>>> out,
                                   std::mutex* guard) -> core::Task<void> {
    auto result = co_await run_chat_turn(std::move(p), ctx);
    std::lock_guard lock(*guard);
    *out = std::move(result);
  }(context(), params("Summarise the risks"), turn, &done_mutex));
  // Two conditions are needed: the model has the question, so the stop meets a running answer, and
  // the question is already in the history, which the last checks rely on.
  ASSERT_TRUE(testing::wait_until([&] { return asked("Summarise the risks") && history().size() == 1; },
                                  kTurnLimit));
  auto taken = m_cancel->take("m1");
  ASSERT_TRUE(taken);
  taken->cancel.send();
  ASSERT_TRUE(testing::wait_until(
      [&] {
        std::lock_guard lock(done_mutex);
        return turn->has_value();
      },
      kTurnLimit));
  // Released only after the run has ended, so "Too late." cannot have ended it.
  testing::release_held_answers(*m_model, "stop");
  std::lock_guard lock(done_mutex);
  ASSERT_TRUE(turn->value()) << turn->value().error().message;
  // A stop is not an error of the turn. The result is a value without terminal_error, and the user
  // learns of the stop from the last event, of type error with the text "cancelled".
  EXPECT_FALSE(turn->value()->terminal_error);
  EXPECT_EQ(chat_events().back()["error"], "cancelled");
  EXPECT_EQ(run_types(), (std::vector<std::string>{"status", "error"}));
  // One entry: neither the held answer nor a placeholder for it is stored.
  ASSERT_EQ(history().size(), 1u);
  EXPECT_EQ(history()[0].role, "user");
}

// The waits the turn would take before its network retries, taken at once.
std::mutex g_retry_waits_mutex;
std::vector<std::chrono::milliseconds> g_retry_waits;
// Stands in for the real wait: it notes the delay asked for and returns at once. The test can then
// check the back-off without spending the 1.2 seconds that 400 and 800 ms add up to.
core::Task<void> recorded_retry_wait(std::chrono::milliseconds delay) {
  {
    std::lock_guard lock(g_retry_waits_mutex);
    g_retry_waits.push_back(delay);
  }
  co_return;
}

// A reply the model ended with a network cause is asked again after 400 and then 800 ms,
// "reconnecting" before each; a cause that persists is the reply after the second retry.
TEST_F(ChatTurnTest, RepliesEndedByANetworkCauseAreAskedAgainTwice) {
  ASSERT_NO_FATAL_FAILURE(start_model());
  // The replacement is set for the whole process, not for this turn's context, and stays until the
  // nullptr at the end of the test.
  set_network_retry_wait_for_tests(recorded_retry_wait);
  // One entry serves the whole second case: it matches on the word "reset" in the question, so the
  // first try and both retries meet the same failure.
  const json reset = {{"contains", "reset"}, {"status", 400}, {"message", "Connection reset by peer"}};
  struct Case {
    std::string question;
    json replies;
    std::string reply;
  };
  // In the first case the replies are used up in order: tries one and two fail, the third brings
  // "Back again.". In the second case all three tries fail and the cause itself becomes the reply.
  // Both take two retries, so the statuses and waits expected below are the same.
  const std::vector<Case> cases = {
      {"Mind the line",
       json::array({{{"status", 400}, {"message", "Connection reset by peer"}},
                    {{"status", 400}, {"message", "Connection reset by peer"}},
                    {{"text", "Back again."}}}),
       "Back again."},
      {"Mind the reset", json::array({reset}), "[APIError] Connection reset by peer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    {
      std::lock_guard lock(m_mutex);
      m_events.clear();
    }
    {
      std::lock_guard lock(g_retry_waits_mutex);
      // The delays pile up over the cases. Left in place, the second case would compare four
      // entries with the two expected.
      g_retry_waits.clear();
    }
    testing::script_replies(*m_model, c.replies);
    auto result = testing::run(run_chat_turn(params(c.question), context()), kTurnLimit);
    ASSERT_TRUE(result) << result.error().message;
    // This holds for the lasting failure too: a cause reported by the model ends as an ordinary
    // reply, with a final event and an entry in the history, not as the turn's error.
    EXPECT_FALSE(result->terminal_error);
    std::vector<std::string> statuses;
    for (const auto& event : chat_events()) {
      if (event["type"] == "status") statuses.push_back(event["state"].get<std::string>());
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"running", "reconnecting", "reconnecting"}));
    EXPECT_EQ(chat_events().back()["type"], "final");
    EXPECT_EQ(history().back().content, c.reply);
    std::lock_guard lock(g_retry_waits_mutex);
    EXPECT_EQ(g_retry_waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(400),
                                                                       std::chrono::milliseconds(800)}));
  }
  set_network_retry_wait_for_tests(nullptr);
}

// The service of a task_execution job whose relay is the model peer.
agent::OpencodeAgentService task_job_service(agent::OpencodeAgentService service, const testing::PeerProcess& model,
                                             bool image_input) {
  // The service is taken by value, so the caller's own keeps its settings and only the returned
  // copy is bound to the job.
  sidecars::ResolvedJobProfile profile;
  profile.version = std::string(64, 'e');
  profile.job = "task_execution";
  // The relay address repeats the profile's version and job name. It is built from profile.version
  // so that the two cannot drift apart; the job name is written out twice and has to be changed in
  // both places.
  profile.relay_base = model.url("/api/model-job-relay/" + profile.version + "/task_execution/v1");
  profile.profile.model = "gpt-relay";
  profile.profile.protocol = "chat_completions";
  profile.profile.context_window = 128000;
  profile.profile.output_limit = 8192;
  profile.profile.image_input = image_input;
  service.job_profile = profile;
  service.job_model_required = true;
  // The provider's id is derived from the profile, and the part after the slash is the same name
  // as profile.model above. Change them together.
  service.model = agent::job_provider_id(profile) + "/gpt-relay";
  return service;
}

// A picture for a job whose model takes none: the notice, the agent session resolved afresh
// and the question asked again without the picture, answered.
TEST_F(ChatTurnTest, APictureTheJobCannotTakeIsSaidAndTheQuestionAskedWithoutIt) {
  ASSERT_NO_FATAL_FAILURE(start_model());
  testing::script_replies(*m_model, json::array({{{"contains", "Describe the chart"}, {"text", "It shows growth."}}}));
  const auto blind = task_job_service(*service, *m_model, false);
  auto turn = context();
  // The turn asks begin_job for the service it is to work with, so this is where the model without
  // image input comes in. The rest of the context is the usual one.
  turn.begin_job = [blind](std::string) -> core::Task<agent::OpencodeAgentService> { co_return blind; };
  // This local hides the fixture's asked() for the rest of the test, so the checks below go by
  // events, output and history.
  auto asked = params("Describe the chart");
  asked.attachments = std::vector<chat::ChatAttachment>{
      {"chart.png", "image/png",
       "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=="}};

  ::testing::internal::CaptureStdout();
  auto result = testing::run(run_chat_turn(std::move(asked), turn), kTurnLimit);
  // The capture is ended before the assertions. An assertion that returned earlier would leave the
  // output captured, and its text would be lost for the failure message.
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_FALSE(result->terminal_error);
  const auto events = chat_events();
  // The notice is looked up by type, since it comes somewhere in the middle of the run. It does
  // not end the turn: a final event with the answer still follows.
  const auto notice = std::find_if(events.begin(), events.end(), [](const json& e) { return e["type"] == "notice"; });
  ASSERT_NE(notice, events.end());
  EXPECT_EQ((*notice)["error"], "image_not_viewable");
  EXPECT_EQ(events.back()["fullContent"], "It shows growth.");
  // A refused picture takes the same path as a stale agent session: the session is resolved again
  // and the refusal is logged as the cause. The printed line is the only trace of that step this
  // test looks at.
  EXPECT_NE(out.find(" stale for app_session=m1, re-resolving: Invalid configuration: This task uses screenshots"),
            std::string::npos)
      << out;
  EXPECT_EQ(history().back().content, "It shows growth.");
}

TEST_F(ChatTurnTest, AProvisionallyNamedMeetingIsTitledFromTheExchange) {
  ASSERT_NO_FATAL_FAILURE(start_model());
  meeting("m2", true);
  testing::script_replies(*m_model, json::array({{{"contains", "Write a short title"}, {"text", "Budget approval."}},
                                                 {{"contains", "Who approved it"}, {"text", "Ada approved it."}}}));
  auto result = testing::run(run_chat_turn(params("Who approved it?", "m2"), context()), kTurnLimit);
  ASSERT_TRUE(result) << result.error().message;
  // The title comes from a model request of its own, and the turn's result does not promise that
  // it has finished. The record is therefore read only after the event says that it changed.
  ASSERT_TRUE(testing::wait_until(
      [&] {
        for (const auto& name : event_names()) {
          if (name == "session:metadata_updated") return true;
        }
        return false;
      },
      kTurnLimit));
  auto record = storage::load_session_metadata(m_store, "m2");
  ASSERT_TRUE(record);
  // The model answered "Budget approval." and the stored name has lost the full stop. Clearing the
  // provisional flag goes with it, marking the name as settled.
  EXPECT_EQ(record->name, "Budget approval");
  EXPECT_FALSE(record->name_is_provisional);
  // This text is the model's own answer. It can be found among the requests only because it was
  // sent back, as part of the exchange the title is made from.
  EXPECT_TRUE(asked("Ada approved it."));
}

// The flag is set only once the write guard is held, so true means that the switch got its turn,
// not merely that it was started. The guard is let go when the coroutine ends.
core::Task<void> switch_accounts(std::shared_ptr<std::atomic<bool>> switched) {
  auto guard = co_await storage::acquire_account_switch_write_guard();
  switched->store(true);
}

TEST_F(ChatTurnTest, ASwitchQueuedBehindTheRunWaitsForItInsteadOfBlockingIt) {
  ASSERT_NO_FATAL_FAILURE(start_model());
  testing::script_replies(*m_model, json::array({{{"contains", "Hold the line"}, {"text", "Done."}}}));
  auto ctx = context();
  // The caller takes the read guard and hands it over in the context, so the run is covered before
  // the switch starts to queue.
  ctx.account = std::make_shared<const storage::AccountSwitchReadGuard>(
      testing::run(storage::acquire_account_switch_read_guard(), kTurnLimit));
  auto switched = std::make_shared<std::atomic<bool>>(false);
  core::Runtime::global().spawn(switch_accounts(switched));
  // The switch queues for the write side: a reader asking now would wait behind it.
  ASSERT_TRUE(testing::wait_until([] { return storage::account_switch_waiters() == 1; }));
  // If the run asked for a read guard of its own here, it would queue behind the switch, which in
  // turn waits for the guard in ctx: neither could go on, and the call would run into kTurnLimit.
  auto result = testing::run(run_chat_turn(params("Hold the line"), ctx), kTurnLimit);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(history().back().content, "Done.");
  // The run is over, yet the switch still waits, because ctx keeps the guard. Dropping that last
  // reference on the next line is what lets it through.
  EXPECT_FALSE(switched->load());
  ctx.account.reset();
  EXPECT_TRUE(testing::wait_until([&] { return switched->load(); }, kTurnLimit));
}

// While the model holds meeting m1's turn, a warm-up of meeting m3 and a turn of meeting m2
// end; a switch queued then waits for m1's turn alone, which ends once the model answers, and
// the switch after it.
TEST_F(ChatTurnTest, AnotherMeetingsTurnEndsWhileOneIsHeldAndASwitchWaitsForTheHeldOne) {
  ASSERT_NO_FATAL_FAILURE(start_model());
  meeting("m2");
  meeting("m3");
  meeting("m4");
  // The first warm-up routes the server's providers for the warm-up's service (a rewrite,
  // which waits for running turns); later ones find the routing in place.
  auto routed = testing::run(warmup_with_service("m4", *m_manager, *service), kTurnLimit);
  ASSERT_TRUE(routed) << routed.error().message;
  testing::script_replies(*m_model, json::array({{{"contains", "Hold the line"}, {"text", "Done."}, {"hold", "a"}},
                                                 {{"contains", "Quick one"}, {"text", "Quick."}}}));
  auto held = std::make_shared<std::optional<core::Result<SendMessageResult>>>();
  auto held_mutex = std::make_shared<std::mutex>();
  const auto job = task_job_service(*service, *m_model, true);
  // Gives a new context per call, so the two turns can carry separate account guards and give them
  // up at different times.
  auto with_job = [&] {
    auto ctx = context();
    ctx.begin_job = [job](std::string) -> core::Task<agent::OpencodeAgentService> { co_return job; };
    return ctx;
  };
  auto first = with_job();
  first.account = std::make_shared<const storage::AccountSwitchReadGuard>(
      testing::run(storage::acquire_account_switch_read_guard(), kTurnLimit));
  core::Runtime::global().spawn([](ChatTurnContext ctx, SendMessageParams p,
                                   std::shared_ptr<std::optional<core::Result<SendMessageResult>>> out,
                                   std::shared_ptr<std::mutex> guard) -> core::Task<void> {
    auto result = co_await run_chat_turn(std::move(p), ctx);
    ctx.account.reset();
    std::lock_guard lock(*guard);
    *out = std::move(result);
  }(first, params("Hold the line"), held, held_mutex));
  // The coroutine has its own copy of the context. With this reference dropped, the guard lives
  // exactly as long as the held turn needs it; kept here, it would block the switch even after
  // that turn had ended.
  first.account.reset();
  ASSERT_TRUE(testing::wait_until([&] { return asked("Hold the line"); }, kTurnLimit));
  // The warm-up must finish while the model still holds m1's answer. It uses the same service as
  // the one for m4, so it has no rewrite to wait for.
  auto warmed = testing::run(warmup_with_service("m3", *m_manager, *service), kTurnLimit);
  ASSERT_TRUE(warmed) << warmed.error().message;
  EXPECT_TRUE(testing::run(m_manager->agent_session_cache()).contains("m3")) << "the warm-up made m3's agent session";

  auto second = with_job();
  second.account = std::make_shared<const storage::AccountSwitchReadGuard>(
      testing::run(storage::acquire_account_switch_read_guard(), kTurnLimit));
  auto quick = testing::run(run_chat_turn(params("Quick one", "m2"), second), kTurnLimit);
  // The guard outlives the turn as long as the context holds it. It is given up here so that, of
  // the two turns, only m1's still stands in the way of the switch queued below.
  second.account.reset();
  ASSERT_TRUE(quick) << quick.error().message;
  EXPECT_EQ(history("m2").back().content, "Quick.");

  auto switched = std::make_shared<std::atomic<bool>>(false);
  core::Runtime::global().spawn(switch_accounts(switched));
  ASSERT_TRUE(testing::wait_until([] { return storage::account_switch_waiters() == 1; }));
  {
    // Before the release, three things must hold together: the switch is queued, m1's turn has no
    // result yet, and the switch has not gone through.
    std::lock_guard lock(*held_mutex);
    EXPECT_FALSE(held->has_value());
  }
  EXPECT_FALSE(switched->load());
  testing::release_held_answers(*m_model, "a");
  ASSERT_TRUE(testing::wait_until([&] { return switched->load(); }, kTurnLimit));
  std::lock_guard lock(*held_mutex);
  ASSERT_TRUE(held->has_value());
  ASSERT_TRUE(held->value()) << held->value().error().message;
  EXPECT_EQ(history().back().content, "Done.");
}

TEST_F(ChatTurnTest, RefusedMessagesWriteNothingAndSendNoEvent) {
  // The rows pair the raw parameters with the exact error text. The first also names a file, which
  // does not make up for a message of blanks.
  const struct {
    json params;
    std::string error;
  } cases[] = {
      {{{"message", "   "}, {"sessionId", "m1"}, {"filePaths", {"/tmp/a.docx"}}}, "Message cannot be empty"},
      {{{"message", "hello"}, {"sessionId", "../x"}}, "Invalid path: Invalid session ID"},
      {{{"message", "hello"}, {"sessionId", "a/b"}}, "Invalid path: Invalid session ID"},
      {{{"sessionId", "m1"}}, "invalid args `params` for command `send_message`: missing field `message`"},
  };
  for (const auto& row : cases) {
    // The calls go through the command itself and not run_chat_turn, because the last row lacks a
    // field and is refused while the arguments are still being read.
    auto answer = m_harness.call("send_message", {{"params", row.params}});
    // The call itself succeeds and brings back an answer; the refusal is inside it, as ok being
    // false plus the error text.
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_FALSE(answer->ok) << row.params.dump();
    EXPECT_EQ(answer->error_text(), row.error) << row.params.dump();
  }
  // Checked once after the loop, so the refusals are covered together: an event from any row would
  // show here.
  EXPECT_TRUE(event_names().empty());
  EXPECT_FALSE(fs::exists(folder("m1") / "data" / "chat.json"));
  EXPECT_FALSE(fs::exists(root / "sessions" / "x"));
  // A refused message must not leave its meeting registered as running either.
  EXPECT_FALSE(m_cancel->any_running());
}

}  // namespace
}  // namespace quorvil::chat_commands
