// The summary generated on request against the agent server the program starts itself, with
// the fake model behind the relay and the attempts' limit on a clock the test moves: attempts
// held past the limit, failures, and a cancellation. The cases share one server and one model,
// put back as they started after each.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include "agent/opencode_agent_service.h"
#include "core/join_handle.h"
#include "shell/headless/headless_shell.h"
#include "storage/account_scope.h"
#include "support/agent_sidecar.h"
#include "support/net_helpers.h"
#include "support/profile_peer.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/summary_meeting.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "settings/settings_file.h"
#include "settings/settings_state.h"
#include "speaker_evidence/archive_clock.h"
#include "storage/batch_attempt_record.h"
#include "workstream/summary_generation.h"

namespace quorvil::workstream {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
// Runs generate_summary against a real agent server with a scripted model behind it, and checks
// the outcome, the printed lines, the events and the files left in the meeting's folder. A test
// queues the model's replies first, then spawns the generation and follows the count of prompts
// the model has received to learn which attempt is under way. Only then does it end that attempt's
// time or send the cancellation. Replies that were held are released after the outcome is known,
// to show that late answers leave the saved results alone.
constexpr std::chrono::seconds kGenerationLimit{240};

// The latch is taken by value so that the waiting coroutine owns a share of it and can outlast the
// TestClock it came from.
core::Task<void> wait_for_latch(std::shared_ptr<core::Latch> latch) { co_await latch->wait(); }

// The attempts' clock: an attempt's time is up once the test says so.
struct TestClock {
  // One latch for each of the three attempts. All start unset, so a TestClock that a test never
  // touches never ends an attempt.
  std::array<std::shared_ptr<core::Latch>, 3> up{std::make_shared<core::Latch>(), std::make_shared<core::Latch>(),
                                                 std::make_shared<core::Latch>()};
  AttemptClock clock() const {
    // Copies the shared pointers, so the returned clock and this object act on the same latches.
    // The duration asked for is ignored. Attempts count from 1: attempt 2 waits on up[1], and a
    // fourth would make at() throw.
    return [up = up](int attempt, std::chrono::milliseconds) { return wait_for_latch(up.at(attempt - 1)); };
  }
};

class SummaryGenerationServerTest : public testing::ProgramAgentTest {
 protected:
  bool shares_server() const override { return true; }
  void SetUp() override {
    ProgramAgentTest::SetUp();
    m_env.set("OPENCODE_PROMPTS_DIR", testing::prompt_documents_dir().string());
    testing::script_summary_profile(m_model);
    // A fatal failure inside the helper would only leave the helper; the wrapper ends SetUp as
    // well, so no meeting is seeded without a server.
    ASSERT_NO_FATAL_FAILURE(start_shared_from_key_file(root / "api_keys.toml"));
    m_store = storage::StorageRoot::active_account(root / "data" / "sessions");
    testing::seed_summary_meeting(m_store, "m1");
    m_manager = std::make_unique<sessions::SessionManager>(m_store);
    m_shell.set_event_observer([this](const shell::EmittedEvent& event) {
      // Events can arrive while a test reads the list through error_events, so both sides take
      // this mutex.
      std::lock_guard lock(m_events_mutex);
      m_events.push_back(event);
    });
  }

  void post_to_model(const std::string& path, const json& body) {
    auto client = core::net::HttpClient::build().value();
    core::net::HttpRequest request;
    request.method = "POST";
    request.url = m_model.url(path);
    request.json(body);
    auto answer = testing::run(client->send(std::move(request)));
    // A failure here is recorded but ends only this helper; the calling test goes on, and its
    // later waits may then run to their limit.
    ASSERT_TRUE(answer && answer->status == 200) << (answer ? answer->body : answer.error().message);
  }
  // Takes an array with one object per expected prompt, used in order. An object with "hold" is
  // kept back until release is called with that name; one with "status" and "message" is a
  // refusal.
  void queue_replies(const json& replies) { post_to_model("/__peer/replies", replies); }
  void release(const std::string& name) { post_to_model("/__peer/release/" + name, json::object()); }
  std::size_t prompts_received() {
    std::size_t count = 0;
    for (const auto& asked : testing::peer_requests(m_model)) {
      // Counts only chat completions, since the same peer also serves other requests. The count
      // includes prompts from earlier steps of a test, so later steps compare against a number
      // taken beforehand.
      if (asked["path"].get<std::string>().ends_with("/chat/completions")) ++count;
    }
    return count;
  }
  bool prompts_reach(std::size_t count) {
    // Asks for at least this many, because another prompt may arrive between two polls. False
    // means that the limit passed first.
    return testing::wait_until([&] { return prompts_received() >= count; }, kGenerationLimit);
  }

  // Returns while the generation is still running, which lets the test act in the middle of an
  // attempt. Only the clock is replaced in the limits, and without a receiver the generation gets
  // no way to be cancelled.
  core::JoinHandle<GeneratedSummary> start(const TestClock& clock, std::optional<core::OneShotReceiver> cancel = {}) {
    SummaryGenerationSeams seams;
    seams.limits.clock = clock.clock();
    return core::JoinHandle<GeneratedSummary>::spawn(
        generate_summary({&m_shell, nullptr}, *m_manager, "m1", std::move(cancel), std::move(seams)));
  }
  // Blocks the test's thread until the generation ends, so whatever it waits for, such as a latch,
  // a reply or a cancellation, must already be set in motion.
  GeneratedSummary finish(const core::JoinHandle<GeneratedSummary>& generation) {
    testing::run(generation.wait(), kGenerationLimit);
    return generation.take_value().value();
  }

  std::vector<json> error_events() {
    std::vector<json> errors;
    std::lock_guard lock(m_events_mutex);
    for (const auto& event : m_events) {
      if (event.event == "error") errors.push_back(event.payload);
    }
    return errors;
  }

  // What `steps` print on standard output; a failed assertion in them ends only the steps.
  static std::string printed_by(const std::function<void()>& steps) {
    ::testing::internal::CaptureStdout();
    steps();
    // Reached even after a failed ASSERT in the steps, because that only returns from their
    // lambda. GoogleTest allows one capture of standard output at a time, so one left open would
    // break the next call.
    return ::testing::internal::GetCapturedStdout();
  }

  // The meeting lies under the account's scoped root, not directly under the path given to
  // m_store, so tests have to read and write through this folder.
  fs::path folder() const { return storage::scoped_storage_root(m_store).value() / "m1"; }
  // Every file of the meeting with its bytes, but for the model jobs' timing journal.
  std::map<std::string, std::string> meeting_files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder())) {
      if (!entry.is_regular_file() || entry.path().parent_path().filename() == "processing-timing") continue;
      files[entry.path().string()] = testing::read_file(entry.path());
    }
    return files;
  }
  // Narrower than meeting_files: just the three results a generation would replace, so other files
  // may change without failing the comparison.
  std::vector<std::string> saved_results() const {
    return {testing::read_file(folder() / "summary.md"), testing::read_file(folder() / "data" / "todos.json"),
            testing::read_file(folder() / "data" / "all_action_items.json")};
  }

  // The suite's model, also its product server.
  const testing::PeerProcess& m_model = shared_model();
  testing::ScopedEnv m_env;
  shell::HeadlessShell m_shell;
  std::mutex m_events_mutex;
  std::vector<shell::EmittedEvent> m_events;
  storage::StorageRoot m_store = storage::StorageRoot::active_account("");
  // A pointer because the manager needs the store that SetUp opens.
  std::unique_ptr<sessions::SessionManager> m_manager;
};

TEST_F(SummaryGenerationServerTest, TwoAttemptsHeldPastTheLimitThenOneThatAnswers) {
  const std::string answer(testing::kGeneratedAnswer);
  // The first two replies are held and the third is not, so the only attempt able to answer is the
  // third, although all three carry the same text.
  queue_replies({{{"hold", "first"}, {"text", answer}}, {{"hold", "second"}, {"text", answer}}, {{"text", answer}}});
  TestClock clock;
  GeneratedSummary outcome;
  const std::string printed = printed_by([&] {
    auto generation = start(clock);
    // The prompt must have arrived before the latch is set. If attempt 1 ended sooner, the reply
    // held as "first" could go to attempt 2 and the counts would no longer match the attempts.
    ASSERT_TRUE(prompts_reach(1));
    clock.up[0]->set();
    ASSERT_TRUE(prompts_reach(2));
    clock.up[1]->set();
    outcome = finish(generation);
  });

  ASSERT_EQ(outcome.kind, GeneratedSummary::Kind::Saved) << outcome.text << "\n" << printed;
  EXPECT_EQ(outcome.text, testing::read_file(folder() / "summary.md"));
  EXPECT_NE(outcome.text.find("Book the venue"), std::string::npos) << outcome.text;
  EXPECT_EQ(prompts_received(), 3u);
  for (int attempt : {1, 2}) {
    EXPECT_NE(printed.find(fmt::format("[generate_summary] extraction TIMED OUT (attempt {})\n", attempt)),
              std::string::npos)
        << printed;
  }
  // The third latch is never set and its reply is good, so that attempt has neither a timeout nor
  // a failure to print.
  EXPECT_EQ(printed.find("(attempt 3)"), std::string::npos) << printed;

  // The answers of the abandoned attempts come late and change nothing.
  const auto saved = meeting_files();
  release("first");
  release("second");
  // Waits until the model has finished all three replies, the two late ones included; comparing
  // the files sooner could pass simply because nothing had arrived yet.
  ASSERT_TRUE(testing::wait_until([&] { return testing::fetch_json(m_model.url("/__peer/finished")).value() == 3; },
                                  kGenerationLimit));
  EXPECT_EQ(meeting_files(), saved);
}

TEST_F(SummaryGenerationServerTest, ThreeFailuresThenACancellationInTheSecondAttempt) {
  // Each refusal ends its attempt by itself, so this part needs no latch.
  queue_replies({{{"status", 400}, {"message", "first refusal"}},
                 {{"status", 400}, {"message", "second refusal"}},
                 {{"status", 400}, {"message", "third refusal"}}});
  TestClock never;
  GeneratedSummary failed;
  const std::string printed = printed_by([&] { failed = finish(start(never)); });
  ASSERT_EQ(failed.kind, GeneratedSummary::Kind::Error) << printed;
  EXPECT_TRUE(failed.text.starts_with("summary generation failed after 3 attempts: ")) << failed.text;
  EXPECT_NE(failed.text.find("third refusal"), std::string::npos) << failed.text;
  // Only the last attempt's error is told; earlier refusals must not be gathered into the text.
  EXPECT_EQ(failed.text.find("second refusal"), std::string::npos) << failed.text;
  EXPECT_NE(printed.find("[generate_summary] extraction FAILED (attempt 3): "), std::string::npos) << printed;

  // The relay's quota text ends the generation at its first attempt, told to the front end.
  queue_replies({{{"status", 403}, {"message", "预扣费额度失败, 用户额度不足"}}});
  // The three refused prompts are already in the count, so the check below is on the difference:
  // exactly one more prompt means no second attempt was made.
  const std::size_t before_quota = prompts_received();
  const GeneratedSummary quota = finish(start(never));
  EXPECT_EQ(quota, (GeneratedSummary{GeneratedSummary::Kind::Error, "insufficient credit"}));
  EXPECT_EQ(prompts_received(), before_quota + 1);
  // Compares the whole list, which also shows that the three plain refusals before it sent no
  // error event. The event carries the code and the full sentence, while the outcome has only the
  // short text.
  EXPECT_EQ(error_events(), (std::vector<json>{{{"code", "INSUFFICIENT_CREDIT"},
                                       {"message", "Insufficient credit to generate the meeting summary. Recharge to continue."}}}));

  // A saved meeting whose summary, to-dos and action items the cancelled generation leaves as
  // they were.
  testing::write_file(folder() / "summary.md", "# Earlier summary\n");
  testing::write_file(folder() / "data" / "todos.json", "[]");
  testing::write_file(folder() / "data" / "all_action_items.json", "[]");
  const auto before = saved_results();
  const std::string answer(testing::kGeneratedAnswer);
  // Starting count for this part: attempt 1 is under way at asked + 1 and attempt 2 at asked + 2.
  const std::size_t asked = prompts_received();
  queue_replies({{{"hold", "late-1"}, {"text", answer}}, {{"hold", "late-2"}, {"text", answer}}});
  TestClock clock;
  auto [sender, receiver] = core::one_shot();
  GeneratedSummary cancelled;
  const std::string cancel_printed = printed_by([&] {
    auto generation = start(clock, receiver);
    ASSERT_TRUE(prompts_reach(asked + 1));
    // Times out the first attempt so that the cancellation falls in the second. That attempt's
    // reply is still held, so no answer can race with the cancellation.
    clock.up[0]->set();
    ASSERT_TRUE(prompts_reach(asked + 2));
    sender.send();
    cancelled = finish(generation);
  });
  EXPECT_EQ(cancelled.kind, GeneratedSummary::Kind::Cancelled) << cancelled.text;
  EXPECT_NE(cancel_printed.find("[generate_summary] cancelled before any write for session=m1\n"), std::string::npos)
      << cancel_printed;
  release("late-1");
  release("late-2");
  // The finished count also covers the earlier refusals, so the two late replies bring it to asked
  // + 2. Only after that does the comparison show that they wrote nothing.
  ASSERT_TRUE(testing::wait_until(
      [&] { return testing::fetch_json(m_model.url("/__peer/finished")).value() == asked + 2; }, kGenerationLimit));
  EXPECT_EQ(saved_results(), before);
}


// The answer for a meeting whose template lists its participants, with the clean-up of the
// labels its roster scans gave.
constexpr std::string_view kAttendanceAnswer = R"(<output_locale>en</output_locale>
<title>Budget review</title>
<summary>
# Meeting Summary
{{participants}}
## Decisions
- [U001] We ship the budget on Friday.
</summary>
<todos>
```json
{"file_groups":[],"unattached_files":[],"new_files":[],"general":[]}
```
</todos>
<citations>{"items":[{"bullet":"We ship the budget on Friday.","utterances":["U001"]}]}</citations>
<participant_cleanup>{"results":[{"id":0,"name":"Kim"},{"id":1,"name":"Kim Lo"},{"id":2,"name":"Kim Lo"}]}</participant_cleanup>)";

// Lays down the chain from a capture to its participants: a sealed clock journal, an attempt
// record that names the capture, and a pointer that names the attempt. The scans must then show up
// twice, as labels in the prompt and as names in the written summary.
TEST_F(SummaryGenerationServerTest, TheRosterScansOfTheCaptureBecomeTheSummarysParticipants) {
  constexpr std::string_view kRun = "6ba7b812-9dad-11d1-80b4-00c04fd430c8";
  const auto data = folder() / "data";
  // Used both for the journal and for the attempt record, so the two agree on the account even
  // when the root has no user id and 0 is taken.
  const auto account = storage::ensure_scoped_storage_root(m_store).value().root.user_id().value_or(0);
  templates::MeetingTemplate choice;
  choice.structure = "# Meeting Summary\n{{participants}}\n## Decisions\n- (what was agreed)";
  choice.action_items = false;
  ASSERT_TRUE(templates::save_meeting_summary_template(m_store, "m1", choice));
  // The capture's clock journal with its roster and gallery scans, and the attempt that names it.
  speaker_evidence::ArchiveClockFiles files;
  auto opened = files.open({static_cast<std::uint64_t>(account), "m1", 2, std::string(kRun)}, data,
                           capture::CaptureSource::Mix, {}, 16000);
  ASSERT_TRUE(opened) << opened.error().message;
  auto clock = std::dynamic_pointer_cast<speaker_evidence::ArchiveClock>(*opened);
  auto scan = [](observation::TeamsLayout layout, std::vector<std::string> names, std::uint64_t at) {
    observation::CompleteScan result;
    result.surface = 1;
    result.layout = layout;
    for (auto& name : names) result.participants.push_back({name, observation::ParticipantActivity::Active, {}, {}});
    return observation::ScanObservation{1, 1, at, at + 5, result};
  };
  auto sink = clock->observation_sink();
  observation::send_observation_record(*sink, scan(observation::TeamsLayout::Roster, {"Kim Lo"}, 10));
  // The names are picked for the matching: "Kim Lo (External)" contains the roster's "Kim Lo",
  // while "Kim" is itself only a part of it.
  observation::send_observation_record(*sink, scan(observation::TeamsLayout::Gallery, {"Kim Lo (External)", "Kim"}, 20));
  // Sent records are still in flight until this count drops to zero, and the journal must have
  // them before it is sealed.
  ASSERT_TRUE(testing::wait_until([&] { return sink->in_flight.load() == 0; }));
  testing::run(speaker_evidence::seal_archive_clock(clock, std::make_shared<capture::KeptPcm>()));
  storage::BatchAttemptRecord attempt;
  attempt.id = "6ba7b813-9dad-11d1-80b4-00c04fd430c8";
  attempt.flow = "finish";
  // Account, meeting, number and run id repeat those the journal was opened with. The attempt's
  // own id is a different value, and it is the one the pointer names.
  attempt.clock.capture = storage::RecordedCapture{account, "m1", 2, std::string(kRun)};
  ASSERT_TRUE(storage::write_batch_attempt_record(data, attempt));
  ASSERT_TRUE(storage::write_batch_attempt_pointer(folder(), {storage::kBatchAttemptPointerVersion, attempt.id, false}));

  host::StateRegistry states;
  auto settings = settings::default_settings();
  // The participants test turns this setting on and passes a registry holding it, which is why it
  // spawns the generation itself: start passes no registry.
  settings.automatic_speaker_names = true;
  // The save callback only reports success, so the settings exist in memory alone.
  states.manage(std::make_shared<settings::SettingsState>(settings, [](const settings::Settings&) { return core::ok(); }));
  queue_replies({{{"text", std::string(kAttendanceAnswer)}}});
  TestClock never;
  SummaryGenerationSeams seams;
  seams.limits.clock = never.clock();
  auto generation = core::JoinHandle<GeneratedSummary>::spawn(
      generate_summary({&m_shell, &states}, *m_manager, "m1", std::nullopt, std::move(seams)));
  const auto outcome = finish(generation);
  ASSERT_EQ(outcome.kind, GeneratedSummary::Kind::Saved) << outcome.text;

  std::string prompt;
  for (const auto& asked : testing::peer_requests(m_model)) {
    if (!asked["path"].get<std::string>().ends_with("/chat/completions")) continue;
    // Each match overwrites the one before, leaving the newest prompt. The body is logged as a
    // string, so it needs a parse of its own.
    prompt = json::parse(asked["body"].get<std::string>())["messages"].back()["content"].get<std::string>();
  }
  // The labels: the two gallery names with what they contain, then the other known name.
  const std::string labels = "\nParticipant cleanup input:\n"
                             R"x([{"id":0,"label":"Kim","roster":[],"local":false},)x"
                             R"x({"id":1,"label":"Kim Lo (External)","roster":["Kim Lo"],"local":false},)x"
                             R"x({"id":2,"label":"Kim Lo","roster":[],"local":false}])x";
  // The ids do not follow the order sent: "Kim" comes first although the gallery listed it second.
  // Its roster is empty because a label lists the roster names it contains, not those that contain
  // it.
  EXPECT_NE(prompt.find(labels), std::string::npos) << prompt;
  const auto summary = testing::read_file(folder() / "summary.md");
  // The model's summary has only the placeholder, so this capitalised word has to come from
  // filling it in.
  EXPECT_NE(summary.find("Participants"), std::string::npos) << summary;
  // In the reply this name stands only in the clean-up block, where ids 1 and 2 both become "Kim
  // Lo"; finding it here shows that the clean-up reached the summary.
  EXPECT_NE(summary.find("Kim Lo"), std::string::npos) << summary;
}

}  // namespace
}  // namespace quorvil::workstream
