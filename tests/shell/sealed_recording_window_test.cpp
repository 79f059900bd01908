// The recording bar under a sealed self-check case, as its page shows it under a private X
// server: in the whole-monitor case at its first step the widget's start is admitted, and the
// bar's pause, never admitted there, puts "Sealed monitor action rejected" in the error dialog
// and fails the case, which its progress file tells; with a recording UI case that waits for another step instead, the same
// pause shows "Sealed recording UI action is not ready".
#include <gtest/gtest.h>

#include "core/json.h"
#include "sealed_case/recording_ui_case.h"
#include "sealed_case/ui_check_case.h"
#include "recording/recording_preparations.h"
#include "sealed_case/recording_ui_case.h"
#include "sealed_case/whole_monitor_case.h"
#include "selfcheck/whole_monitor/whole_monitor_progress.h"
#include "settings/api_keys_config.h"
#include "settings/settings_state.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "sealed_case/ui_check_root_marker.h"
#include "support/gtk_host.h"
#include "support/page_queries.h"
#include "support/recording_app.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::recording {
namespace sealed_recording_window_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::GtkHost;
using testing::kRecordButton;

constexpr storage::UserId kAccount = 7;
const char* kBarState = "return document.querySelector('.recording-state')?.textContent ?? null;";
const char* kBarMeeting = "return document.querySelector('.recording-bar')?.dataset.sessionId ?? null;";

std::string shows_one_error(std::string_view text) {
  return "const shown = [...document.querySelectorAll('[data-testid=error-dialog] .error-text')].map(e => e.textContent);"
         " return shown.length === 1 && shown[0].includes(" +
         core::Json(std::string(text)).dump() + ");";
}

void run_case(int which) {
  sealed_case::clear_ui_check_case();
  sealed_case::UiCheckCase record;
  record.which = which;
  ASSERT_TRUE(sealed_case::init_capture_check_state(record));
}

sealed_case::WholeMonitorCaseState whole_monitor() {
  sealed_case::WholeMonitorCaseState copy;
  sealed_case::with_whole_monitor_case([&](sealed_case::WholeMonitorCaseState& state) { copy = state; });
  return copy;
}

// The check's own storage: a marked root given in its canonical form, its "sessions" folder the
// configured meetings folder, the case's account signed in.
class SealedRecordingWindowTest : public sessions::StoreTest {
 protected:
  void SetUp() override {
    host = GtkHost::get();
    if (!host) GTEST_SKIP();
    m_root = fs::canonical(dir());
    testing::write_file(m_root / std::string(sealed_case::kStandaloneUiMarker),
                        std::string(sealed_case::kStandaloneUiMarkerContent));
    env.set("QUORVIL_SESSIONS_DIR", (m_root / "sessions").string());
    storage::set_active_account_scope(kAccount);
    manage_recording_states(host->states(), std::make_shared<sessions::SessionManager>(root()),
                            {audio, power, std::make_shared<platform::MemorySecretStore>()});
    start_realtime_speech(host->states(), dir(), realtime, settings::default_app_config());
  }
  void TearDown() override {
    if (!host) return;
    sealed_case::clear_ui_check_case();
    sealed_case::clear_recording_ui_state();
    stop_recording_services(host->states());
    settings::install_self_check_api_keys(std::nullopt);
  }

  GtkHost* host = nullptr;
  fs::path m_root;
  testing::ScopedEnv env;
  std::shared_ptr<platform::audio::fake::FakeAudioBackend> audio = make_test_audio();
  std::shared_ptr<platform::power::FakePowerAssertion> power = std::make_shared<platform::power::FakePowerAssertion>();
  std::optional<testing::PeerProcess> realtime;
};

TEST_F(SealedRecordingWindowTest, APauseOutOfTheCasesStepShowsTheRefusalInTheErrorDialog) {
  run_case(6);
  ASSERT_TRUE(sealed_case::install_whole_monitor_case(sealed_case::new_whole_monitor_case(m_root, kAccount, false, false)));
  sealed_case::with_whole_monitor_case([](sealed_case::WholeMonitorCaseState& state) {
    state.mounted_ready = true;
    state.case_step = 1;
  });
  ASSERT_TRUE(host->open_widget_and_chat());
  ASSERT_TRUE(host->shows("main", kRecordButton, "Start recording"));
  ASSERT_TRUE(host->click("main", ".widget-record"));
  EXPECT_TRUE(host->shows("chatbot", kBarState, "Recording"));
  ASSERT_TRUE(testing::wait_until([&] { return whole_monitor().report.starts == 1; }, 20s));
  const auto meeting = host->eval("chatbot", kBarMeeting);
  ASSERT_TRUE(meeting && meeting->is_string());
  const std::string id = meeting->get<std::string>();
  EXPECT_EQ(whole_monitor().session_id, id);

  ASSERT_TRUE(host->click("chatbot", ".recording-toggle"));
  EXPECT_TRUE(host->shows("chatbot", shows_one_error("Sealed monitor action rejected"), true));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "sealed-monitor-action-rejected", {"[data-testid=\"error-dialog\"]"}));
  const auto failed = whole_monitor();
  EXPECT_EQ(failed.report.phase, "whole_monitor_action_rejected");
  EXPECT_EQ(failed.report.unexpected_actions, 1u);
  // The record's mirror in the check root, as the case's run writes it.
  ASSERT_TRUE(selfcheck::write_whole_monitor_progress());
  const auto progress = core::parse_json(testing::read_file(m_root / std::string(selfcheck::kWholeMonitorProgressFile)));
  ASSERT_TRUE(progress);
  EXPECT_EQ((*progress)["report"]["phase"], "whole_monitor_action_rejected");
  EXPECT_TRUE(host->shows("chatbot", kBarState, "Recording"));
  EXPECT_EQ(storage::load_session_metadata(root(), id)->state, storage::SessionState::Recording);
  ASSERT_TRUE(host->click("chatbot", ".error-dismiss"));

  // A recording UI case of the same meeting that waits for its screenshot step.
  run_case(5);
  auto waiting = sealed_case::initial_recording_ui_case(m_root, kAccount, false, false);
  waiting.armed = true;
  waiting.step = 3;
  waiting.session_id = id;
  ASSERT_TRUE(sealed_case::install_recording_ui_state(std::move(waiting)));
  ASSERT_TRUE(host->click("chatbot", ".recording-toggle"));
  EXPECT_TRUE(host->shows("chatbot", shows_one_error("Sealed recording UI action is not ready"), true));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "sealed-recording-ui-not-ready", {"[data-testid=\"error-dialog\"]"}));
  EXPECT_EQ(sealed_case::recording_ui_state()->report.phase, "recording_ui_action_rejected");
  EXPECT_TRUE(host->shows("chatbot", kBarState, "Recording"));
  ASSERT_TRUE(host->click("chatbot", ".error-dismiss"));
}

}  // namespace sealed_recording_window_test
}  // namespace quorvil::recording
