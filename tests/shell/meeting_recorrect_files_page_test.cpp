// Re-correcting an opened meeting with a file from the chat window under a private X server,
// with the agent server the program starts and the fake model behind the product server's
// relay: the file picked in the open panel is attached, "Processing" shows while the model
// holds the new summary, then the corrected to-do bound to the file, the rewritten summary and
// the result line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent/opencode_agent_service.h"
#include "storage/session_record.h"
#include "support/file_panel_answers.h"
#include "support/meeting_window_fixture.h"
#include "support/profile_peer.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/wait.h"
#include "support/web_view_picture.h"
#include "todos/todo_store.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;
using core::Json;

constexpr const char* kRecorrectFilesMeeting = "2026-03-09_100000";

class MeetingRecorrectFilesPageTest : public MeetingWindowTest {
 protected:
  void SetUp() override {
    MeetingWindowTest::SetUp();
    if (IsSkipped()) return;
    m_env.set("QUORVIL_SESSIONS_DIR", (dir() / "sessions").string());
    m_env.set("OPENCODE_PROMPTS_DIR", (fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts").string());
    use_relay_model(m_model, {"transcript_correction", "screenshot_terminology", "meeting_summary"});
    make_summarised_meeting(kRecorrectFilesMeeting, "2026-03-09T10:00:00+01:00", "The cloudbench budget is approved.",
                            "## Decisions\n- The cloudbench budget is approved.\n");
    write(glossary(), "# Glossary\n\nClawbench is the budget tool.\n");
    write(budget(), "not a workbook");
    auto record = storage::load_session_metadata(root(), kRecorrectFilesMeeting).value();
    record.context_files = {glossary().string()};
    ASSERT_TRUE(storage::save_session_metadata(root(), record));
    auto sheet = todos::new_todo_item("t1", "Update the cloudbench sheet");
    sheet.task_type = todos::TaskType::Excel;
    sheet.attribution = todos::TodoAttribution::NeedsFile;
    sheet.group_key = "budget";
    ASSERT_TRUE(todos::save_todos(root(), kRecorrectFilesMeeting, {sheet}));
    testing::answer_files_panel(host->states(), "Select files", {budget()});
  }
  void TearDown() override {
    if (host) testing::run(agent::process_sidecar_manager()->stop_all_sidecars(), std::chrono::seconds(60));
    settings::install_self_check_api_keys(std::nullopt);
    MeetingWindowTest::TearDown();
  }

  fs::path glossary() const { return dir() / "files" / "glossary.md"; }
  fs::path budget() const { return dir() / "files" / "Budget.xlsx"; }

  testing::ScopedEnv m_env;
  testing::PeerProcess m_model = testing::start_profile_peer();
};

TEST_F(MeetingRecorrectFilesPageTest, APickedFileCorrectsTheMeetingAgain) {
  testing::script_replies(
      m_model,
      Json::array({{{"contains", "for misspelled names and terms"},
                    {"text", "```json\n[{\"original\":\"cloudbench\",\"corrected\":\"Clawbench\",\"reason\":\"glossary\","
                             "\"vocabulary\":\"term\"}]\n```"}},
                   {{"contains", "write the meeting summary again"},
                    {"text", "## Decisions\n- The Clawbench budget is approved.\n"},
                    {"hold", "summary"}}}));
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  const std::string row = std::string(".meetings-row[data-meeting-id=\"") + kRecorrectFilesMeeting + "\"]";
  ASSERT_TRUE(shows("return document.querySelector('" + row + "') !== null;", true));
  click(row);
  ASSERT_TRUE(shows("return document.querySelector('[data-testid=\"recorrect-session-button\"]')?.textContent ?? null;",
                    "Re-correct with files"));
  // Opening the meeting warms its agent session; the run starts once that has settled, so the
  // two starts of the agent server never race each other on a loaded machine.
  ASSERT_TRUE(testing::wait_until(
      [&] { return testing::read_file(folder(kRecorrectFilesMeeting) / "session.json").find("opencodeSessionId") != std::string::npos; },
      std::chrono::seconds(120)));

  click("[data-testid=\"recorrect-session-button\"]");
  const std::string progress =
      "return document.querySelector('[data-testid=\"recorrect-session-processing\"]')?.textContent ?? null;";
  EXPECT_TRUE(host->shows("chatbot", progress, "Processing", std::chrono::seconds(120)));
  EXPECT_TRUE(testing::wait_until(
      [&] {
        for (const auto& request : testing::peer_requests(m_model)) {
          if (request["body"].get<std::string>().find("write the meeting summary again") != std::string::npos) return true;
        }
        return false;
      },
      std::chrono::seconds(120)));
  EXPECT_TRUE(host->shows("chatbot", "return document.querySelector('.meetings-todo-description')?.textContent ?? null;",
                          "Update the Clawbench sheet", std::chrono::seconds(60)));
  auto scrolled = host->eval("chatbot", "document.querySelector('.meetings-recorrect-files').scrollIntoView({block: 'center'}); return 1;");
  ASSERT_TRUE(scrolled) << scrolled.error().message;
  EXPECT_TRUE(::quorvil::testing::pictured(*host, "chatbot", "meeting-recorrect-files-processing",
                                           {"[data-testid=\"recorrect-session-button\"]",
                                            "[data-testid=\"recorrect-session-processing\"]"}));

  testing::fetch_text(m_model.url("/__peer/release/summary"));
  EXPECT_TRUE(host->shows("chatbot",
                          "return document.querySelector('[data-testid=\"recorrect-session-result\"]')?.textContent ?? null;",
                          "1 correction note in force, 1 to-do attached to files; the summary was rewritten",
                          std::chrono::seconds(120)));
  EXPECT_TRUE(shows(progress, nullptr));
  EXPECT_TRUE(shows("return [...document.querySelectorAll('.meetings-note p')].map(p => p.textContent);",
                    Json::array({"The Clawbench budget is approved.", "Update the Clawbench sheet"})))
      << "the new summary with its action items from the stored to-dos";
  EXPECT_TRUE(shows("return [...document.querySelectorAll('.meetings-context-name')].map(n => n.textContent);",
                    Json::array({"glossary.md", "Budget.xlsx"})));
  const auto todos = todos::read_session_todos(root(), kRecorrectFilesMeeting).value();
  ASSERT_EQ(todos.size(), 1U);
  EXPECT_EQ(todos[0].target_files, std::vector<std::string>{budget().string()});
  auto scrolled_again =
      host->eval("chatbot", "document.querySelector('.meetings-recorrect-files').scrollIntoView({block: 'center'}); return 1;");
  ASSERT_TRUE(scrolled_again) << scrolled_again.error().message;
  EXPECT_TRUE(::quorvil::testing::pictured(*host, "chatbot", "meeting-recorrect-files-done",
                                           {"[data-testid=\"recorrect-session-result\"]", ".meetings-todo-description"}));
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::sessions
