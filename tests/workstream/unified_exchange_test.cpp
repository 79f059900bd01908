// The unified request through the agent server the program starts, with the fake model behind
// the product server's relay: the prompt the model receives is the one the request built,
// every placeholder filled; the streamed answer becomes the outcome; developer mode logs the
// prompt and the answer; and each refusal keeps its message on this road (no request when the
// prompt cannot be made, the speaker check after an answer the model held back).
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>

#include "agent/opencode_agent_service.h"
#include "core/join_handle.h"
#include "memory/account_memory.h"
#include "memory/memory_state.h"
#include "memory/vocabulary_file.h"
#include "memory/vocabulary_selection.h"
#include "settings/meeting_locale.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "storage/speaker_names.h"
#include "storage/transcript_store.h"
#include "summary/reference_tags.h"
#include "support/agent_sidecar.h"
#include "support/child_output.h"
#include "support/net_helpers.h"
#include "support/profile_peer.h"
#include "support/run_task.h"
#include "support/wait.h"
#include "templates/meeting_template.h"
#include "workstream/unified_reply.h"
#include "workstream/unified_run.h"
#include "workstream/workstream_fixture.h"

namespace quorvil::workstream {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
constexpr const char* kMeeting = "m1";
// A line of the transcript, by which the scripted answers know the prompt.
constexpr const char* kContextText = "The deck covers the launch budget of 40,000 euros.";

const fs::path kPromptDocuments = fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts";
const storage::SpeakerIdentity kBo{"a1", "speaker_2"};
const storage::SpeakerIdentity kCy{"a1", "speaker_3"};

storage::TranscriptLine spoken(std::string id, std::uint64_t ms, storage::SpeakerIdentity who, std::string text) {
  storage::TranscriptLine line;
  line.id = std::move(id);
  line.text = std::move(text);
  line.timestamp = ms;
  line.end_timestamp = ms + 15'000;
  line.speaker_identity = std::move(who);
  return line;
}

// The text of the last user message of a chat completions request.
std::string last_user_text(const json& body) {
  std::string text;
  for (const auto& message : body.value("messages", json::array())) {
    if (message.value("role", "") != "user") continue;
    text.clear();
    const auto& content = message["content"];
    if (content.is_string()) text = content.get<std::string>();
    for (const auto& part : content.is_array() ? content : json::array()) text += part.value("text", "");
  }
  return text;
}

class UnifiedExchangeTest : public testing::ProgramAgentTest {
 protected:
  // The process's agent event log stays where the first case placed it, and the lines of the
  // cases after go there too: each case works in a folder of its own inside the suite's, which
  // goes once the suite is over.
  static void SetUpTestSuite() { cases() = std::make_unique<testing::TempDir>(); }
  static void TearDownTestSuite() {
    ProgramAgentTest::TearDownTestSuite();
    cases().reset();
  }
  static std::unique_ptr<testing::TempDir>& cases() {
    static std::unique_ptr<testing::TempDir> folder;
    return folder;
  }

  void SetUp() override {
    ProgramAgentTest::SetUp();
    use_root(cases()->path() / ::testing::UnitTest::GetInstance()->current_test_info()->name());
    cwd.emplace(root / "work");
    prompts = root / "prompts";
    context_file = root / "work" / "deck-notes.md";
    store = storage::resolve_sessions_root();
    // The job's agent service starts the server through the program's own manager.
    manager = agent::process_sidecar_manager();
    fs::copy(kPromptDocuments, prompts, fs::copy_options::recursive);
    env.set("OPENCODE_PROMPTS_DIR", prompts.string());
    testing::script_summary_profile(peer);
    // Developer mode, read once by this process: the event log keeps the prompt and the answer.
    testing::write_file(root / "api_keys.toml",
                        fmt::format("dev_mode = true\n\n[opencode]\nbase_url = \"\"\nport = {}\n"
                                    "use_velterand_server = true\nserver_base_url = \"{}\"\nuser_token = \"relay-token\"\n",
                                    testing::free_tcp_port(), peer.url("")));
    make_meeting();
  }

  void make_meeting() {
    storage::SessionMetadata record;
    record.id = kMeeting;
    record.name = "Weekly sync";
    record.state = storage::SessionState::Ready;
    record.created_at = "2026-03-01T10:00:00+00:00";
    record.updated_at = record.created_at;
    record.meeting = storage::MeetingMetadata{"live", record.created_at, record.created_at, std::nullopt};
    const fs::path data = storage::session_data_dir(store, kMeeting);
    fs::create_directories(data);
    auto saved = storage::save_session_metadata(store, record);
    ASSERT_TRUE(saved) << saved.error().message();
    testing::write_file(data / "transcript.json",
                        *storage::serialize_transcript_lines_pretty(
                            {spoken("l1", 1'000, kAda, kMarker),
                             spoken("l2", 20'000, kBo, "I will update the budget sheet with the new numbers."),
                             spoken("l3", 40'000, kCy, "Please fix the slides in the deck."),
                             spoken("l4", 60'000, kBo, "Someone should write the launch plan."),
                             spoken("l5", 80'000, kAda, "I will call the vendor tomorrow.")}));
    name_speakers(1);
    templates::MeetingTemplate choice;
    choice.structure = "## Decisions\n- (what was agreed)\n{{action_items}}";
    choice.action_items = true;
    ASSERT_TRUE(templates::save_meeting_summary_template(store, kMeeting, choice));
    testing::write_file(context_file, kContextText);
  }

  // Ada is named; each call is a new revision of the names.
  void name_speakers(std::uint64_t revision) {
    storage::SpeakerNames names;
    names.revision = revision;
    names.assignments = {{kAda, storage::DecisionKind::Manual, "Ada Lovelace", std::nullopt}};
    testing::write_file(storage::session_data_dir(store, kMeeting) / "speaker_names.json",
                        storage::serialize_speaker_names(names));
  }

  UnifiedRequestInput input() const {
    UnifiedRequestInput request;
    request.session_id = kMeeting;
    request.lines = speaker_evidence::load_speaker_state(store, kMeeting).value().lines;
    request.context_paths = {context_file.string(), (root / "work" / "slides.key").string()};
    request.parsed_files = parse_context_files(request.context_paths);
    return request;
  }

  core::Task<core::Result<UnifiedSummaryOutcome>> start(UnifiedRequestInput request) {
    UnifiedRunSeams seams;
    seams.begin_job = [] { return begin_meeting_summary_job(kMeeting, std::nullopt); };
    seams.app = host::AppHandle{};
    return run_summary_todos_job(store, std::move(request), std::move(seams));
  }
  core::Result<UnifiedSummaryOutcome> run(std::optional<UnifiedRequestInput> request = std::nullopt) {
    return testing::run(start(request.value_or(input())), kRunLimit);
  }

  // The prompts that reached the model through the relay.
  std::vector<std::string> prompts_received() {
    std::vector<std::string> out;
    for (const auto& request : testing::peer_requests(peer)) {
      if (!request["path"].get<std::string>().ends_with("/meeting_summary/v1/chat/completions")) continue;
      const std::string text = last_user_text(json::parse(request["body"].get<std::string>()));
      if (text.find(kMarker) != std::string::npos) out.push_back(text);
    }
    return out;
  }

  std::optional<std::string> stored_locale() const { return settings::load_meeting_locale(store, kMeeting).summary_locale; }

  // The event log's lines of this meeting, stage and message (the log also keeps the agent
  // server's own output lines).
  std::vector<std::pair<std::string, std::string>> logged() {
    std::vector<std::pair<std::string, std::string>> out;
    const fs::path file = root / "work" / ".quorvil" / "logs" / "opencode-events.log";
    if (!fs::exists(file)) return out;
    std::string text = testing::read_file(file);
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      const json line = json::parse(text.substr(at, end - at), nullptr, false);
      if (line.is_object() && line.value("sessionId", "") == kMeeting) out.emplace_back(line["stage"], line["message"]);
    }
    return out;
  }

  testing::PeerProcess peer = testing::start_profile_peer();
  fs::path prompts;
  fs::path context_file;
  storage::StorageRoot store = storage::StorageRoot::active_account({});
};

// An answer in every section: two tasks on the attached file, one waiting for a document,
// one making a new file, and `general` as the plan's list for people.
std::string answer_with(const fs::path& deck, const std::string& general) {
  return R"(<output_locale>en</output_locale>
<title>Budget and launch plan</title>
<summary>
## Decisions
- [U001] We ship the budget on Friday.
{{action_items}}
</summary>
<todos>
```json
{"file_groups":[{"file":")" +
         deck.string() + R"(","tasks":[{"description":"Update the budget figures","task_type":"doc","utterances":["U002"]},{"description":"Add the vendor call notes","task_type":"doc","utterances":["U005"]}]}],
"unattached_files":[{"document_hint":"the slide deck","tasks":[{"description":"Fix the slides","task_type":"ppt","utterances":["U003"]}]}],
"new_files":[{"description":"Write the launch plan","task_type":"doc","utterances":["U004"]}],
"general":)" + general + R"(}
```
</todos>
<citations>{"items":[{"bullet":"We ship the budget on Friday.","utterances":["U001","U005"]}]}</citations>)";
}

std::string good_answer(const fs::path& deck) {
  return answer_with(
      deck,
      R"([{"description":"Call the vendor","assignee":"Ada Lovelace","utterances":["U005"]},{"description":"Ship the budget","utterances":["U001"]}])");
}

// Developer mode and the event log's file are taken once in a process, at the log's first use:
// the exchange whose log is read runs in a process of its own.
TEST(UnifiedExchangeLogTest, TheModelGetsThePromptAndItsStreamedAnswerBecomesTheOutcome) {
  auto options = testing::disabled_test_child(
      "UnifiedExchangeTest.DISABLED_TheModelGetsThePromptAndItsStreamedAnswerBecomesTheOutcome", {});
  options.pipe_stdout = false;
  EXPECT_TRUE(testing::child_succeeds(options, 2 * kRunLimit));
}

TEST_F(UnifiedExchangeTest, DISABLED_TheModelGetsThePromptAndItsStreamedAnswerBecomesTheOutcome) {
  const std::string answer = good_answer(context_file);
  testing::script_replies(peer, json::array({{{"contains", kMarker}, {"text", answer}}}));
  // The run's memory context, so that the prompt asks for the same vocabulary scores.
  auto memory_context = memory::new_memory_job_context();
  auto prepared = prepare_unified_request(store, input(), memory_context.get());
  ASSERT_TRUE(prepared) << prepared.error().message;

  auto outcome = run();
  ASSERT_TRUE(outcome) << outcome.error().message;

  // The prompt arrived as the request built it, with its five values and no open placeholder
  // but the two markers the structure keeps for the application.
  const auto received = prompts_received();
  ASSERT_EQ(received.size(), 1u);
  const std::string& prompt = received[0];
  EXPECT_EQ(prompt, prepared->prompt.text);
  EXPECT_NE(prompt.find("meeting assistant of Quorvil"), std::string::npos);
  EXPECT_NE(prompt.find("in English (locale en)"), std::string::npos) << "the fixed language policy";
  EXPECT_NE(prompt.find(kContextText), std::string::npos) << "the context file's text";
  EXPECT_NE(prompt.find("slides.key"), std::string::npos) << "the file that could not be parsed";
  EXPECT_NE(prompt.find("## Decisions\n- (what was agreed)"), std::string::npos) << "the summary structure";
  EXPECT_NE(prompt.find("[U001] [" + summary::speaker_reference_tag(kAda) + " Ada Lovelace] " + kMarker),
            std::string::npos)
      << prompt;
  EXPECT_NE(prompt.find("[U002] [" + summary::speaker_reference_tag(kBo)), std::string::npos) << prompt;
  std::string rest = prompt;
  for (const std::string marker : {"{{action_items}}", "{{participants}}"}) {
    for (auto at = rest.find(marker); at != std::string::npos; at = rest.find(marker)) rest.erase(at, marker.size());
  }
  EXPECT_EQ(rest.find("{{"), std::string::npos) << prompt;

  EXPECT_EQ(outcome->title, "Budget and launch plan");
  EXPECT_NE(outcome->summary.find("- We ship the budget on Friday."), std::string::npos) << outcome->summary;
  for (const char* gone : {"[U00", "<citations>", "\"items\"", "{{"}) {
    EXPECT_EQ(outcome->summary.find(gone), std::string::npos) << gone << " in " << outcome->summary;
  }
  struct Expected {
    std::string description;
    todos::TodoAttribution attribution;
    std::vector<std::string> utterances;
  };
  const std::vector<Expected> expected = {{"Update the budget figures", todos::TodoAttribution::File, {"l2"}},
                                          {"Add the vendor call notes", todos::TodoAttribution::File, {"l5"}},
                                          {"Fix the slides", todos::TodoAttribution::NeedsFile, {"l3"}},
                                          {"Write the launch plan", todos::TodoAttribution::NewFile, {"l4"}}};
  ASSERT_EQ(outcome->todos.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& todo = outcome->todos[i];
    EXPECT_EQ(todo.id, "task-" + std::to_string(i + 1));
    EXPECT_EQ(todo.description, expected[i].description);
    EXPECT_EQ(todo.attribution, expected[i].attribution) << todo.id;
    EXPECT_EQ(todo.utterances, expected[i].utterances) << todo.id;
  }
  ASSERT_EQ(outcome->human_only.size(), 2u);
  EXPECT_EQ(outcome->human_only[0].description, "Call the vendor");
  EXPECT_EQ(outcome->human_only[0].assignee, "Ada Lovelace");
  EXPECT_EQ(outcome->human_only[0].utterances, std::vector<std::string>{"l5"});
  EXPECT_EQ(outcome->human_only[1].utterances, std::vector<std::string>{"l1"});
  EXPECT_NE(outcome->response_text.find("<citations>"), std::string::npos);
  EXPECT_EQ(stored_locale(), "en");

  EXPECT_EQ(logged(), (std::vector<std::pair<std::string, std::string>>{{"unified-prompt", prompt},
                                                                       {"unified-response", answer}}));
}

TEST_F(UnifiedExchangeTest, EachRefusalOnTheAgentServersRoadKeepsItsMessage) {
  const std::string answer = good_answer(context_file);
  const std::string tagged_todo = answer_with(context_file, R"([{"description":"Call )" +
                                                               summary::speaker_reference_tag(kAda) +
                                                               R"( about the vendor","utterances":["U005"]}])");
  struct Case {
    std::string name;
    std::optional<std::string> reply;  // none: the model must not be asked
    std::string message;
    std::function<void(UnifiedRequestInput&)> change = {};
  };
  const fs::path policy = prompts / "meeting-language-auto-policy.md";
  const std::string policy_text = testing::read_file(policy);
  const std::vector<Case> cases = {
      {"no automatic language policy", std::nullopt,
       "Required prompt template unavailable: meeting-language-auto-policy.md",
       [&](UnifiedRequestInput&) { fs::remove(policy); }},
      {"a changed transcript", std::nullopt, std::string(kTranscriptChangedBeforeSummary),
       [](UnifiedRequestInput& request) { request.lines[2].text = "Please keep the slides as they are."; }},
      {"a blank answer", " \n\t ", std::string(kEmptyUnifiedAnswer)},
      {"participant references", answer + "\n@participants: Ada", std::string(kParticipantReferencesInAnswer)},
      {"a speaker tag in a to-do", tagged_todo, std::string(kReferencesOutsideProse)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::script_replies(peer, c.reply ? json::array({{{"contains", kMarker}, {"text", *c.reply}}}) : json::array());
    auto request = input();
    if (c.change) c.change(request);
    const std::size_t asked = prompts_received().size();
    auto outcome = run(std::move(request));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, c.message);
    EXPECT_EQ(prompts_received().size(), asked + (c.reply ? 1 : 0));
    testing::write_file(policy, policy_text);
  }
  EXPECT_EQ(stored_locale(), std::nullopt);

  // The names change while the model holds its answer back: nothing is kept of the answer.
  testing::script_replies(peer, json::array({{{"contains", kMarker}, {"text", answer}, {"hold", "names"}}}));
  const std::size_t asked = prompts_received().size();
  auto running = core::JoinHandle<core::Result<UnifiedSummaryOutcome>>::spawn(start(input()));
  ASSERT_TRUE(testing::wait_until([&] { return prompts_received().size() > asked; }, kRunLimit));
  name_speakers(2);
  testing::fetch_text(peer.url("/__peer/release/names"));
  testing::run(running.wait(), kRunLimit);
  auto held = running.take_value();
  ASSERT_TRUE(held);
  ASSERT_FALSE(*held);
  EXPECT_EQ(held->error().message, kSpeakerNamesChanged);
  EXPECT_EQ(stored_locale(), std::nullopt);
}

}  // namespace
}  // namespace quorvil::workstream

namespace quorvil::workstream {
namespace {

// The account's remembered spellings reach the model as the prompt's memory block, in the
// selection's exact JSON; a job begun signed out, or the memory switched off, sends none.
TEST_F(UnifiedExchangeTest, TheModelSeesTheRememberedSpellingsWhileTheMemoryIsOn) {
  const fs::path memory = memory::memory_dir(0);
  fs::create_directories(memory);
  testing::write_file(memory / "vocabulary.md", "## Names\n- Ada Lovelace\n\n## Terms\n- Kubernetes\n- Monday\n");
  // The answer scores the named speaker, quoting her own line.
  const std::string scored = good_answer(context_file) +
                             "\n<vocabulary_scores>[{\"term\":\"Ada Lovelace\",\"kind\":\"name\",\"role\":\"person\","
                             "\"score\":95,\"quote\":\"We ship the budget on Friday.\"}]</vocabulary_scores>";
  testing::script_replies(peer, json::array({{{"contains", kMarker}, {"text", scored}}}));
  auto outcome = run();
  ASSERT_TRUE(outcome) << outcome.error().message;
  auto received = prompts_received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_NE(received[0].find("append one <vocabulary_scores> block"), std::string::npos);
  const auto selection = memory::parse_vocabulary_selection(
      testing::read_file(storage::session_data_dir(store, kMeeting) / "vocabulary_selection.json"));
  ASSERT_TRUE(selection) << selection.error().message;
  ASSERT_EQ(selection->terms.size(), 1u);
  EXPECT_EQ(selection->terms[0].term, "Ada Lovelace");
  EXPECT_EQ(selection->terms[0].rejection, std::nullopt);
  EXPECT_EQ(selection->terms[0].frequency_exemption, "verified_speaker");
  EXPECT_EQ(selection->terms[0].previously_saved, true);
  EXPECT_NE(received[0].find("<remembered_vocabulary>\n{\"terms\":[\"Ada Lovelace\",\"Kubernetes\",\"Monday\"],"
                             "\"contexts\":[]}\n</remembered_vocabulary>"),
            std::string::npos)
      << received[0];

  // A job whose memory scope began while nobody was signed in consults no account's memory,
  // though the account is back when the request is made.
  const auto request = input();
  const auto signed_in_again = [&]() -> core::Task<core::Result<UnifiedSummaryOutcome>> {
    storage::set_active_account_scope(0);
    co_return co_await start(request);
  };
  storage::set_active_account_scope(std::nullopt);
  testing::script_replies(peer, json::array({{{"contains", kMarker}, {"text", good_answer(context_file)}}}));
  outcome = testing::run(memory::with_memory_scope(signed_in_again()), kRunLimit);
  storage::set_active_account_scope(0);
  ASSERT_TRUE(outcome) << outcome.error().message;
  received = prompts_received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].find("remembered_vocabulary"), std::string::npos);

  memory::State off;
  off.enabled = false;
  ASSERT_TRUE(memory::write_memory_state(memory, off));
  testing::script_replies(peer, json::array({{{"contains", kMarker}, {"text", good_answer(context_file)}}}));
  outcome = run();
  ASSERT_TRUE(outcome) << outcome.error().message;
  received = prompts_received();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[2].find("remembered_vocabulary"), std::string::npos);
}

}  // namespace
}  // namespace quorvil::workstream
