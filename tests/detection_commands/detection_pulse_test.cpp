// The detection poll as the program runs it, over the observer of a private PulseAudio
// server: the server's recorder copied as Zoom is offered as microphone use, ffmpeg copied as
// Zoom recording and playing as a meeting, and once the server is gone detection is no
// longer supported.
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/detection_seams.h"
#include "core/process.h"
#include "detection/audio_session_observer.h"
#include "detection_commands/detection_runtime.h"
#include "platform/audio/linux/pulse_sessions.h"
#include "platform/processes/executable_name.h"
#include "platform/windows/fake/fake_window_list.h"
#include "settings/settings_file.h"
#include "settings/settings_state.h"
#include "storage/account_scope.h"
#include "support/command_harness.h"
#include "support/meeting_app_programs.h"
#include "support/pulse_server.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::detection_commands {
namespace {

using namespace std::chrono_literals;

constexpr auto kSettle = 30s;

class DetectionPulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.emplace();
    ASSERT_TRUE(server->running()) << server->error();
    auto record = settings::default_settings();
    record.meeting_detection.enabled = true;
    harness.states().manage(
        std::make_shared<settings::SettingsState>(record, [](const settings::Settings&) { return core::ok(); }));
    app::register_meeting_detection(harness.app());
    state = harness.states().try_state<MeetingDetectionState>();
    storage::set_active_account_scope(7);
    observer = std::make_unique<detection::AudioSessionObserver>(detection::AudioSessionObserver::Sources{
        .audio = [] { return platform::audio::linux_pulse::make_pulse_session_source(); },
        .windows = [] { return std::make_unique<platform::fake::FakeWindowList>(); },
        .executable_name = [](std::int32_t pid) { return platform::executable_name(pid); },
        .own_pid = static_cast<std::int32_t>(::getpid())});
    runtime.emplace(harness.app(), state, std::make_unique<detection::ObserverObservation>(*observer),
                    [] { return platform::audio::linux_pulse::sound_server_answers(); });
  }
  void TearDown() override { storage::set_active_account_scope(std::nullopt); }

  // Ticks the poll until the status answers `done`; the last status.
  core::Json tick_until(const std::function<bool(const core::Json&)>& done) {
    core::Json status;
    testing::wait_until(
        [&] {
          testing::run(runtime->poll().tick());
          status = detection::to_json(meeting_detection_status(harness.app(), *state));
          return done(status);
        },
        kSettle);
    return status;
  }
  static bool offered(const core::Json& status) { return !status["prompt"].is_null(); }

  testing::TempDir dir;
  std::optional<testing::PulseServer> server;
  testing::CommandHarness harness;
  std::shared_ptr<MeetingDetectionState> state;
  std::unique_ptr<detection::AudioSessionObserver> observer;
  std::optional<DetectionRuntime> runtime;
};

TEST_F(DetectionPulseTest, ZoomRecordingIsMicrophoneUseAndRecordingWhilePlayingIsAMeeting) {
  auto recorder = testing::start_quiet({testing::copy_program_as(dir.path(), "pacat", "zoom"), "-r", "--raw"});
  auto status = tick_until(offered);
  EXPECT_EQ(status["supported"], true);
  EXPECT_EQ(status["available"], true);
  ASSERT_TRUE(offered(status)) << status.dump();
  EXPECT_EQ(status["prompt"]["appId"], "zoom");
  EXPECT_EQ(status["prompt"]["appName"], "Zoom");
  EXPECT_EQ(status["prompt"]["kind"], "microphone");

  recorder.terminate(5s);
  status = tick_until([](const core::Json& s) { return !offered(s); });
  ASSERT_FALSE(offered(status)) << status.dump();

  auto call = testing::start_quiet({testing::copy_program_as(dir.path(), "ffmpeg", "zoom"), "-nostdin", "-loglevel", "error", "-f", "pulse", "-i", "virtmic", "-f",
                     "pulse", "-device", "meet_sink", "call"});
  status = tick_until([](const core::Json& s) { return offered(s) && s["prompt"]["kind"] == "meeting"; });
  ASSERT_TRUE(offered(status)) << status.dump();
  EXPECT_EQ(status["prompt"]["kind"], "meeting");
  EXPECT_EQ(status["prompt"]["appId"], "zoom");
  call.terminate(5s);
}

TEST_F(DetectionPulseTest, WithTheSoundServerGoneDetectionIsNotSupported) {
  auto status = tick_until([](const core::Json& s) { return s["supported"] == true && s["available"] == true; });
  ASSERT_EQ(status["supported"], true) << status.dump();
  // The server's socket stays the one to ask, so that no other server on this machine answers.
  testing::ScopedEnv gone("PULSE_SERVER", std::string(std::getenv("PULSE_SERVER")));
  server.reset();
  status = tick_until([](const core::Json& s) { return s["supported"] == false; });
  EXPECT_EQ(status["supported"], false) << status.dump();
  EXPECT_EQ(status["available"], false);
}

}  // namespace
}  // namespace quorvil::detection_commands
