// Re-correcting an opened meeting's to-dos from the chat window under a private X server, with
// the agent server the program starts and the fake model behind the product server's relay:
// the progress shows while the model holds its plan, then the new to-dos and the summary's new
// action items; a blank answer, and a to-do added while the model works, put their texts in
// the error dialog.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent/opencode_agent_service.h"
#include "core/net/http_client.h"
#include "support/meeting_window_fixture.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/summary_meeting.h"
#include "support/wait.h"
#include "support/web_view_picture.h"
#include "templates/meeting_template.h"
#include "todos/todo_store.h"

namespace quorvil::sessions {
namespace {

using core::Json;

constexpr const char* kRecorrectedMeeting = "2026-03-08_100000";
// Used twice: it picks the scripted reply and it lets model_asked count the right prompts. The
// phrase has to occur in the prompt of the re-correction; if that wording changes, the reply no
// longer matches and the waits on model_asked run out.
constexpr std::string_view kRecorrectPromptMark = "Existing to-dos";
// One entry for each destination: the one under new_files is expected as the only to-do row, the
// one under general in the text of the summary. The test tells the two apart by their
// descriptions.
constexpr std::string_view kRecorrectedPlan = R"(```json
{"file_groups":[],"unattached_files":[],"new_files":[{"description":"Write the release notes","task_type":"doc","utterances":["U002"]}],
 "general":[{"description":"Tell the customers","assignee":"Grace","utterances":["U002"]}]}
```)";

class TodosRecorrectionPageTest : public MeetingWindowTest {
 protected:
  void SetUp() override {
    MeetingWindowTest::SetUp();
    // A skip in the base SetUp only returns from that function, so without this check the lines
    // below would go on with no host.
    if (IsSkipped()) return;
    m_env.set("OPENCODE_PROMPTS_DIR", testing::prompt_documents_dir().string());
    use_relay_model(m_model);
    make_summarised_meeting(kRecorrectedMeeting, "2026-03-08T10:00:00+01:00", "The budget is approved.",
                            "## Decisions\n- Budget approved.\n");
    templates::MeetingTemplate choice;
    choice.action_items = true;
    ASSERT_TRUE(templates::save_meeting_summary_template(root(), kRecorrectedMeeting, choice));
    // The list starts with one to-do that the plan does not contain, so a replaced list cannot be
    // mistaken for the old one or for an addition to it.
    write(data(kRecorrectedMeeting) / "todos.json",
          todos::serialize_todo_list_pretty({todos::new_todo_item("a", "Send the deck")}).value());
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp, when host is null. The agent servers are stopped
    // here, while the fake model, a member of this fixture, is still alive.
    if (host) testing::run(agent::process_sidecar_manager()->stop_all_sidecars(), std::chrono::seconds(60));
    settings::install_self_check_api_keys(std::nullopt);
    MeetingWindowTest::TearDown();
  }

  // Scripts one reply for prompts containing the mark. With `hold` the reply is kept back under
  // that name until the test fetches /__peer/release/ followed by the name; without it nothing has
  // to be released.
  void answer(std::string text, std::optional<std::string> hold = std::nullopt) {
    Json reply = {{"contains", std::string(kRecorrectPromptMark)}, {"text", std::move(text)}};
    if (hold) reply["hold"] = *hold;
    testing::script_replies(m_model, Json::array({reply}));
  }
  // Counts over all the messages the fake model reports, so the number is not per run. A caller
  // waiting for a further run has to compare with a count taken beforehand.
  std::size_t model_asked() {
    std::size_t asked = 0;
    for (const auto& message : testing::last_user_messages(m_model)) {
      if (message.find(kRecorrectPromptMark) != std::string::npos) ++asked;
    }
    return asked;
  }
  // Scrolls the first element into view (the chat window is narrow), then takes the picture.
  ::testing::AssertionResult pictured(const std::string& name, const std::vector<std::string>& selectors) {
    // Dumping the selector as JSON turns it into a quoted script string, which matters because the
    // selectors contain double quotes themselves. `selectors` must not be empty, and its first
    // entry must match an element, or the script throws.
    auto scrolled = host->eval("chatbot", "document.querySelector(" + Json(selectors.front()).dump() +
                                              ").scrollIntoView({block: 'center'}); return true;");
    if (!scrolled) return ::testing::AssertionFailure() << scrolled.error().message;
    return testing::pictured(*host, "chatbot", name, selectors);
  }
  ::testing::AssertionResult rows(const Json& descriptions) {
    // Compares the whole list in page order, so a leftover, missing or additional row fails as
    // well. The long limit covers a full run through the agent server.
    return host->shows("chatbot",
                       "return [...document.querySelectorAll('.meetings-todo-description')].map(d => d.textContent);",
                       descriptions, std::chrono::seconds(120));
  }

  testing::ScopedEnv m_env;
  // Started when the fixture is constructed, so SetUp can already point the program at it, and
  // destroyed only after TearDown has finished.
  testing::PeerProcess m_model = testing::start_profile_peer();
};

TEST_F(TodosRecorrectionPageTest, TheToDosAreWorkedOutAgainFromAnOpenedMeeting) {
  // The reply is scripted before anything can ask for it, and held so that the progress text stays
  // long enough to be checked and pictured.
  answer(std::string(kRecorrectedPlan), "plan");
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  const std::string row = std::string(".meetings-row[data-meeting-id=\"") + kRecorrectedMeeting + "\"]";
  ASSERT_TRUE(shows("return document.querySelector('" + row + "') !== null;", true));
  click(row);
  ASSERT_TRUE(shows("return document.querySelector('[data-testid=\"recorrect-todos\"]') !== null;", true));
  ASSERT_TRUE(rows(Json::array({"Send the deck"})));
  // Opening the meeting warms its agent session; the re-correction starts once that has
  // settled, so the two starts of the agent server never race each other on a loaded machine.
  ASSERT_TRUE(testing::wait_until(
      [&] {
        // The file is read afresh on each poll and only searched for the key, so a record that is
        // not there yet or half written counts as not settled instead of failing a parse.
        const std::string record = testing::read_file(folder(kRecorrectedMeeting) / "session.json");
        return record.find("opencodeSessionId") != std::string::npos;
      },
      std::chrono::seconds(120)));

  click("[data-testid=\"recorrect-todos\"]");
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"recorrect-todos-progress\"]')?.textContent ?? null;",
                    "Working out the to-dos again…"));
  // Once the prompt has reached the model the run is waiting on the held plan, so the picture
  // shows the working state.
  ASSERT_TRUE(testing::wait_until([&] { return model_asked() > 0; }, std::chrono::seconds(120)));
  EXPECT_TRUE(pictured("meeting-todos-recorrecting",
                       {"[data-testid=\"recorrect-todos\"]", "[data-testid=\"recorrect-todos-progress\"]"}));
  testing::fetch_text(m_model.url("/__peer/release/plan"));
  EXPECT_TRUE(host->shows("chatbot",
                          "return document.querySelector('[data-testid=\"recorrect-todos-done\"]')?.textContent ?? null;",
                          "To-dos re-corrected", std::chrono::seconds(120)));
  // The exact list also shows that "Send the deck" is gone and that "Tell the customers" did not
  // become a row.
  EXPECT_TRUE(rows(Json::array({"Write the release notes"})));
  EXPECT_TRUE(host->shows("chatbot",
                          "return (document.querySelector('.meetings-summary')?.textContent ?? '')"
                          ".includes('Tell the customers');",
                          true, std::chrono::seconds(120)));
  EXPECT_TRUE(pictured("meeting-todos-recorrected", {"[data-testid=\"recorrect-todos-done\"]", ".meetings-todo-description"}));
  EXPECT_TRUE(pictured("meeting-todos-recorrected-summary", {".meetings-summary"}));

  // A single space is an answer that arrives but holds no plan. It is not held, so the run goes
  // straight on to the error.
  answer(" ");
  click("[data-testid=\"recorrect-todos\"]");
  EXPECT_TRUE(host->shows("chatbot",
                          "return document.querySelector('[data-testid=\"error-dialog\"] .error-text')?.textContent ?? null;",
                          "LLM returned empty response for todos regen", std::chrono::seconds(120)));
  EXPECT_TRUE(pictured("meeting-todos-recorrect-failed", {"[data-testid=\"error-dialog\"]"}));
  // The failed run must leave the list of the previous successful one in place.
  EXPECT_TRUE(rows(Json::array({"Write the release notes"})));

  // A to-do added while the model works the list out again stays: the plan is not written
  // over it and the dialog says to run the re-correction again.
  click("[data-testid=\"error-dialog\"] .error-dismiss");
  // The dialog has to be gone before the next run, so that the one checked later is known to
  // belong to that run.
  ASSERT_TRUE(shows("return document.querySelector('[data-testid=\"error-dialog\"]') === null;", true));
  // Earlier runs have already made the count positive, so waiting for more than zero would pass at
  // once, before this run has asked anything.
  const auto asked_before = model_asked();
  answer(std::string(kRecorrectedPlan), "late");
  click("[data-testid=\"recorrect-todos\"]");
  // The to-do may be added only after the model has been asked; added sooner, it could be part of
  // the list the run started from, and there would be no change to detect.
  ASSERT_TRUE(testing::wait_until([&] { return model_asked() > asked_before; }, std::chrono::seconds(120)));
  set_field(".todo-add-description", "Book the room");
  submit(".todo-add");
  // Seeing the new row before the release makes sure that the addition comes before the plan.
  ASSERT_TRUE(rows(Json::array({"Write the release notes", "Book the room"})));
  testing::fetch_text(m_model.url("/__peer/release/late"));
  EXPECT_TRUE(host->shows("chatbot",
                          "return document.querySelector('[data-testid=\"error-dialog\"] .error-text')?.textContent ?? null;",
                          "The to-dos changed while they were being re-corrected, so nothing was replaced. "
                          "Run Re-correct to-dos again.",
                          std::chrono::seconds(120)));
  EXPECT_TRUE(pictured("meeting-todos-changed-meanwhile", {"[data-testid=\"error-dialog\"]"}));
  EXPECT_TRUE(rows(Json::array({"Write the release notes", "Book the room"})));
  // The page could show the right rows over a different file, so the stored list is compared too.
  const auto kept = todos::read_session_todos(root(), kRecorrectedMeeting);
  std::vector<std::string> stored;
  for (const auto& item : kept.value()) stored.push_back(item.description);
  EXPECT_EQ(stored, (std::vector<std::string>{"Write the release notes", "Book the room"}));
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::sessions
