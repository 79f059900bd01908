// Rebuilding an opened meeting's sources from the chat window under a private X server, with
// the agent server the program starts and the fake model behind the product server's relay:
// the progress shows while the model holds its answer, then the new sources; a meeting whose
// summary is gone shows the refusal's own text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent/opencode_agent_service.h"
#include "core/net/http_client.h"
#include "support/meeting_window_fixture.h"
#include "support/net_helpers.h"
#include "support/profile_peer.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;
using core::Json;

constexpr const char* kSourcesMeeting = "2026-03-07_100000";
constexpr std::string_view kPromptMark = "For each bullet or table row of the summary";

class MeetingSourcesPageTest : public MeetingWindowTest {
 protected:
  void SetUp() override {
    MeetingWindowTest::SetUp();
    if (IsSkipped()) return;
    // The command resolves the sessions root itself: this store's.
    m_env.set("QUORVIL_SESSIONS_DIR", (dir() / "sessions").string());
    m_env.set("OPENCODE_PROMPTS_DIR", (fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts").string());
    // Signed in: the account's token goes to the product server's relay.
    use_relay_model(m_model);
    make_summarised_meeting(kSourcesMeeting, "2026-03-07T10:00:00+01:00", "The budget is approved.",
                            "## Decisions\n- Budget **approved**.\n");
  }
  void TearDown() override {
    if (host) testing::run(agent::process_sidecar_manager()->stop_all_sidecars(), std::chrono::seconds(60));
    settings::install_self_check_api_keys(std::nullopt);
    MeetingWindowTest::TearDown();
  }

  // The model's citations for the rebuild prompt, held until the test lets them go.
  void answer_held(const std::string& citations) {
    auto client = core::net::HttpClient::build().value();
    core::net::HttpRequest request;
    request.method = "POST";
    request.url = m_model.url("/__peer/replies");
    request.json(Json::array({{{"contains", std::string(kPromptMark)},
                                {"text", "<citations>" + citations + "</citations>"},
                                {"hold", "cite"}}}));
    auto answered = testing::run(client->send(std::move(request)));
    ASSERT_TRUE(answered && answered->status == 200);
  }
  bool model_asked() {
    for (const auto& request : testing::peer_requests(m_model)) {
      if (request["body"].get<std::string>().find(kPromptMark) != std::string::npos) return true;
    }
    return false;
  }

  testing::ScopedEnv m_env;
  testing::PeerProcess m_model = testing::start_profile_peer();
};

TEST_F(MeetingSourcesPageTest, TheSourcesAreRebuiltFromAnOpenedMeeting) {
  answer_held(R"({"items":[{"bullet":"Budget approved.","utterances":["U001"]}]})");
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  const std::string row = std::string(".meetings-row[data-meeting-id=\"") + kSourcesMeeting + "\"]";
  ASSERT_TRUE(shows("return document.querySelector('" + row + "') !== null;", true));
  click(row);
  ASSERT_TRUE(shows("return document.querySelector('.meetings-rebuild-button') !== null;", true));
  EXPECT_TRUE(shows("return document.querySelectorAll('.meetings-citation').length;", 0));
  // Opening the meeting warms its agent session; the rebuild starts once that has settled, so
  // the two starts of the agent server never race each other on a loaded machine.
  ASSERT_TRUE(testing::wait_until(
      [&] {
        const std::string record = testing::read_file(folder(kSourcesMeeting) / "session.json");
        return record.find("opencodeSessionId") != std::string::npos;
      },
      std::chrono::seconds(120)));

  click(".meetings-rebuild-button");
  EXPECT_TRUE(shows("return document.querySelector('.meetings-rebuild-progress')?.textContent ?? null;",
                    "Finding the sources again…"));
  const std::string failure = "return document.querySelector('.meetings-rebuild-error')?.textContent ?? null;";
  ASSERT_TRUE(testing::wait_until(
      [&] { return model_asked() || !host->eval("chatbot", failure).value_or(Json()).is_null(); },
      std::chrono::seconds(120)));
  ASSERT_TRUE(shows(failure, nullptr));
  EXPECT_TRUE(::quorvil::testing::pictured(*host, "chatbot", "meeting-sources-rebuilding",
                                           {".meetings-rebuild-button", ".meetings-rebuild-progress"}));
  testing::fetch_text(m_model.url("/__peer/release/cite"));
  EXPECT_TRUE(host->shows("chatbot", "return document.querySelector('.meetings-rebuild-result')?.textContent ?? null;",
                          "Sources rebuilt", std::chrono::seconds(120)));
  EXPECT_TRUE(shows("return [...document.querySelectorAll('.meetings-citation')].map(c => c.textContent);",
                    Json::array({"Budget approved."})));
  // The summary's own controls above the sources take room: the result is scrolled to as a person would.
  (void)host->eval("chatbot", "document.querySelector('.meetings-rebuild-result').scrollIntoView({block: 'end'}); return 1;");
  EXPECT_TRUE(::quorvil::testing::pictured(*host, "chatbot", "meeting-sources-rebuilt",
                                           {".meetings-citation-open", ".meetings-rebuild-result"}));

  write(folder(kSourcesMeeting) / "summary.md", " \n");
  click(".meetings-rebuild-button");
  EXPECT_TRUE(shows("return document.querySelector('.meetings-rebuild-error')?.textContent ?? null;",
                    "This meeting has no summary."));
  (void)host->eval("chatbot", "document.querySelector('.meetings-rebuild-error').scrollIntoView({block: 'end'}); return 1;");
  EXPECT_TRUE(::quorvil::testing::pictured(*host, "chatbot", "meeting-sources-refused", {".meetings-rebuild-error"}));
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::sessions
