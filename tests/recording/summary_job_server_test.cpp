// The finish's summary request against the agent server the program starts itself, with the
// fake model behind the relay: each retry the agent server reports for a server error reaches
// the front end as the finish's progress, with the model's error text, and the prompt tells the
// model which attached documents could not be read.
// The cases share one server and one model, put back as they started after each.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <fmt/format.h>
#include <mutex>
#include <regex>

#include "recording/summary_job.h"
#include "sessions/session_manager.h"
#include "shell/headless/headless_shell.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/session_record.h"
#include "support/agent_sidecar.h"
#include "support/net_helpers.h"
#include "support/profile_peer.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/summary_meeting.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "workstream/parsed_context_store.h"
#include "workstream/prompt_template_use.h"

namespace quorvil::recording {
namespace {

using nlohmann::json;
constexpr std::chrono::seconds kGenerationLimit{240};

// Server and model are shared between the cases, while the shell, the states, the store and the
// collected progress belong to each case.
class SummaryJobServerTest : public testing::ProgramAgentTest {
 protected:
  bool shares_server() const override { return true; }
  void SetUp() override {
    ProgramAgentTest::SetUp();
    m_env.set("OPENCODE_PROMPTS_DIR", testing::prompt_documents_dir().string());
    testing::script_summary_profile(m_model);
    // A fatal failure inside a helper returns from that helper alone. The wrapper makes SetUp stop
    // as well, so no case runs on without a server.
    ASSERT_NO_FATAL_FAILURE(start_shared_from_key_file(root / "api_keys.toml"));
    m_store = storage::StorageRoot::active_account(root / "data" / "sessions");
    testing::seed_summary_meeting(m_store, "m1");
    m_states.manage(std::make_shared<sessions::SessionManagerState>(
        sessions::SessionManagerState{std::make_shared<sessions::SessionManager>(m_store)}));
    // Keeps the payloads of progress events and drops all others. The lock is shared with
    // progress(), since events may arrive on another thread than the one reading them.
    m_shell.set_event_observer([this](const shell::EmittedEvent& event) {
      std::lock_guard lock(m_events_mutex);
      if (event.event == "pipeline:progress") m_progress.push_back(event.payload);
    });
  }

  // Hands the model its next answers as a JSON array through the peer's own control address.
  // Anything but status 200 fails here, so a case doesn't go on to puzzle over an unscripted
  // answer.
  void queue_replies(const json& replies) {
    auto client = core::net::HttpClient::build().value();
    core::net::HttpRequest request;
    request.method = "POST";
    request.url = m_model.url("/__peer/replies");
    request.json(replies);
    auto answer = testing::run(client->send(std::move(request)));
    ASSERT_TRUE(answer && answer->status == 200) << (answer ? answer->body : answer.error().message);
  }

  ModelStageInput stage_input() {
    ModelStageInput input;
    input.app = {&m_shell, &m_states};
    input.session_id = "m1";
    // Loaded with the speaker state applied. If that fails, the failure is recorded and the input
    // goes back without a transcript, because ASSERT can't be used in a function that returns a
    // value.
    auto stored = speaker_evidence::load_speaker_state(m_store, "m1");
    EXPECT_TRUE(stored) << stored.error().message();
    if (stored) input.transcript = std::make_shared<const std::vector<storage::TranscriptLine>>(stored->lines);
    return input;
  }

  // Returns a copy made under the lock, so the caller can walk through it while further events
  // come in.
  std::vector<json> progress() {
    std::lock_guard lock(m_events_mutex);
    return m_progress;
  }

  const testing::PeerProcess& m_model = shared_model();
  testing::ScopedEnv m_env;
  shell::HeadlessShell m_shell;
  host::StateRegistry m_states;
  std::mutex m_events_mutex;
  std::vector<json> m_progress;
  storage::StorageRoot m_store = storage::StorageRoot::active_account("");
};

TEST_F(SummaryJobServerTest, EachRetryOfTheAgentServerReachesTheFinishsProgressWithTheModelsError) {
  // The relay's refusals ask for a short wait, so that the agent server's retries come in
  // seconds.
  const json short_wait = {{"retry-after-ms", "100"}};
  // Two refusals and then an answer: the agent server retries twice within one attempt of the job,
  // which gives two progress events and still a finished summary.
  queue_replies({{{"status", 500}, {"message", "relay upstream failed once"}, {"headers", short_wait}},
                 {{"status", 500}, {"message", "relay upstream failed twice"}, {"headers", short_wait}},
                 {{"text", std::string(testing::kGeneratedAnswer)}}});
  auto answer = testing::run(run_meeting_summary_job(stage_input(), 1), kGenerationLimit);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_NE(answer->summary_markdown.find("We ship the budget on Friday."), std::string::npos) << answer->summary_markdown;

  const std::vector<json> shown = progress();
  // Asserted before the loop, which uses the same index for the two-element errors array.
  ASSERT_EQ(shown.size(), 2u) << json(shown).dump();
  const std::array<std::string, 2> errors{"relay upstream failed once", "relay upstream failed twice"};
  for (std::size_t index = 0; index < shown.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(shown[index]["stage"], "task_extraction");
    EXPECT_EQ(shown[index]["percent"], 30);
    const std::string message = shown[index]["message"].get<std::string>();
    EXPECT_TRUE(message.starts_with("The model service failed: ")) << message;
    EXPECT_NE(message.find(errors[index]), std::string::npos) << message;
    // The first attempt of three, the server's retry count, and at most the rest of this
    // attempt's no-progress limit and two whole limits after it.
    const std::string standing = fmt::format(". Trying again (attempt 1 of 3, retry {}; at most ", index + 1);
    EXPECT_NE(message.find(standing), std::string::npos) << message;
    EXPECT_TRUE(message.ends_with(" more if it keeps failing)")) << message;
    const std::regex left(R"(at most (\d+) min more)");
    std::smatch minutes;
    ASSERT_TRUE(std::regex_search(message, minutes, left)) << message;
    // With a limit of 180 s, three whole attempts make 9 min, the most that can be left, and the
    // two attempts after this one make 6 min, the least.
    EXPECT_GE(std::stoi(minutes[1]), 6) << message;
    EXPECT_LE(std::stoi(minutes[1]), 9) << message;
  }
}

TEST(SummaryRetryStandingTest, TheTimeLeftAndTheLine) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  struct Case {
    int attempt;
    milliseconds elapsed;
    seconds left;
  };
  const milliseconds limit = seconds(180);
  // The time left is the rest of this attempt plus one whole limit for each attempt after it.
  // Attempt 1 after 100 s: 80 + 2 x 180 = 440. Attempt 2 after 10.5 s: 169.5 + 180 = 349.5, given
  // as 350 and not cut to 349. Attempt 3 after 400 s is past its limit and gives 0, not a negative
  // time.
  const Case cases[] = {
      {1, milliseconds(0), seconds(540)},      {1, seconds(100), seconds(440)}, {2, milliseconds(10'500), seconds(350)},
      {3, seconds(179), seconds(1)},           {3, seconds(400), seconds(0)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(summary_time_left(c.attempt, 3, c.elapsed, limit), c.left) << c.attempt << " " << c.elapsed.count();
  }
  const agent::TurnRetry retry{2, "Internal Server Error"};
  // From a minute up the line speaks in minutes and rounds up: 440 s is 7.33 min and reads "8
  // min". The 42 s of the next check stay in seconds.
  EXPECT_EQ(summary_retry_progress(retry, {1, 3, seconds(440)}),
            "The model service failed: Internal Server Error. Trying again (attempt 1 of 3, retry 2; at most 8 min "
            "more if it keeps failing)");
  EXPECT_EQ(summary_retry_progress(retry, {3, 3, seconds(42)}),
            "The model service failed: Internal Server Error. Trying again (attempt 3 of 3, retry 2; at most 42 s "
            "more if it keeps failing)");
}

// The meeting's files: a text file the request reads itself, a Word document the finish's
// converter could not read, and a PDF it has no record of.
TEST_F(SummaryJobServerTest, ThePromptNamesTheDocumentsThatCouldNotBeRead) {
  const auto notes = root / "notes.md";
  testing::write_file(notes, "Budget owner: Ada");
  const std::string broken = (root / "Broken.docx").string();
  const std::string gone = (root / "Gone.pdf").string();
  auto record = storage::load_session_metadata(m_store, "m1");
  ASSERT_TRUE(record) << record.error().message();
  // The unreadable document comes first here, yet the expected section puts notes.md first: the
  // file whose text could be read precedes those listed by name.
  record->context_files = {broken, notes.string(), gone};
  ASSERT_TRUE(storage::save_session_metadata(m_store, *record));
  // Cached as the converter's result with a name and an error but no text. The section marks such
  // a file "(could not parse)" and leaves the error's wording out. Gone.pdf has no cache entry, so
  // its name stands without that mark.
  workstream::ParsedFile unreadable{.source_path = broken,
                                    .file_name = "Broken.docx",
                                    .extension = "docx",
                                    .quality = workstream::ParsedFileQuality::FilenameOnly,
                                    .error = "markitdown failed across runtimes: system:/usr/bin/python3 -> BadZipFile"};
  ASSERT_TRUE(workstream::cache_parsed_context(m_store, "m1", {unreadable}));
  queue_replies({{{"text", std::string(testing::kGeneratedAnswer)}}});

  auto answer = testing::run(run_meeting_summary_job(stage_input(), 1), kGenerationLimit);
  ASSERT_TRUE(answer) << answer.error().message;
  const auto prompts = testing::last_user_messages(m_model);
  ASSERT_FALSE(prompts.empty());
  // The model is shared, so messages of earlier requests may come before; the last one belongs to
  // the job just run.
  const std::string& prompt = prompts.back();
  // The expected section is rendered from the template by name, so a change to the template's
  // wording leaves the case intact while a change to the file lines fails it.
  const auto section = workstream::render_workstream_prompt(
      "workstream-parsed-context-section.md",
      {{"parsed_context_lines", "\nContext files (use terminology from these files):\n\n### notes.md\n**Page 1**\n"
                                "Budget owner: Ada\n- Broken.docx (could not parse)\n- Gone.pdf"}});
  ASSERT_TRUE(section);
  EXPECT_NE(prompt.find(*section), std::string::npos) << prompt;
}

}  // namespace
}  // namespace quorvil::recording
