// A recording as a person runs it under a private X server: the widget's record button
// starts capture from the fake audio source, the chat window shows the lines of the fake
// realtime speech service as they arrive, and a second press pauses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/api_keys_config.h"
#include "app/settings_state.h"
#include "app/shell_assembly.h"
#include "sessions/account_scope.h"
#include "support/gtk_host.h"
#include "support/recording_app.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::recording {
namespace {

using namespace std::chrono_literals;
using core::Json;
using testing::GtkHost;

class RecordingWindowTest : public sessions::StoreTest {
 protected:
  void SetUp() override {
    host = GtkHost::get();
    if (!host) GTEST_SKIP();
    sessions::set_active_account_scope(7);
    manage_recording_states(host->states(), std::make_shared<sessions::SessionManager>(root()),
                            {make_test_audio(), power, std::make_shared<platform::MemorySecretStore>()});
    auto& config = host->states().state<app::ConfigWrapper>();
    {
      std::lock_guard lock(config.mutex());
      config.locked_config() = realtime_recording_config();
    }
    auto peer = start_realtime_peer(dir());
    ASSERT_TRUE(peer) << peer.error().message;
    realtime.emplace(std::move(*peer));
    auto keys = app::default_app_config();
    keys.asr.elevenlabs.api_key = "test-key";
    keys.asr.elevenlabs.ws_url = realtime->url("/v1/speech-to-text/realtime", "ws");
    app::install_self_check_api_keys(keys);
  }
  void TearDown() override {
    if (!host) return;
    stop_recording_services(host->states());
    app::install_self_check_api_keys(std::nullopt);
  }

  shell::WindowConfig window(const std::string& label) const {
    auto windows = host->context().config.windows;
    app::adjust_window_definitions(windows, false);
    for (const auto& w : windows) {
      if (w.label == label) return w;
    }
    return {};
  }

  Json eval(const std::string& label, const std::string& script) {
    auto result = host->eval(label, script);
    EXPECT_TRUE(result) << script << ": " << (result ? "" : result.error().message);
    return result ? *result : Json();
  }

  GtkHost* host = nullptr;
  std::shared_ptr<platform::power::FakePowerAssertion> power = std::make_shared<platform::power::FakePowerAssertion>();
  std::optional<testing::PeerProcess> realtime;
};

const char* kRecordButton = "return document.querySelector('.widget-record')?.getAttribute('aria-label') ?? null;";
const char* kLines = R"(return [...document.querySelectorAll('.chat-line')].map(l =>
    [l.textContent, l.classList.contains('partial')]);)";
const char* kPaused = "return !!document.querySelector('.widget-paused');";

TEST_F(RecordingWindowTest, TheRecordButtonStartsARecordingWhoseLinesTheChatWindowShows) {
  ASSERT_TRUE(host->open(window("main")));
  ASSERT_TRUE(host->open(window("chatbot")));
  ASSERT_TRUE(host->shell().set_window_position("main", {1440 - 80 - 24, 900 - 80 - 24}));
  ASSERT_TRUE(host->shell().set_window_position("chatbot", {120, 60}));
  ASSERT_TRUE(host->shell().show_window("main"));
  ASSERT_TRUE(host->shell().show_window("chatbot"));
  ASSERT_TRUE(host->shows("main", kRecordButton, "Start recording"));

  ASSERT_TRUE(host->click("main", ".widget-record"));
  EXPECT_TRUE(host->shows("main", kRecordButton, "Pause recording"));
  EXPECT_EQ(eval("main", "return document.querySelector('.widget-orb').classList.contains('is-recording');"), true);
  // The partial line is replaced by the committed one.
  EXPECT_TRUE(host->shows("chatbot", kLines, Json::array({Json::array({"hello world", false})})));

  // The pictures show the running recording: the red record button and the committed line.
  EXPECT_TRUE(testing::pictured(*host, "main", "recording-widget", {".widget-record.recording"}));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "recording-in-progress", {".chat-line:not(.partial)"}));

  // A second press pauses: the display may sleep again and the paused meeting can be
  // resumed or discarded.
  ASSERT_TRUE(host->click("main", ".widget-record"));
  EXPECT_TRUE(host->shows("main", kRecordButton, "Start recording"));
  EXPECT_TRUE(host->shows("main", kPaused, true));
  EXPECT_EQ(power->calls(), (std::vector<bool>{true, false}));
  ASSERT_TRUE(host->click("main", "[aria-label=\"Discard recording\"]"));
  EXPECT_TRUE(host->shows("main", kPaused, false));
  (void)host->shell().close_window("main");
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::recording
