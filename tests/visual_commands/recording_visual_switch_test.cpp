// The recording bar's switch and source choice through the command bridge, for a meeting
// being recorded over a scripted screen: switching on makes a runtime (or renews the
// running one's client) and starts capture unless paused, switching off cancels the live
// decisions, a chosen source replaces the runtime's or makes one with AI screenshots off, and
// each refusal answers its text (a refused permission also reaches the windows once).
#include <gtest/gtest.h>

#include "account/auth_state.h"
#include "core/net/http_client.h"
#include "host/transition_lock.h"
#include "platform/screen/fake/fake_screen_source.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "sessions/session_manager.h"
#include "settings/api_keys_config.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "support/command_harness.h"
#include "support/run_task.h"
#include "support/wait.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "visual/capture_texts.h"
#include "visual/screen_context_client.h"
#include "visual_commands/capture_loop.h"
#include "visual_commands/capture_tasks.h"
#include "visual_commands/obsolete_decisions.h"
#include "visual_commands/recording_visual_commands.h"
#include "visual_commands/screen_context_shutdown.h"
#include "visual_commands/screenshot_source.h"

namespace quorvil::visual_commands {
namespace {

using core::Json;

class RecordingVisualSwitchTest : public ::testing::Test {
 protected:
  RecordingVisualSwitchTest() {
    m_env.set("XDG_DATA_HOME", (m_dir.path() / "xdg").string());
    storage::set_active_account_scope(1);
    m_manager = std::make_shared<sessions::SessionManager>(storage::resolve_sessions_root());
    m_screen->set_content(
        {.displays = {{.id = 7, .x = 0, .y = 0, .width = 1920, .height = 1080}},
         .windows = {{.id = 5,
                      .on_screen = true,
                      .frame = {10, 10, 400, 300},
                      .owner = platform::ScreenWindowOwner{.pid = 100, .bundle_id = "zoom", .app_name = "Zoom"},
                      .title = "Zoom Meeting"}}});
    auto& states = m_harness.states();
    states.manage(m_state);
    states.manage(std::make_shared<ManagedScreen>(ManagedScreen{m_screen}));
    states.manage(m_auth);
    states.manage(std::make_shared<sessions::SessionManagerState>(sessions::SessionManagerState{m_manager}));
    EXPECT_TRUE(m_auth->token_store->save("tok-1"));
    auto keys = settings::default_app_config();
    keys.asr.elevenlabs.server_base_url = "https://quorvil.example/";
    settings::install_self_check_api_keys(keys);
    auto started = quorvil::testing::run(m_manager->begin_session_recording("Weekly", false));
    EXPECT_TRUE(started);
    m_meeting = started ? started->id : "";
    m_harness.shell().set_event_observer([this](const shell::EmittedEvent& e) {
      std::lock_guard lock(m_events_mutex);
      m_events.push_back(e);
    });
  }
  ~RecordingVisualSwitchTest() override {
    // The runtime ends as a cancel ends it, and its tasks end before the screen and state go.
    shut_down_screen_context(m_harness.app(), *m_state);
    m_harness.await_tasks();
    settings::install_self_check_api_keys(std::nullopt);
    storage::set_active_account_scope(std::nullopt);
  }

  core::Result<Json> call(const std::string& name, Json args) {
    auto answer = m_harness.call(name, std::move(args));
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (!answer->ok) return core::fail(answer->error_text());
    return answer->value;
  }
  core::Result<Json> switch_to(bool enabled, std::string meeting = "") {
    return call("set_recording_ai_screenshots",
                {{"sessionId", meeting.empty() ? m_meeting : meeting}, {"enabled", enabled}});
  }
  core::Result<Json> choose(const std::string& source) {
    return call("set_recording_screenshot_source", {{"sessionId", m_meeting}, {"sourceId", source}});
  }
  std::vector<shell::EmittedEvent> events_named(std::string_view name) {
    std::lock_guard lock(m_events_mutex);
    std::vector<shell::EmittedEvent> found;
    for (const auto& e : m_events)
      if (e.event == name) found.push_back(e);
    return found;
  }
  std::string last_status() {
    auto statuses = events_named("visual-context:status");
    return statuses.empty() ? "" : statuses.back().payload["message"].get<std::string>();
  }
  template <class F>
  auto with_runtime(F look) {
    core::PoisonableMutex::Guard slot(m_state->lock);
    return look(*m_state->runtime);
  }

  quorvil::testing::TempDir m_dir;
  quorvil::testing::ScopedEnv m_env;
  std::shared_ptr<VisualContextState> m_state = std::make_shared<VisualContextState>();
  std::shared_ptr<platform::fake::FakeScreenSource> m_screen = std::make_shared<platform::fake::FakeScreenSource>();
  std::shared_ptr<account::AuthState> m_auth = std::make_shared<account::AuthState>(
      std::make_shared<account::TokenStore>(std::make_shared<platform::MemorySecretStore>()),
      *core::net::HttpClient::build());
  std::shared_ptr<sessions::SessionManager> m_manager;  // made once the store is the test's own
  quorvil::testing::CommandHarness m_harness;
  std::string m_meeting;
  std::mutex m_events_mutex;
  std::vector<shell::EmittedEvent> m_events;
};

TEST_F(RecordingVisualSwitchTest, SwitchingOnAndOffFollowsTheMeetingAndItsPause) {
  // Off without a runtime: the status, and the empty record.
  auto off = switch_to(false);
  ASSERT_TRUE(off) << off.error().message;
  EXPECT_EQ(off->dump(),
            R"({"aiEnabled":false,"monitorId":null,"source":null,"automaticSource":false,"windowUnavailable":false,"manualCount":0})");
  EXPECT_EQ(last_status(), kAiScreenshotsOffStatus);

  // On: a runtime for the meeting whose capture finds the meeting window.
  auto on = switch_to(true);
  ASSERT_TRUE(on) << on.error().message;
  EXPECT_EQ((*on)["aiEnabled"], true);
  ASSERT_TRUE(quorvil::testing::wait_until([&] {
    return with_runtime([](ScreenContextRuntime& r) { return std::holds_alternative<visual::CaptureWindow>(r.source); });
  }));
  EXPECT_TRUE(with_runtime([](ScreenContextRuntime& r) { return r.decision_client != nullptr; }));
  const auto statuses = events_named("visual-context:status");
  EXPECT_TRUE(std::ranges::any_of(statuses, [](const auto& e) { return e.payload["message"] == kAiScreenshotsOnStatus; }));

  // Off keeps the source and stops the capture.
  off = switch_to(false);
  ASSERT_TRUE(off);
  EXPECT_EQ((*off)["aiEnabled"], false);
  EXPECT_EQ((*off)["source"]["id"].get<std::string>().rfind("window:5:", 0), 0u);
  EXPECT_TRUE(with_runtime([](ScreenContextRuntime& r) { return !r.capture_task && !r.stop_token; }));

  // On again after the source was lost: the automatic one, which now finds no window.
  with_runtime([](ScreenContextRuntime& r) { return r.source = NoSource{}, 0; });
  m_screen->set_content({.displays = {{.id = 7, .x = 0, .y = 0, .width = 1920, .height = 1080}}});
  on = switch_to(true);
  ASSERT_TRUE(on);
  ASSERT_TRUE(quorvil::testing::wait_until([&] { return last_status() == kChooseWindowStatus; }));
  EXPECT_TRUE(with_runtime([](ScreenContextRuntime& r) { return std::holds_alternative<NoSource>(r.source); }));

  // During a pause: on, but nothing captures until the resume.
  ASSERT_TRUE(quorvil::testing::run(m_manager->pause_session()));
  cancel_visual_context_decisions(m_harness.app());
  on = switch_to(true);
  ASSERT_TRUE(on) << on.error().message;
  EXPECT_EQ((*on)["aiEnabled"], true);
  EXPECT_TRUE(with_runtime([](ScreenContextRuntime& r) { return r.paused && !r.capture_task && !r.stop_token; }));
  start_visual_capture_tasks(m_harness.app());
  EXPECT_TRUE(with_runtime([](ScreenContextRuntime& r) { return !r.paused && r.capture_task && r.preview_task; }));
}

TEST_F(RecordingVisualSwitchTest, AChosenSourceRunsTheChecksItNeeds) {
  // Before any runtime: one is made with AI screenshots off.
  auto display = choose("macos-display:7:0:0:1920:1080");
  ASSERT_TRUE(display) << display.error().message;
  EXPECT_EQ((*display)["aiEnabled"], false);
  EXPECT_EQ((*display)["monitorId"], "macos-display:7:0:0:1920:1080");
  EXPECT_EQ((*display)["source"], (Json{{"id", "macos-display:7:0:0:1920:1080"}, {"label", "Display 7 · 1920 × 1080"}}));
  EXPECT_EQ(events_named("visual-context:updated").size(), 1u);
  EXPECT_EQ(events_named("visual-context:updated")[0].payload, m_meeting);

  // A refused screen: a window is refused with the permission's text, reported once; the
  // automatic source asks nothing of the screen.
  m_screen->set_allowed(false);
  auto window = choose("window:5:500:100");
  ASSERT_FALSE(window);
  EXPECT_EQ(window.error().message, visual::kPermissionRequestRefused);
  const auto errors = events_named("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].payload["code"], "MACOS_SCREENSHOT_PERMISSION_REQUIRED");
  auto automatic = choose("auto-window");
  ASSERT_TRUE(automatic) << automatic.error().message;
  EXPECT_EQ((*automatic)["automaticSource"], true);
  EXPECT_EQ((*automatic)["monitorId"], nullptr);
  EXPECT_EQ(events_named("visual-context:updated").size(), 2u);
}

TEST_F(RecordingVisualSwitchTest, EachRefusalAnswersItsText) {
  EXPECT_EQ(switch_to(true, "another-meeting").error().message, kOnlyDuringRecording);
  {
    auto transition = host::recording_transition_lock().try_acquire();
    ASSERT_TRUE(transition);
    EXPECT_EQ(switch_to(true).error().message, host::kTransitionInProgress);
    EXPECT_EQ(choose("auto-window").error().message, host::kTransitionInProgress);
  }
  ASSERT_TRUE(m_auth->token_store->remove());
  EXPECT_EQ(switch_to(true).error().message, visual::kSignInForScreenContext);
  EXPECT_FALSE(m_state->runtime);
  EXPECT_EQ(choose("window:9:1:1").error().message, visual::kWindowUnavailable);
}

}  // namespace
}  // namespace quorvil::visual_commands
