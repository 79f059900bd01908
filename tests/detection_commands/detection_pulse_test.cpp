// The detection poll as the program runs it, over the observer of a private PulseAudio
// server and the windows of a private X server: the server's recorder copied as Zoom is
// offered as microphone use, ffmpeg copied as Zoom recording and playing as a meeting; the
// tests' meeting app as Zoom, as Chromium showing a Meet from a windowless child and as
// Firefox showing a mailbox is offered as each of them is; a stream that names a process of
// another program is left out; and once the server is gone detection is no longer supported.
// The observer samples when the server or the display tells of a change, so that a call is
// noticed without timed samples and a tick with nothing new asks neither.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "app/detection_seams.h"
#include "core/process.h"
#include "detection/audio_session_observer.h"
#include "detection_commands/detection_runtime.h"
#include "platform/audio/fake/fake_audio_sessions.h"
#include "platform/audio/linux/pulse_sessions.h"
#include "platform/windows/fake/fake_window_list.h"
#include "platform/windows/linux/x11_window_list.h"
#include "settings/settings_file.h"
#include "settings/settings_state.h"
#include "storage/account_scope.h"
#include "support/command_harness.h"
#include "support/log_capture.h"
#include "support/loopback_namespace.h"
#include "support/meeting_app_programs.h"
#include "support/pulse_server.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/x_server.h"

namespace quorvil::detection_commands {
namespace {

using namespace std::chrono_literals;

constexpr auto kSettle = 30s;

class DetectionPulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.emplace();
    ASSERT_TRUE(server->running()) << server->error();
    auto started = testing::XServer::start(true);
    ASSERT_TRUE(started) << started.error().message;
    x = std::move(*started);
    display.emplace("DISPLAY", x->display());
    auto record = settings::default_settings();
    record.meeting_detection.enabled = true;
    harness.states().manage(
        std::make_shared<settings::SettingsState>(record, [](const settings::Settings&) { return core::ok(); }));
    app::register_meeting_detection(harness.app());
    state = harness.states().try_state<MeetingDetectionState>();
    storage::set_active_account_scope(7);
    observe(detection::program_observer_sources(x->display()));
  }

  // The poll over an observer of `sources` and the sound server's probe `probe` (none: the
  // program's).
  void observe(detection::AudioSessionObserver::Sources sources, std::function<bool()> probe = {}) {
    runtime.reset();
    observer = std::make_unique<detection::AudioSessionObserver>(std::move(sources));
    if (!probe) probe = platform::audio::linux_pulse::make_sound_server_probe();
    runtime.emplace(harness.app(), state, std::make_unique<detection::ObserverObservation>(*observer),
                    std::move(probe));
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
  // Waits until the window manager lists `program`'s window; a program without a title has
  // none to wait for.
  void wait_listed(const testing::MeetingAppProgram& program, const std::vector<std::string>& args) {
    if (std::ranges::find(args, "--title") == args.end()) return;
    auto windows = platform::make_x11_window_list(x->display());
    EXPECT_TRUE(testing::wait_until(
        [&] {
          auto listed = windows->client_windows({static_cast<std::int32_t>(program.pid())});
          return listed && !listed->empty();
        },
        kSettle));
  }

  testing::TempDir dir;
  std::optional<testing::PulseServer> server;
  std::unique_ptr<testing::XServer> x;
  std::optional<testing::ScopedEnv> display;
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

  // The call plays before it takes the microphone, as the meeting app's own call does.
  testing::MeetingAppProgram call(dir.path(), "zoom", {"--record", "--play"});
  status = tick_until([](const core::Json& s) { return offered(s) && s["prompt"]["kind"] == "meeting"; });
  ASSERT_TRUE(offered(status)) << status.dump();
  EXPECT_EQ(status["prompt"]["kind"], "meeting");
  EXPECT_EQ(status["prompt"]["appId"], "zoom");
  call.quit();
}

struct OfferCase {
  std::string program;
  std::vector<std::string> args;
  std::string app_id;
  std::string app_name;
  std::string kind;
};

TEST_F(DetectionPulseTest, EachMeetingAppIsOfferedAsItsCallShows) {
  const OfferCase cases[] = {
      {"zoom", {"--record", "--play"}, "zoom", "Zoom", "meeting"},
      {"zoom", {"--record"}, "zoom", "Zoom", "microphone"},
      // The browser plays from a child without windows; its parent shows the call.
      {"chromium", {"--record", "--play", "--child", "--title", "Weekly sync - Google Meet"}, "google-meet",
       "Google Meet", "meeting"},
      {"firefox-esr", {"--record", "--play", "--title", "Inbox"}, "browser-firefox", "Firefox", "microphone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program + " " + c.app_id + " " + c.kind);
    testing::MeetingAppProgram call(dir.path(), c.program, c.args);
    wait_listed(call, c.args);
    auto status = tick_until(offered);
    ASSERT_TRUE(offered(status)) << status.dump();
    EXPECT_EQ(status["prompt"]["appId"], c.app_id);
    EXPECT_EQ(status["prompt"]["appName"], c.app_name);
    EXPECT_EQ(status["prompt"]["kind"], c.kind);
    call.quit();
    status = tick_until([](const core::Json& s) { return !offered(s); });
    ASSERT_FALSE(offered(status)) << status.dump();
  }
}

TEST_F(DetectionPulseTest, AStreamNamingAnotherProgramsProcessIsLeftOutAndTheOthersSeen) {
  const std::vector<std::string> meeting = {"--record", "--play", "--child", "--title", "Weekly sync - Google Meet"};
  testing::MeetingAppProgram meet(dir.path(), "chromium", meeting);
  wait_listed(meet, meeting);
  // A Zoom whose streams name the browser's process, as a sandboxed app's own namespace does.
  testing::MeetingAppProgram zoom(dir.path(), "zoom", {"--record", "--play"},
                                  {{"PULSE_PROP", fmt::format("application.process.id={}", meet.pid())}});
  auto status = tick_until(offered);
  ASSERT_TRUE(offered(status)) << status.dump();
  EXPECT_EQ(status["prompt"]["appId"], "google-meet");
  std::vector<std::string> seen;
  auto only_the_browser = [&] {
    testing::run(runtime->poll().tick());
    auto snapshot = observer->snapshot();
    seen.clear();
    if (!snapshot || !snapshot->processes) return false;
    for (const auto& p : *snapshot->processes) seen.push_back(p.key);
    return seen.size() == 1 && seen[0].starts_with("chromium:") &&
           seen[0] != "chromium:" + std::to_string(meet.pid());
  };
  EXPECT_TRUE(testing::wait_until(only_the_browser, kSettle)) << fmt::format("{}", fmt::join(seen, ", "));
}

// Window titles are the person's own: the log names the apps by id only, and detection
// reaches nothing outside the machine and writes no file.
TEST_F(DetectionPulseTest, TheCallsAreLoggedByAppIdWithoutANetworkOrAFile) {
  if (!testing::in_loopback_namespace()) return testing::run_current_test_in_loopback_namespace();
  auto catcher = testing::OutsideCatcher::start();
  ASSERT_TRUE(catcher) << catcher.error().message;
  // The apps keep their files apart: this process's folders are the ones watched.
  testing::TempDir home, apps_home;
  testing::ScopedEnv folders;
  folders.set("HOME", home.path().string())
      .set("XDG_CONFIG_HOME", (home / "config").string())
      .set("XDG_DATA_HOME", (home / "data").string())
      .set("XDG_CACHE_HOME", (home / "cache").string())
      .set("XDG_STATE_HOME", (home / "state").string());
  // The sound server's cookie, which the client library keeps in a desktop's home that has
  // played sound (and makes when it is missing).
  std::filesystem::create_directories(home / "config/pulse");
  testing::write_file(home / "config/pulse/cookie", std::string(256, '\x5a'));
  auto listing = [&] {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
      files.push_back(entry.path().string());
    }
    std::ranges::sort(files);
    return files;
  };
  const auto before = listing();
  testing::LogCapture log;
  const std::pair<std::string, std::vector<std::string>> calls[] = {
      {"chromium", {"--record", "--play", "--child", "--title", "Weekly sync - Google Meet"}},
      {"firefox-esr", {"--record", "--play", "--title", "Inbox"}},
  };
  for (const auto& [program, args] : calls) {
    testing::MeetingAppProgram call(dir.path(), program, args,
                                    {{"HOME", apps_home.path().string()}, {"XDG_CONFIG_HOME", std::nullopt}});
    wait_listed(call, args);
    ASSERT_TRUE(offered(tick_until(offered)));
    call.quit();
    ASSERT_FALSE(offered(tick_until([](const core::Json& s) { return !offered(s); })));
  }
  EXPECT_TRUE(log.contains("Meeting reminder offered app_id=google-meet"));
  EXPECT_TRUE(log.contains("Meeting reminder offered app_id=browser-firefox"));
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.text.find("Weekly sync"), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("Inbox"), std::string::npos) << line.text;
  }
  EXPECT_TRUE((*catcher)->caught().empty()) << fmt::format("{}", fmt::join((*catcher)->caught(), "\n"));
  EXPECT_EQ(listing(), before);
}

// The observer samples when the sound server tells of a stream, not on a clock: with a day
// between the samples it would take on a clock, each call that starts after the first sample
// is offered, and is no longer once it ends.
TEST_F(DetectionPulseTest, ACallThatStartsIsNoticedThroughTheServersStreamEvents) {
  auto sources = detection::program_observer_sources(x->display());
  sources.cadence = 24h;
  observe(std::move(sources));
  auto status = tick_until([](const core::Json& s) { return s["available"] == true; });
  ASSERT_EQ(status["available"], true) << status.dump();
  const OfferCase cases[] = {
      {"zoom", {"--record", "--play"}, "zoom", "Zoom", "meeting"},
      {"chromium", {"--record", "--play", "--child", "--title", "Weekly sync - Google Meet"}, "google-meet",
       "Google Meet", "meeting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    testing::MeetingAppProgram call(dir.path(), c.program, c.args);
    wait_listed(call, c.args);
    status = tick_until(offered);
    ASSERT_TRUE(offered(status)) << status.dump();
    EXPECT_EQ(status["prompt"]["appId"], c.app_id);
    EXPECT_EQ(status["prompt"]["kind"], c.kind);
    call.quit();
    status = tick_until([](const core::Json& s) { return !offered(s); });
    ASSERT_FALSE(offered(status)) << status.dump();
    EXPECT_EQ(status["available"], true);
  }
}

// A tick with nothing new reads the observer's kept snapshot, which its sources keep current:
// the observer takes no sample, so neither the sound server nor the display is asked, and
// the poll does not ask the server's probe either. A call in a browser, whose titles are read
// from the display, goes on being offered as available meanwhile.
TEST_F(DetectionPulseTest, TicksWithNothingNewAskNoServer) {
  std::atomic<int> samples{0};
  auto sources = detection::program_observer_sources(x->display());
  // As often as the twin below samples: only what the sources tell keeps it from sampling.
  sources.cadence = 1ms;
  sources.before_sample = [&samples, forget = sources.before_sample] {
    ++samples;
    forget();
  };
  std::atomic<int> probes{0};
  observe(std::move(sources), [&probes, probe = platform::audio::linux_pulse::make_sound_server_probe()] {
    ++probes;
    return probe();
  });
  const std::vector<std::string> meeting = {"--record", "--play", "--child", "--title", "Weekly sync - Google Meet"};
  testing::MeetingAppProgram meet(dir.path(), "chromium", meeting);
  wait_listed(meet, meeting);
  auto status = tick_until(offered);
  ASSERT_TRUE(offered(status)) << status.dump();
  const int sampled = samples.load();
  const int probed = probes.load();

  // A twin over a source that tells of nothing, sampling as often, marks the time that
  // passes: fifty of its samples, and as many ticks.
  std::atomic<int> marks{0};
  detection::AudioSessionObserver twin({.audio = [] { return std::make_unique<platform::audio::fake::FakeAudioSessions>(); },
                                        .windows = [] { return std::make_unique<platform::fake::FakeWindowList>(); },
                                        .executable_name = [](std::int32_t) { return std::string(); },
                                        .own_pid = 1,
                                        .before_sample = [&marks] { ++marks; },
                                        .cadence = 1ms});
  auto lease = twin.lease();
  int ticks = 0;
  ASSERT_TRUE(testing::wait_until(
      [&] {
        testing::run(runtime->poll().tick());
        return ++ticks >= 50 && marks.load() >= 50;
      },
      kSettle));
  EXPECT_EQ(samples.load(), sampled);
  EXPECT_EQ(probes.load(), probed);
  status = detection::to_json(meeting_detection_status(harness.app(), *state));
  EXPECT_EQ(status["available"], true);
  ASSERT_TRUE(offered(status)) << status.dump();
  EXPECT_EQ(status["prompt"]["appId"], "google-meet");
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
