// The commands around a written visual report, as the front end calls them: which report is
// current, opening it (the file brought up to date, the opener given its path) and what a
// share of it publishes, with each refusal's text.
#include "template_commands/report_commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/ids.h"
#include "core/sha256.h"
#include "sessions/run_state.h"
#include "storage/expected_account.h"
#include "support/speaker_names_meeting.h"
#include "support/run_task.h"
#include "template_commands/template_command_fixture.h"
#include "templates/report_files.h"
#include "templates/report_page.h"

namespace quorvil::template_commands {
namespace report_commands_test {

namespace fs = std::filesystem;
using core::Json;

// The account signed in for these cases; a request that expects another number, such as 7, must be
// refused.
constexpr storage::UserId kUser = 42;
// A small but complete `main`, which the last case expects back from a share byte for byte.
const std::string kMain = "<main><header><h1>Budget</h1></header><section><h2>Notes</h2></section></main>";

// Works on a store of its own, with the language setting, the session manager and the chat state
// registered with the harness as shared objects, so a change made through the members here reaches
// the next command. Members are public because the rows of the share table act on the fixture
// through a plain reference, which protected access would not allow even inside a derived test.
class ReportCommandsTest : public TemplateCommandTest {
 public:
  using sessions::StoreTest::root;
  ReportCommandsTest() {
    settings::RuntimeConfig config;
    config.language = "en";
    m_config = std::make_shared<settings::ConfigWrapper>(config);
    m_harness.states().manage(m_config);
    m_harness.states().manage(std::make_shared<sessions::SessionManagerState>(sessions::SessionManagerState{m_manager}));
    m_harness.states().manage(m_chat);
    // The scope is set before any folder is resolved: `folder` asks for the scoped root on each
    // call and so follows whichever account is active then.
    storage::set_active_account_scope(kUser);
  }
  fs::path folder(const std::string& id) const { return storage::scoped_storage_root(root()).value() / id; }
  fs::path output(const std::string& id) const { return folder(id) / "output"; }
  fs::path page_path(const std::string& id, const std::string& report) const {
    return output(id) / templates::report_file_name(report);
  }
  void seed(const std::string& id, std::string name = "Budget sync") {
    ASSERT_TRUE(testing::seed_speaker_meeting(root(), id));
    // The seeded record is read back and saved with just its name changed, so its state and dates
    // stay as the seeding made them.
    auto record = storage::load_session_metadata(root(), id).value();
    record.name = std::move(name);
    ASSERT_TRUE(storage::save_session_metadata(root(), record));
  }
  // A version-9 page with its share button, tied to summary.md as it is now.
  std::string write_report(const std::string& id, const std::string& ui = "en", const std::string& main = kMain) {
    const auto dir = templates::resolve_meeting_output_dir(root(), id).value();
    // The key is taken from summary.md at this moment. Once the summary changes, a page written
    // here no longer matches it and counts as out of date.
    const auto source = templates::read_summary_source(dir).value().value();
    const std::string report = core::new_uuid();
    const templates::ReportPageContext context{ui, "2026-03-01T10:00:00+00:00", {core::now_utc(), {}}};
    const std::string page = templates::build_report_page("Budget", "en", main, context);
    // The button is built for this very report and meeting, so the id has to exist before the page
    // is finished.
    const std::string shared = templates::add_share_button(page, report, id);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(templates::write_report_file(dir, report, templates::add_summary_source_meta(shared, source.key)));
    return report;
  }
  // Changes the config object the harness already holds, under its mutex, so the next command
  // works in the new language.
  void set_ui_language(const std::string& language) {
    std::lock_guard lock(m_config->mutex());
    m_config->locked_config().language = language;
  }
  static Json args(const std::string& id, std::optional<std::string> report = std::nullopt,
                   std::int64_t user = kUser) {
    Json value = {{"sessionId", id}, {"expectedUserId", user}};
    // Without a report the key is left out altogether rather than sent as null.
    if (report) value["reportId"] = *report;
    return value;
  }

  std::shared_ptr<settings::ConfigWrapper> m_config;
  std::shared_ptr<sessions::SessionManager> m_manager = std::make_shared<sessions::SessionManager>(root());
  std::shared_ptr<host::ChatCancelState> m_chat = std::make_shared<host::ChatCancelState>();
  // Keeps a chat run registered beyond the row function that started it. It is declared after
  // `m_chat`, so it is destroyed first.
  std::optional<host::ChatRunRegistration> m_turn;
};

TEST_F(ReportCommandsTest, TheCurrentReportIsTheOneOfTheSavedSummary) {
  seed("m1");
  EXPECT_EQ(value("get_structured_summary", args("m1")), nullptr);
  const std::string report = write_report("m1");
  EXPECT_EQ(value("get_structured_summary", args("m1")), report);
  // The page stays in the output folder; without its summary it is no longer the current report.
  fs::remove(folder("m1") / "summary.md");
  EXPECT_EQ(value("get_structured_summary", args("m1")), nullptr);
  EXPECT_EQ(error("get_structured_summary", args("m1", std::nullopt, 7)), storage::kAccountChanged);
  // The id is refused as such, before a path outside the meetings' folder could be made from it.
  EXPECT_EQ(error("get_structured_summary", args("../m1")), "Invalid path: Invalid session ID");
}

TEST_F(ReportCommandsTest, OpeningRewritesOnlyWhatChangedAndHandsTheFileToTheOpener) {
  seed("m1");
  const std::string report = write_report("m1");
  const std::string written = testing::read_file(page_path("m1", report));
  EXPECT_EQ(value("open_structured_summary", args("m1", report)), true);
  // In the same language the page on disk is already up to date, so opening leaves its bytes
  // alone.
  EXPECT_EQ(testing::read_file(page_path("m1", report)), written);
  EXPECT_EQ(opened(), std::vector<std::string>{"1|" + page_path("m1", report).string()});

  // Another interface language: rebuilt with its labels, still tied to the summary and shared.
  set_ui_language("de");
  EXPECT_EQ(value("open_structured_summary", args("m1", report)), true);
  const std::string rebuilt = testing::read_file(page_path("m1", report));
  EXPECT_NE(rebuilt.find(R"(<template id="report-details" lang="de">)"), std::string::npos);
  EXPECT_NE(rebuilt.find(R"(id="share-report")"), std::string::npos);
  EXPECT_NE(rebuilt.find(templates::kSummarySourceMetaOpening), std::string::npos);
  // The rebuilt page keeps its id and its tie to the summary, so it is still the current report.
  EXPECT_EQ(value("get_structured_summary", args("m1")), report);
  EXPECT_EQ(opened().size(), 2u);

  // A page written without its button gains it; a stale one is neither written nor opened.
  const auto dir = output("m1");
  // This page gets its source key but no share button, so that opening it has something to add.
  const std::string bare_report = core::new_uuid();
  const auto source = templates::read_summary_source(dir).value().value();
  const templates::ReportPageContext context{"de", "", {core::now_utc(), {}}};
  ASSERT_TRUE(templates::write_report_file(
      dir, bare_report,
      templates::add_summary_source_meta(templates::build_report_page("B", "en", kMain, context), source.key)));
  EXPECT_EQ(value("open_structured_summary", args("m1", bare_report)), true);
  EXPECT_NE(testing::read_file(page_path("m1", bare_report)).find(R"(id="share-report")"), std::string::npos);
  // From here on neither of the two reports matches the summary. Opening one answers false rather
  // than an error, and the count of opened files stays at 3.
  testing::write_file(folder("m1") / "summary.md", "## Decisions\n- Another summary.\n");
  EXPECT_EQ(value("open_structured_summary", args("m1", report)), false);
  EXPECT_EQ(opened().size(), 3u);

  // The malformed id is refused while the arguments are read, and the text names both the argument
  // and the command.
  EXPECT_EQ(error("open_structured_summary", args("m1", std::string("not-a-uuid"))),
            "invalid args `reportId` for command `open_structured_summary`: invalid UUID: not-a-uuid");
  // A report of the present summary is needed: a stale one would answer false before the opener
  // mattered.
  const std::string fresh = write_report("m1");
  without_opener();
  EXPECT_FALSE(error("open_structured_summary", args("m1", fresh)).empty());
}

struct ShareRow {
  std::string name;
  // Runs after the meeting is seeded and its report written. It may spoil the stored files, change
  // the request, or put another report id in place of the one written.
  std::function<void(ReportCommandsTest&, const std::string& id, std::string& report, Json& args)> before;
  std::string refusal;
};

TEST_F(ReportCommandsTest, ASharedReportIsCheckedAndAnsweredWithItsSourceKeyTitleDateAndMain) {
  const std::vector<ShareRow> rows = {
      {"nobody signed in",
       [](auto&, const std::string&, std::string&, Json& args) {
         // The active account and the expected one are both 0, so they agree and the refusal is
         // about signing in, not about a changed account.
         storage::set_active_account_scope(0);
         args["expectedUserId"] = 0;
       },
       std::string(kSignInToShareReport)},
      {"another account", [](auto&, const std::string&, std::string&, Json& args) { args["expectedUserId"] = 7; },
       std::string(storage::kAccountChanged)},
      {"a chat answering", [](auto& test, const std::string&, std::string&, Json&) {
         // The chat belongs to another meeting, which is enough to hold back this one's share.
         test.m_turn.emplace(test.m_chat->register_run("another", "run-1"));
       },
       std::string(kFinishBeforeSharingReport)},
      {"a summary saved since",
       [](auto& test, const std::string& id, std::string&, Json&) {
         testing::write_file(test.folder(id) / "summary.md", "## Decisions\n- Another summary.\n");
       },
       std::string(kReportOutOfDate)},
      {"no such report",
       [](auto&, const std::string&, std::string& report, Json&) { report = core::new_uuid(); },
       std::string(kReportOutOfDate)},
      {"the transcript changed since the summary",
       [](auto& test, const std::string& id, std::string&, Json&) {
         // The transcript alone is replaced. The report still matches summary.md, so the refusal
         // must come from comparing the summary with its transcript.
         auto lines = testing::two_speaker_lines(4);
         lines[0].text = "We ship the budget on Monday.";
         ASSERT_TRUE(storage::save_final_transcript(test.root(), id, lines));
       },
       std::string(kTranscriptChangedBeforeShare)},
      {"an empty main",
       [](auto& test, const std::string& id, std::string& report, Json&) {
         // A `main` that holds nothing but white space counts as empty.
         report = test.write_report(id, "en", "<main> \n</main>");
       },
       std::string(kReportEmptyOrTooLarge)},
      {"a main over 1 MiB",
       [](auto& test, const std::string& id, std::string& report, Json&) {
         // The two tags take 6 + 7 = 13 bytes, so 1048563 + 1 characters between them make
         // 1048577, one byte over the limit.
         report = test.write_report(id, "en", "<main>" + std::string(1048563 + 1, 'x') + "</main>");
       },
       std::string(kReportEmptyOrTooLarge)},
      // Last: the meeting stays recording.
      {"another meeting recording",
       [](auto& test, const std::string&, std::string&, Json&) {
         ASSERT_TRUE(testing::run(test.m_manager->create_session_record("Standup")));
         ASSERT_TRUE(testing::run(test.m_manager->change_run_state(sessions::RunStateChange::Resume)));
       },
       std::string(kFinishBeforeSharingReport)},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ShareRow& row = rows[i];
    SCOPED_TRACE(row.name);
    // Each row has a meeting of its own, so spoiled files do not carry over to the next row.
    const std::string id = "s" + std::to_string(i);
    seed(id);
    std::string report = write_report(id);
    Json request = args(id);
    row.before(*this, id, report, request);
    // Set after `before` has run, because a row may have replaced the id.
    request["reportId"] = report;
    EXPECT_EQ(error("prepare_visual_report_share", request), row.refusal);
    // Both are put back for the next row: its meeting must be seeded under `kUser`, and a chat
    // still registered would cause a refusal of its own.
    storage::set_active_account_scope(kUser);
    m_turn.reset();
  }
}

TEST_F(ReportCommandsTest, TheShareCarriesTheMeetingsKeyAndATitleCutAtACharacter) {
  std::string long_name;
  // In UTF-8 "é" is two bytes, so the name has 600. The 240 bytes expected as the title are 120
  // whole characters.
  for (int i = 0; i < 300; ++i) long_name += "é";
  seed("m1", long_name);
  // Exactly 1 MiB with the tags, 1048563 + 13 = 1048576 bytes, which is still accepted.
  const std::string first = write_report("m1", "en", "<main>" + std::string(1048563, 'x') + "</main>");
  const Json share = value("prepare_visual_report_share", args("m1", first));
  // The key is derived from the meeting's id, not the report's, so the second report below is
  // shared under the same key.
  EXPECT_EQ(share["sourceKey"], "visual-report/" + core::sha256_hex("m1"));
  EXPECT_EQ(share["title"].get<std::string>(), long_name.substr(0, 240));
  EXPECT_EQ(share["meetingDate"], "2026-03-01T10:00:00+00:00");
  EXPECT_EQ(share["content"].get<std::string>().size(), 1048576u);
  // Compares the order of the keys too: they come as listed here, not sorted.
  EXPECT_EQ(std::vector<std::string>({"sourceKey", "title", "meetingDate", "content"}),
            [&] {
              std::vector<std::string> keys;
              for (const auto& [key, _] : share.items()) keys.push_back(key);
              return keys;
            }());
  const std::string second = write_report("m1");
  const Json again = value("prepare_visual_report_share", args("m1", second));
  EXPECT_EQ(again["sourceKey"], share["sourceKey"]);
  EXPECT_EQ(again["content"], kMain);
}

}  // namespace report_commands_test
}  // namespace quorvil::template_commands
