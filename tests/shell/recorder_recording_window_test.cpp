// A meeting recorded through the stand-in screen recorder under a private X server: the person
// chooses the recorder in the settings window's speech section, the widget's record button
// starts it, and the chat window shows its partial line and then its final one; without a
// recorder installed the chat window's error dialog says so. The recorder's port is fixed:
// each case runs in a loopback-only network namespace of its own, desktop and all, so that
// another run of the tests on this machine cannot hold the port, and nothing the windows or
// the recorder try to reach leaves the namespace.
#include <gtest/gtest.h>

#include <fstream>

#include "app/shell_assembly.h"
#include "recorder_sidecar/batch_rows.h"
#include "recorder_sidecar/recorder_launcher.h"
#include "settings/api_keys_config.h"
#include "settings/settings_state.h"
#include "storage/account_scope.h"
#include "support/fake_recorder.h"
#include "support/gtk_host.h"
#include "support/loopback_namespace.h"
#include "support/page_queries.h"
#include "support/recording_app.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::recording {
namespace {

using testing::kChatLines;
using testing::kRecordButton;

using namespace std::chrono_literals;
using core::Json;
using testing::GtkHost;

const char* kRecordButtonTakesClicks = "return document.querySelector('.widget-record')?.disabled === false;";
const char* kChooseRecorder = R"(
    const select = document.querySelector('[data-testid="speech-capture-select"]');
    if (!select) return false;
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, 'recorder');
    select.dispatchEvent(new Event('change', {bubbles: true}));
    return true;)";

class RecorderRecordingWindowTest : public sessions::StoreTest {
 protected:
  void SetUp() override {
    if (!testing::in_loopback_namespace()) return;
    auto catcher = testing::OutsideCatcher::start();  // brings lo up
    ASSERT_TRUE(catcher) << catcher.error().message;
    m_catcher = std::move(*catcher);
    host = GtkHost::get();
    if (!host) GTEST_SKIP();
    ASSERT_FALSE(recorder_sidecar::recorder_port_in_use()) << "127.0.0.1:3030 is taken in the namespace";
    // The meeting store is the configured meetings folder, as in the application.
    env.set("QUORVIL_SESSIONS_DIR", (dir() / "sessions").string());
    storage::set_active_account_scope(7);
    manage_recording_states(host->states(), std::make_shared<sessions::SessionManager>(root()),
                            {make_test_audio(), power, std::make_shared<platform::MemorySecretStore>()});
    m_services_managed = true;
    auto& config = host->states().state<settings::ConfigWrapper>();
    {
      std::lock_guard lock(config.mutex());
      config.locked_config() = realtime_recording_config();
      config.locked_config().asr_transcription.provider = settings::AsrProvider::Deepgram;
    }
    std::ofstream(dir() / "api_keys.toml") << "[asr.deepgram]\napi_key = \"dg-key\"\n";
    settings::override_api_keys_toml_path(dir() / "api_keys.toml");
    settings::install_self_check_api_keys(settings::default_app_config());
  }
  // Sound after a SetUp that failed part-way: only what it set up is stopped.
  void TearDown() override {
    if (!m_services_managed) return;
    (void)host->shell().close_window("settings");
    stop_recording_services(host->states());
    settings::install_self_check_api_keys(std::nullopt);
    settings::override_api_keys_toml_path(std::nullopt);
    EXPECT_EQ(m_catcher->caught(), std::vector<std::string>{}) << "reached for outside the machine";
  }
  // The person picks the screen recorder; the setting is held once the page's change returns.
  void choose_recorder() {
    ASSERT_TRUE(host->open_shown("settings", {420, 40}));
    ASSERT_TRUE(host->shows("settings", kChooseRecorder, true));
    ASSERT_TRUE(host->shows("settings", "return !!document.querySelector('[data-testid=\"speech-provider-select\"]');", true));
    auto& config = host->states().state<settings::ConfigWrapper>();
    ASSERT_TRUE(testing::wait_until([&] { return !config.copy().asr_transcription.use_custom_audio_capture; }));
    EXPECT_TRUE(testing::pictured_scrolled(
        *host, "settings", "recorder-settings",
        "document.querySelector('.recording-choices').scrollIntoView({block: 'center'}); return 1;",
        {".recording-choices"}));
    (void)host->shell().close_window("settings");
  }
  void open_widget_and_chat() {
    ASSERT_TRUE(host->open_widget_and_chat());
    ASSERT_TRUE(host->shows("main", kRecordButton, "Start recording"));
  }

  GtkHost* host = nullptr;
  std::unique_ptr<testing::OutsideCatcher> m_catcher;
  bool m_services_managed = false;
  testing::ScopedEnv env;
  std::shared_ptr<platform::power::FakePowerAssertion> power = std::make_shared<platform::power::FakePowerAssertion>();
};

TEST_F(RecorderRecordingWindowTest, TheRecordersPartialThenFinalLineShowInTheChat) {
  IN_NAMESPACE();
  testing::FakeRecorder recorder;
  choose_recorder();
  open_widget_and_chat();
  ASSERT_TRUE(host->click("main", ".widget-record"));
  ASSERT_TRUE(testing::wait_until([&] { return recorder.count("/ws/events") >= 1; }, 60s));
  EXPECT_TRUE(host->shows("main", kRecordButton, "Pause recording"));

  recorder.emit(testing::FakeRecorder::transcription("hello from the recorder", false));
  EXPECT_TRUE(host->shows("chatbot", kChatLines, Json::array({Json::array({"hello from the recorder", true})})));
  recorder.emit(testing::FakeRecorder::transcription("hello from the screen recorder", true));
  EXPECT_TRUE(host->shows("chatbot", kChatLines, Json::array({Json::array({"hello from the screen recorder", false})})));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "recorder-live-line", {".chat-line"}));

  // The pause stops the recorder; nothing of it is left running.
  ASSERT_TRUE(host->click("main", ".widget-record"));
  EXPECT_TRUE(host->shows("main", kRecordButton, "Resume recording"));
  const long pid = recorder.launches().at(0)["pid"].get<long>();
  EXPECT_TRUE(testing::wait_until([&] { return !testing::process_alive(pid); }, 30s));
}

// Batch mode: the recorder's rows arrive as lines while it records; rows that only the drain of
// the next pause brings show once, as one block under its label.
TEST_F(RecorderRecordingWindowTest, BatchLinesArriveAndTheDrainedRowsShowAsOneBlock) {
  IN_NAMESPACE();
  testing::FakeRecorder recorder;
  recorder_sidecar::BatchTimings timings;
  timings.poll_interval = 100ms;
  timings.watermark_pause = 50ms;
  timings.drain = timings.fast_drain = recorder_sidecar::DrainTimings{100ms, 5000ms, 300ms};
  recorder_sidecar::override_batch_timings(timings);
  choose_recorder();
  auto& config = host->states().state<settings::ConfigWrapper>();
  {
    std::lock_guard lock(config.mutex());
    config.locked_config().asr_transcription.cloud_stt_mode = settings::CloudSttMode::Batch;
  }
  open_widget_and_chat();
  ASSERT_TRUE(host->click("main", ".widget-record"));
  EXPECT_TRUE(host->shows("main", kRecordButton, "Pause recording", 60s));
  ASSERT_TRUE(host->shows("main", kRecordButtonTakesClicks, true, 60s)) << "the start, with its watermarks, has ended";
  recorder.add_transcription(1, "the recorder's batch transcript arrives");
  recorder.add_transcription(2, "row after row while it records");
  EXPECT_TRUE(host->shows("chatbot", kChatLines,
                          Json::array({Json::array({"the recorder's batch transcript arrives", false}),
                                       Json::array({"row after row while it records", false})})));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "recorder-batch-lines", {".chat-line"}));
  ASSERT_TRUE(host->click("main", ".widget-record"));
  EXPECT_TRUE(host->shows("main", kRecordButton, "Resume recording", 60s));
  ASSERT_TRUE(host->shows("main", kRecordButtonTakesClicks, true, 60s));

  // The next recorder is still transcribing when the pause asks it to stop.
  recorder.set_script(Json::parse(R"({"rows_at_audio_stop": [[3, "what only the drain brings"], [4, "and its second sentence"]]})"));
  ASSERT_TRUE(host->click("main", ".widget-record"));
  EXPECT_TRUE(host->shows("main", kRecordButton, "Pause recording", 60s));
  ASSERT_EQ(recorder.launches().size(), 2u);
  // The button shows the recording before the start has ended, and takes a click after it.
  ASSERT_TRUE(host->shows("main", kRecordButtonTakesClicks, true, 60s));
  ASSERT_TRUE(host->click("main", ".widget-record"));
  EXPECT_TRUE(host->shows("chatbot", R"(
      const block = document.querySelector('.chat-line.batch-result');
      return block ? [block.querySelector('.batch-result-label').textContent,
                      block.querySelector('.batch-result-text').textContent,
                      getComputedStyle(block.querySelector('.batch-result-text')).whiteSpace] : null;)",
                          Json::array({"[Batch result]", "what only the drain brings\nand its second sentence", "pre-line"}), 60s));
  EXPECT_TRUE(host->shows("main", kRecordButton, "Resume recording", 60s));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "recorder-batch-result", {".chat-line.batch-result"}));
  recorder_sidecar::override_batch_timings(std::nullopt);
}

TEST_F(RecorderRecordingWindowTest, WithoutARecorderTheErrorDialogSaysSo) {
  IN_NAMESPACE();
  testing::ScopedEnv path("PATH", (dir() / "no-recorder").string() + ":/usr/bin:/bin");
  choose_recorder();
  open_widget_and_chat();
  ASSERT_TRUE(host->click("main", ".widget-record"));
  EXPECT_TRUE(host->shows("chatbot", R"(
      return [...document.querySelectorAll('[data-testid=error-dialog] .error-text')]
          .some(e => e.textContent.includes('No screenpipe program was found at'));)", true, 60s));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "recorder-missing", {"[data-testid=error-dialog]"}));
  EXPECT_TRUE(host->shows("main", kRecordButton, "Start recording"));
}

}  // namespace
}  // namespace quorvil::recording
