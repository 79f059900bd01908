// The recording UI check on the headless shell, in a marked root of its own account: the
// set-up's refusals (each before anything is made, the capture source as it was, the chat
// window left hidden), and the armed first run ended by the cancel request or the deadline on a
// stepping clock, the chat window shown for the driver, the failure recorded in the progress
// file and the system variant's source put back.
#include "selfcheck/recording_ui/recording_ui_check.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <optional>
#include <nlohmann/json.hpp>

#include "capture/audio_pipeline_state.h"
#include "core/runtime.h"
#include "desktop/ui_state.h"
#include "sealed_case/ui_check_case.h"
#include "platform/screen/fake/fake_screen_source.h"
#include "selfcheck/capture/capture_finish.h"
#include "selfcheck/recording/recording_ui_progress.h"
#include "selfcheck/recording_ui/recording_ui_checkpoint.h"
#include "selfcheck/recording_ui/recording_ui_proof.h"
#include "selfcheck/ui_check_words.h"
#include "sessions/session_manager.h"
#include "settings/settings_state.h"
#include "support/check_stage_root.h"
#include "support/recording_ui_meeting.h"
#include "support/run_task.h"
#include "support/speech_pcm.h"
#include "support/ui_fixture.h"
#include "visual_commands/screenshot_source.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr storage::UserId kCheckAccount = 41;

// Whether the chat window is shown, pinned: its page draws the live lines only then.
bool chat_pinned(testing::UiFixture& ui) {
  const auto visible = ui.shell().is_window_visible("chatbot");
  std::lock_guard lock(ui.ui().mutex);
  return visible && *visible && ui.ui().record.chatbot_mode == desktop::ChatbotMode::Pinned;
}

// Writes the AIFF and the PCM a speaker leaves, for every stimulus alike.
StimulusSpeaker check_speaker() {
  return [](fs::path, recording::SpeechFixtureFiles files,
            recording::SpeechFixtureCodes) -> core::Task<core::Result<std::string>> {
    const auto pcm = testing::utterance(20);
    testing::write_file(files.aiff, std::string(200, 'A'));
    testing::write_file(files.pcm, pcm);
    co_return pcm;
  };
}

class RecordingUiCheckTest : public ::testing::Test {
 public:
  RecordingUiCheckTest() {
    fresh_root();
    m_ui.states().manage(m_settings);
    m_ui.states().manage(m_pipelines);
    m_ui.states().manage(std::make_shared<visual_commands::ManagedScreen>(visual_commands::ManagedScreen{m_screen}));
    m_screen->set_content(displays(1));
    m_ui.open_widget_and_chat();
    m_ui.start_loop();
  }
  ~RecordingUiCheckTest() override {
    sealed_case::clear_recording_ui_state();
    sealed_case::clear_ui_check_case();
  }

  // A new marked root, signed in, running the default case on the mix and one monitor.
  void fresh_root() {
    m_stage.reset();
    m_stage.emplace(kCheckAccount, "meeting");
    begin(UiCheckCase::RecordingUi);
    set_source(settings::CaptureSource::Mix);
    m_screen->set_content(displays(1));
  }
  void begin(UiCheckCase which) {
    sealed_case::clear_recording_ui_state();
    sealed_case::clear_ui_check_case();
    rearm_capture_finish();
    ASSERT_TRUE(sealed_case::init_capture_check_state({.which = static_cast<int>(which), .root = root()}));
  }
  const fs::path& root() const { return m_stage->root(); }

  static platform::ScreenContent displays(std::uint32_t count) {
    platform::ScreenContent listed;
    for (std::uint32_t id = 1; id <= count; ++id) {
      listed.displays.push_back({.id = id, .x = (id - 1) * 1280.0, .y = 0, .width = 1280,
                                 .height = 800});
    }
    return listed;
  }

  settings::CaptureSource source() {
    std::lock_guard lock(m_settings->mutex());
    return m_settings->locked_settings().capture_source;
  }
  void set_source(settings::CaptureSource to) {
    std::lock_guard lock(m_settings->mutex());
    m_settings->locked_settings().capture_source = to;
  }

  // A clock that moves a second at every reading, and waits that take no time.
  RecordingUiCheckLimits stepping_limits() {
    RecordingUiCheckLimits limits;
    limits.poll = 0ms;
    limits.now = [this] { return m_start + std::chrono::seconds(++m_readings); };
    limits.speak = check_speaker();
    limits.settle = {.overall = 5000ms, .early = 100ms, .poll = 5ms};
    return limits;
  }

  std::string code(bool readback, bool system, RecordingUiCheckLimits limits) {
    auto report = testing::run(run_recording_ui_check(m_ui.app(), root(), readback, system, std::move(limits)), 120s);
    return report ? "passed" : report.error().message;
  }

  nlohmann::json progress() const {
    return nlohmann::json::parse(testing::read_file(root() / std::string(recording::kRecordingUiProgressFile)));
  }

  void run_capture() {
    auto install = [](capture::AudioPipelineState* state) -> core::Task<bool> {
      auto locked = co_await state->lock();
      *locked.handle = std::make_unique<capture::AudioPipelineHandle>();
      co_return true;
    };
    ASSERT_TRUE(core::Runtime::global().block_on(install(m_pipelines.get()), 10s));
  }

  std::shared_ptr<platform::fake::FakeScreenSource> m_screen = std::make_shared<platform::fake::FakeScreenSource>();
  std::shared_ptr<settings::SettingsState> m_settings = std::make_shared<settings::SettingsState>(
      settings::Settings{}, [](const settings::Settings&) { return core::ok(); });
  std::shared_ptr<capture::AudioPipelineState> m_pipelines = std::make_shared<capture::AudioPipelineState>();
  std::optional<testing::CheckStageRoot> m_stage;
  testing::UiFixture m_ui;
  Clock::time_point m_start = Clock::now();
  int m_readings = 0;
};

TEST_F(RecordingUiCheckTest, TheSetUpRefusesBeforeAnythingIsMade) {
  struct Case {
    const char* name;
    std::function<void(RecordingUiCheckTest&)> prepare;
    bool readback, system;
    std::string code;
    settings::CaptureSource after = settings::CaptureSource::Mix;
  };
  const Case kCases[] = {
      {"another UI case runs", [](auto& t) { t.begin(UiCheckCase::CaptureVisual); }, false, false,
       "recording_ui_release_seal_required"},
      {"the system flag differs from the case", [](auto&) {}, false, true, "recording_ui_release_seal_required"},
      {"the root is not marked",
       [](auto& t) { fs::remove(t.root() / std::string(sealed_case::kStandaloneUiMarker)); }, false, false,
       "recording_ui_release_seal_required"},
      {"nobody is signed in", [](auto&) { storage::set_active_account_scope(std::nullopt); }, false, false,
       "recording_ui_account_required"},
      {"the sessions are stored elsewhere",
       [](auto& t) { t.m_stage->env().set("QUORVIL_SESSIONS_DIR", (t.root() / "elsewhere").string()); }, false, false,
       "recording_ui_isolation_required"},
      {"the default case on the system source", [](auto& t) { t.set_source(settings::CaptureSource::System); }, false, false,
       "mounted_default_mix_required", settings::CaptureSource::System},
      {"a second case in the process",
       [](auto& t) {
         t.begin(UiCheckCase::RecordingUiSystem);
         auto installed = sealed_case::initial_recording_ui_case(t.root(), kCheckAccount, false, true);
         ASSERT_TRUE(sealed_case::install_recording_ui_state(std::move(installed)));
       },
       false, true, "recording_ui_single_case_required"},
      {"two monitors", [](auto& t) { t.m_screen->set_content(displays(2)); }, false, false,
       "recording_ui_single_monitor_required"},
      {"a readback without its checkpoint", [](auto&) {}, true, false, "recording_ui_private_file_missing"},
      {"a readback of this process's checkpoint",
       [](auto& t) {
         RecordingUiCheckpoint own{.pid = static_cast<std::uint32_t>(::getpid()), .account = kCheckAccount};
         ASSERT_TRUE(write_recording_ui_checkpoint(t.root(), own));
       },
       true, false, "recording_ui_fresh_process_required"},
      // Last: the capture keeps running.
      {"a capture runs", [](auto& t) { t.run_capture(); }, false, false, "recording_ui_existing_capture_refused"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fresh_root();
    c.prepare(*this);
    EXPECT_EQ(code(c.readback, c.system, stepping_limits()), c.code);
    EXPECT_EQ(source(), c.after);
    EXPECT_FALSE(fs::exists(root() / std::string(kRecordingUiStimuliFile)));
    EXPECT_FALSE(fs::exists(root() / std::string(kRecordingUiCheckpointFile)) && !c.readback);
    EXPECT_FALSE(chat_pinned(m_ui));
  }
}

// An armed first run of the system variant that the driver never finishes: a cancel request
// that does not cancel changes nothing, and the deadline ends the run after 900 s of the
// clock; each end is recorded, written, and leaves the former source in place.
TEST_F(RecordingUiCheckTest, AnArmedRunEndsWithTheCancelRequestOrTheDeadline) {
  struct Case {
    const char* name;
    std::optional<std::string> cancel;
    std::string code;
  };
  const Case kCases[] = {
      {"no request", std::nullopt, "recording_ui_deadline"},
      {"a request not to cancel", R"({"cancel": false})", "recording_ui_deadline"},
      {"a request to cancel", R"({"cancel": true})", "recording_ui_cancelled"},
      {"a request with another key", R"({"cancel": true, "x": 1})", "recording_ui_cancel_invalid"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fresh_root();
    begin(UiCheckCase::RecordingUiSystem);
    if (c.cancel) testing::write_file(root() / std::string(kRecordingUiCancelFile), *c.cancel);
    m_readings = 0;
    EXPECT_EQ(code(false, true, stepping_limits()), c.code);
    EXPECT_EQ(source(), settings::CaptureSource::Mix);
    const auto written = progress();
    EXPECT_EQ(written["report"]["phase"], c.code);
    EXPECT_EQ(written["report"]["settingsRestored"], true);
    EXPECT_EQ(written["report"]["cleanupComplete"], true);
    EXPECT_EQ(sealed_case::recording_ui_state()->fixture_window.has_value(), true);
    EXPECT_TRUE(fs::exists(root() / std::string(kRecordingUiStimuliFile)));
    EXPECT_FALSE(fs::exists(root() / std::string(kRecordingUiCheckpointFile)));
    EXPECT_FALSE(m_ui.shell().window_exists("recording-ui-fixture"));
    EXPECT_TRUE(chat_pinned(m_ui));
    // The deadline is the clock's 900 s after arming; a cancel ends the run at the first look.
    if (c.code == "recording_ui_deadline") {
      EXPECT_GE(m_readings, 900);
      EXPECT_LT(m_readings, 910);
    } else {
      EXPECT_LT(m_readings, 10);
    }
  }
}

// The fresh readback of a stored meeting, its checkpoint written by another process: armed at
// step 10 with the checkpoint's proof and meeting, no window and no stimuli, and ended by the
// clock's 90 s deadline when the driver never reloads the meeting.
class RecordingUiReadbackCheckTest : public ::testing::Test, protected testing::RecordingUiMeeting {
 protected:
  RecordingUiReadbackCheckTest() : RecordingUiMeeting(kCheckAccount) {
    testing::write_file(m_root / std::string(sealed_case::kStandaloneUiMarker),
                        std::string(sealed_case::kStandaloneUiMarkerContent));
    sealed_case::clear_recording_ui_state();
    sealed_case::clear_ui_check_case();
    rearm_capture_finish();
    EXPECT_TRUE(sealed_case::init_capture_check_state(
        {.which = static_cast<int>(UiCheckCase::RecordingUi), .root = m_root, .readback = true}));
    m_ui.states().manage(std::make_shared<settings::SettingsState>(
        settings::Settings{}, [](const settings::Settings&) { return core::ok(); }));
    m_ui.states().manage(std::make_shared<capture::AudioPipelineState>());
    m_ui.states().manage(std::make_shared<sessions::SessionManagerState>(sessions::SessionManagerState{
        std::make_shared<sessions::SessionManager>(storage::StorageRoot::active_account(m_root / "sessions"))}));
    m_ui.open_widget_and_chat();
    m_ui.start_loop();
  }
  ~RecordingUiReadbackCheckTest() override {
    sealed_case::clear_recording_ui_state();
    sealed_case::clear_ui_check_case();
  }

  testing::UiFixture m_ui;
};

TEST_F(RecordingUiReadbackCheckTest, TheReadbackIsArmedWithTheCheckpointsMeetingAndEndsAtItsDeadline) {
  write_meeting();
  const auto proof = verify_recording_ui_session(m_root, kCheckAccount, testing::kRecordingUiMeeting).value();
  ASSERT_TRUE(write_recording_ui_checkpoint(
      m_root, {static_cast<std::uint32_t>(::getpid()) + 1, kCheckAccount, std::nullopt, proof}));
  int readings = 0;
  RecordingUiCheckLimits limits;
  limits.poll = 0ms;
  const auto start = Clock::now();
  limits.now = [&] { return start + std::chrono::seconds(++readings); };
  limits.settle = {.overall = 5000ms, .early = 100ms, .poll = 5ms};
  auto report = testing::run(run_recording_ui_check(m_ui.app(), m_root, true, false, std::move(limits)), 120s);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().message, "recording_ui_deadline");
  EXPECT_GE(readings, 90);
  EXPECT_LT(readings, 100);
  const auto state = sealed_case::recording_ui_state().value();
  EXPECT_TRUE(state.readback && state.armed);
  EXPECT_EQ(state.step, 10u);
  EXPECT_EQ(state.proof, proof);
  EXPECT_EQ(state.session_id, testing::kRecordingUiMeeting);
  EXPECT_TRUE(state.report.fresh_process_readback);
  EXPECT_FALSE(state.fixture_window);
  EXPECT_TRUE(chat_pinned(m_ui));
  EXPECT_FALSE(fs::exists(m_root / std::string(kRecordingUiStimuliFile)));
}

}  // namespace
}  // namespace quorvil::selfcheck
