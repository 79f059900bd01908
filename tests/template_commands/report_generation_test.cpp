// A meeting's visual report made through the command bridge against the agent server the
// program starts and the fake model behind its relay: the answer the model gives and what the
// command answers and writes for it, a second call for the same summary, a summary saved while
// the model still holds its answer, and the refusals before any model call. The cases share one
// server and one model, put back as they started after each.
#include "template_commands/report_commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

#include "settings/settings_state.h"
#include "storage/account_scope.h"
#include "storage/expected_account.h"
#include "storage/session_record.h"
#include "support/agent_sidecar.h"
#include "support/command_harness.h"
#include "support/net_helpers.h"
#include "support/profile_peer.h"
#include "support/scoped_env.h"
#include "support/speaker_names_meeting.h"
#include "support/summary_meeting.h"
#include "support/wait.h"
#include "templates/report_page.h"

namespace quorvil::template_commands {
namespace report_generation_test {

namespace fs = std::filesystem;
using core::Json;

// Upper bound for both waits in the case with a held answer; a wait ends as soon as its condition
// is met.
constexpr std::chrono::seconds kRunLimit{180};
// Tells the report job's requests from others that reach the same peer, such as the profile
// lookup.
constexpr std::string_view kJobPath = "/visual_report/v1/chat/completions";

// Builds an answer the command accepts: a points section and a table. The padding goes into the
// points as items of 600 characters, the last of them `last_item` long. The `<b>` in the table is
// there to show that the page escapes the model's text.
Json report_json(std::size_t padding_items = 0, std::size_t last_item = 0) {
  Json items = Json::array({"Ship the budget on Friday."});
  for (std::size_t i = 0; i < padding_items; ++i) items.push_back(std::string(i + 1 == padding_items ? last_item : 600, 'x'));
  return {{"overview", Json::array({"The budget ships on Friday."})},
          {"sections", Json::array({{{"kind", "points"}, {"title", "Decisions"}, {"items", items}},
                                    {{"kind", "table"},
                                     {"title", "Owners"},
                                     {"headers", Json::array({"Task", "Owner"})},
                                     {"rows", Json::array({Json::array({"Launch plan", "<b>Lee</b>"})})}}})}};
}

// A valid answer of exactly `bytes` bytes: the points section padded with items of "x".
std::string answer_of_size(std::size_t bytes) {
  // Size of the answer without padding, 233 bytes.
  const std::size_t bare = report_json().dump().size();
  // Each 600-byte item adds 603 bytes ("," and two quotes).
  const std::size_t items = (bytes - bare) / 603 + 1;
  // Measured with the last padding item empty, so what is left to `bytes` is that item's length.
  // For 120000: (120000 - 233) / 603 + 1 = 199 items; 198 full ones and an empty one give 233 +
  // 119394 + 3 = 119630, and the last item takes 370. The remainder of the division must be at
  // least 3, the empty item's own bytes, or the subtraction wraps around.
  const std::size_t filled = report_json(items, 0).dump().size();
  return report_json(items, bytes - filled).dump();
}

// Runs the real generation command in the harness, with the agent server in between and a scripted
// model at the far end. A case seeds a meeting, scripts the model's reply, calls the command, and
// then looks at the answer, the files in the output folder and the number of model requests.
// Members are public because the table rows work on the fixture through a reference.
class ReportGenerationTest : public testing::ProgramAgentTest {
 public:
  using ProgramAgentTest::root;
  bool shares_server() const override { return true; }
  void SetUp() override {
    ProgramAgentTest::SetUp();
    // The case gets its own copy of the prompts, because one row deletes a document from it.
    fs::copy(testing::prompt_documents_dir(), root / "prompts", fs::copy_options::recursive);
    m_env.set("OPENCODE_PROMPTS_DIR", (root / "prompts").string())
        .set("QUORVIL_SESSIONS_DIR", (root / "data" / "sessions").string());
    // Scripted before the server starts, so that the lookup for the visual_report job already
    // finds a profile leading to the fake model.
    testing::script_peer(m_model, {{"/api/model-job-profiles",
                                    {{{"json", testing::profile_document_json(
                                                   {{"visual_report", testing::toolless_relay_profile_json()}})}}}}});
    // A fatal failure inside the helper would leave just the helper; the macro ends SetUp as well.
    ASSERT_NO_FATAL_FAILURE(start_shared_from_key_file(root / "api_keys.toml"));
    // The member starts with an empty path and gets its real one here. The manager is built after
    // it, so both work on the same store.
    m_store = storage::StorageRoot::active_account(root / "data" / "sessions");
    m_manager = std::make_shared<sessions::SessionManager>(m_store);
    m_harness.states().manage(std::make_shared<sessions::SessionManagerState>(sessions::SessionManagerState{m_manager}));
    settings::RuntimeConfig config;
    // The interface is German while the summary is English, so a page that mixed up the two
    // languages would show it.
    config.language = "de";
    m_harness.states().manage(std::make_shared<settings::ConfigWrapper>(config));
  }
  fs::path folder(const std::string& id) const { return storage::scoped_storage_root(m_store).value() / id; }
  // Lists whatever lies in the output folder, not just names that look like reports, so a leftover
  // temporary file would fail a comparison too. A folder that does not exist counts as empty.
  std::vector<std::string> reports(const std::string& id) const {
    std::vector<std::string> names;
    if (!fs::exists(folder(id) / "output")) return names;
    for (const auto& entry : fs::directory_iterator(folder(id) / "output")) names.push_back(entry.path().filename());
    return names;
  }
  // Counts over the peer's whole list of requests, so the cases compare with a count taken just
  // before the call.
  std::size_t model_calls() const {
    std::size_t calls = 0;
    for (const auto& request : testing::peer_requests(m_model)) {
      if (request["path"].get<std::string>().ends_with(kJobPath)) ++calls;
    }
    return calls;
  }
  void seed(const std::string& id) { ASSERT_TRUE(testing::seed_speaker_meeting(m_store, id)); }
  static Json args(const std::string& id, std::int64_t user = 0) { return {{"sessionId", id}, {"expectedUserId", user}}; }

  const testing::PeerProcess& m_model = shared_model();
  testing::ScopedEnv m_env;
  storage::StorageRoot m_store = storage::StorageRoot::active_account("");
  std::shared_ptr<sessions::SessionManager> m_manager;
  testing::CommandHarness m_harness;
};

struct AnswerRow {
  std::string name;
  std::string answer;
  Json refusal;  // null: a report is written
};

TEST_F(ReportGenerationTest, TheModelsAnswerBecomesTheReportOrItsRefusal) {
  const std::string bare = report_json().dump();
  const Json unreadable = std::string(templates::kUnreadableReportMessage);
  const std::vector<AnswerRow> rows = {
      {"a bare object", bare, nullptr},
      {"fenced as json", "```json\n" + bare + "\n```", nullptr},
      {"a fence never closed", "```json\n" + bare, unreadable},
      {"120000 bytes", answer_of_size(120000), nullptr},
      {"120001 bytes", answer_of_size(120001), unreadable},
      {"a section of another kind", R"({"overview":["a"],"sections":[{"kind":"list","title":"t","items":["i"]}]})",
       unreadable},
  };
  std::optional<std::string> first_main;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const AnswerRow& row = rows[i];
    SCOPED_TRACE(row.name);
    // A new meeting for each row: a report already made for the same summary would be answered
    // without asking the model.
    const std::string id = "a" + std::to_string(i);
    seed(id);
    testing::script_replies(m_model, Json::array({{{"text", row.answer}}}));
    const std::size_t calls = model_calls();
    auto answer = m_harness.call("generate_structured_summary", args(id));
    ASSERT_TRUE(answer) << answer.error().message;
    // One request whatever the answer is: an unreadable one is refused at once, without a second
    // try.
    EXPECT_EQ(model_calls(), calls + 1);
    if (!row.refusal.is_null()) {
      ASSERT_FALSE(answer->ok);
      EXPECT_EQ(answer->value, row.refusal);
      // The refused answer must not leave a page, nor a temporary file.
      EXPECT_EQ(reports(id), std::vector<std::string>{});
      continue;
    }
    ASSERT_TRUE(answer->ok) << answer->error_text();
    // The command answers with the report's id, from which the file's name is made.
    const std::string report_id = answer->value.get<std::string>();
    EXPECT_EQ(reports(id), std::vector<std::string>{"structured-summary-" + report_id + ".html"});
    const std::string page = testing::read_file(folder(id) / "output" / reports(id)[0]);
    // The page's own language follows the meeting's summary; the details template checked next
    // follows the interface.
    EXPECT_TRUE(page.starts_with(R"(<!doctype html><html lang="en">)"));
    EXPECT_NE(page.find(R"(<template id="report-details" lang="de">)"), std::string::npos);
    EXPECT_NE(page.find("quorvil://publish-report/" + report_id + "/"), std::string::npos);
    EXPECT_NE(page.find(templates::kSummarySourceMetaOpening), std::string::npos);
    EXPECT_NE(page.find("<td>&lt;b&gt;Lee&lt;/b&gt;</td>"), std::string::npos);
    // The fenced answer gives the page the bare one gave, but for the meeting's title.
    auto main = extract_report_main(page);
    ASSERT_TRUE(main);
    const std::string untitled = main->substr(main->find("</h1>"));
    // The first two rows carry the same object, bare and fenced. The first stores its `main` and
    // the second is compared with it; the padded answer of a later row has other content and is
    // left out.
    if (i < 2) {
      if (first_main) {
        EXPECT_EQ(untitled, *first_main);
      }
      first_main = untitled;
    }

    // The same summary: the same report, and the model is not asked again.
    const std::size_t after = model_calls();
    auto again = m_harness.call("generate_structured_summary", args(id));
    ASSERT_TRUE(again && again->ok);
    // The second call finds the page tied to the unchanged summary and answers with its id.
    EXPECT_EQ(again->value, report_id);
    EXPECT_EQ(model_calls(), after);
    auto current = m_harness.call("get_structured_summary", args(id));
    ASSERT_TRUE(current && current->ok);
    EXPECT_EQ(current->value, report_id);
  }
}

TEST_F(ReportGenerationTest, ASummarySavedWhileTheModelAnswersWritesNoReport) {
  seed("m1");
  // The model takes the request but keeps its reply back under the name "m1" until the test
  // releases it.
  testing::script_replies(m_model, Json::array({{{"text", report_json().dump()}, {"hold", "m1"}}}));
  const std::size_t calls = model_calls();
  // `invoke` does not wait for the answer, which leaves the test free to act while the command is
  // running.
  auto pending = m_harness.invoke("generate_structured_summary", args("m1"));
  // The summary must not change before the model has been asked. Changed earlier, it could simply
  // be the text the command starts from, and there would be no change to notice.
  ASSERT_TRUE(testing::wait_until([&] { return model_calls() > calls; }, kRunLimit));
  testing::write_file(folder("m1") / "summary.md", "## Decisions\n- Ship it on Monday.\n");
  testing::release_held_answers(m_model, "m1");
  auto answer = pending.wait(kRunLimit);
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_FALSE(answer->ok);
  // The summary is compared again once the model has answered, and the finished report is dropped.
  EXPECT_EQ(answer->value, std::string(kReportSummaryChanged));
  EXPECT_EQ(reports("m1"), std::vector<std::string>{});
}

// The refusal is Json and not a string because one row expects an object with a "kind".
struct RefusalRow {
  std::string name;
  std::function<void(ReportGenerationTest&, const std::string& id, Json& args)> before;
  Json refusal;
};

TEST_F(ReportGenerationTest, RefusalsComeBeforeTheModelIsAsked) {
  const std::vector<RefusalRow> rows = {
      {"no summary.md", [](auto& test, const std::string& id, Json&) { fs::remove(test.folder(id) / "summary.md"); },
       std::string(kReportNeedsSummary)},
      {"a meeting still recording",
       [](auto& test, const std::string& id, Json&) {
         auto record = storage::load_session_metadata(test.m_store, id).value();
         // The summary is in place; the state in the meeting's record is what must refuse the
         // report.
         record.state = storage::SessionState::Recording;
         ASSERT_TRUE(storage::save_session_metadata(test.m_store, record));
       },
       std::string(kReportMeetingBusy)},
      {"a summary of an older transcript",
       [](auto& test, const std::string& id, Json&) {
         auto lines = testing::two_speaker_lines(4);
         // summary.md is untouched, so just its tie to the transcript is broken.
         lines[0].text = "We ship the budget on Monday.";
         ASSERT_TRUE(storage::save_final_transcript(test.m_store, id, lines));
       },
       std::string(kReportSummaryFromOlderTranscript)},
      {"another account", [](auto&, const std::string&, Json& args) { args["expectedUserId"] = 7; },
       std::string(storage::kAccountChanged)},
      {"a negative account while signed out",
       [](auto&, const std::string&, Json& args) {
         // Signed out and asked for account -1: a negative number must not pass for "nobody signed
         // in".
         storage::set_active_account_scope(std::nullopt);
         args["expectedUserId"] = -1;
       },
       std::string(storage::kAccountChanged)},
      {"the profile lookup unreachable",
       [](auto& test, const std::string&, Json&) {
         // Points the lookup at a port just found free, where nothing is expected to answer. The
         // server was started from the earlier text of this file, so the row relies on the command
         // reading it again.
         testing::write_file(test.root / "api_keys.toml",
                             "[opencode]\nbase_url = \"\"\nport = " + std::to_string(testing::free_tcp_port()) +
                                 "\nuse_velterand_server = true\nserver_base_url = \"http://127.0.0.1:" +
                                 std::to_string(testing::free_tcp_port()) + "\"\nuser_token = \"relay-token\"\n");
       },
       Json({{"kind", "profileLookupUnavailable"}})},
      // Last: the prompt stays missing.
      {"the prompt document missing",
       [](auto& test, const std::string&, Json&) {
         fs::remove(test.root / "prompts" / std::string(kStructuredSummaryPromptName));
       },
       std::string(kReportPromptUnavailable)},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const RefusalRow& row = rows[i];
    SCOPED_TRACE(row.name);
    const std::string id = "r" + std::to_string(i);
    seed(id);
    Json request = args(id);
    row.before(*this, id, request);
    // Taken after the row's preparation, so that the comparison covers the command alone.
    const std::size_t calls = model_calls();
    auto answer = m_harness.call("generate_structured_summary", request);
    // Put back before the assertions, since a failed one ends the test here. `folder` also follows
    // the active scope, so the check for written files looks where the meeting was seeded.
    storage::set_active_account_scope(0);
    ASSERT_TRUE(answer) << answer.error().message;
    ASSERT_FALSE(answer->ok) << answer->value.dump();
    EXPECT_EQ(answer->value, row.refusal);
    // The refusal has to come without a single request to the model, whatever its reason.
    EXPECT_EQ(model_calls(), calls);
    EXPECT_EQ(reports(id), std::vector<std::string>{});
  }
}

}  // namespace report_generation_test
}  // namespace quorvil::template_commands
