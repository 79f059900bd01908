// The observer of meeting apps against a private PulseAudio server and real programs: the
// server's own recorder and ffmpeg, copied under a meeting app's executable name, record
// and play; a stream whose process is not the app it names (another program claiming the
// name, or a pid of another executable), and this program's own streams, are never listed.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "core/process.h"
#include "detection/audio_session_observer.h"
#include "platform/audio/linux/pulse_backend.h"
#include "platform/audio/linux/pulse_sessions.h"
#include "platform/processes/executable_name.h"
#include "platform/windows/fake/fake_window_list.h"
#include "support/meeting_app_programs.h"
#include "support/pulse_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::detection {
namespace audio_session_pulse_test {

using namespace std::chrono_literals;

constexpr auto kSettle = 30s;

// A program of the sound server's tools or ffmpeg, optionally copied under another name.
using testing::start_quiet;

class AudioSessionPulseTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.running()) << server.error(); }


  AudioSessionObserver::Sources sources(std::function<std::unique_ptr<platform::WindowList>()> windows = {}) {
    if (!windows) windows = [] { return std::make_unique<platform::fake::FakeWindowList>(); };
    return {.audio = [] { return platform::audio::linux_pulse::make_pulse_session_source(); },
            .windows = std::move(windows),
            .executable_name = [](std::int32_t pid) { return platform::executable_name(pid); },
            .own_pid = static_cast<std::int32_t>(::getpid())};
  }

  // Waits until the observer publishes a snapshot that `settled` accepts; the last one seen.
  static std::optional<AudioSessionSnapshot> settle(
      AudioSessionObserver& observer, const std::function<bool(const std::optional<AudioSessionSnapshot>&)>& settled) {
    std::optional<AudioSessionSnapshot> seen;
    testing::wait_until(
        [&] {
          seen = observer.snapshot();
          return settled(seen);
        },
        kSettle);
    return seen;
  }

  static auto listing(std::vector<MeetingAppProcess> expected) {
    return [expected](const std::optional<AudioSessionSnapshot>& s) { return s && s->processes == expected; };
  }

  testing::PulseServer server;
  testing::TempDir dir;
};

MeetingAppProcess process(const std::string& bundle_id, pid_t pid, bool input, bool output) {
  return {bundle_id + ":" + std::to_string(pid), bundle_id, {}, input, output};
}

TEST_F(AudioSessionPulseTest, ListsTheMeetingAppsThatRecordOrPlay) {
  auto zoom = testing::copy_program_as(dir.path(), "pacat", "zoom");
  auto teams = testing::copy_program_as(dir.path(), "ffmpeg", "teams-for-linux");
  AudioSessionObserver observer(sources());
  auto lease = observer.lease();

  auto recorder = start_quiet({zoom, "-r", "--raw"});
  auto seen = settle(observer, listing({process("zoom", recorder.pid(), true, false)}));
  ASSERT_TRUE(seen && seen->processes);
  EXPECT_EQ(*seen->processes, (std::vector{process("zoom", recorder.pid(), true, false)}));
  EXPECT_EQ(seen->sampled_at, seen->observed_at);

  // A player beside it, and one program recording from the microphone into the speakers.
  auto player = start_quiet({zoom, "-p", "--raw", "/dev/zero"});
  auto both = start_quiet({teams, "-nostdin", "-loglevel", "error", "-f", "pulse", "-i", "mic_feed.monitor", "-f", "pulse",
                     "-device", "meet_sink", "call"});
  std::vector<MeetingAppProcess> expected = {process("zoom", recorder.pid(), true, false),
                                             process("zoom", player.pid(), false, true),
                                             process("teams-for-linux", both.pid(), true, true)};
  std::ranges::sort(expected, {}, [](const MeetingAppProcess& p) { return std::stoi(p.key.substr(p.key.find(':') + 1)); });
  seen = settle(observer, listing(expected));
  ASSERT_TRUE(seen && seen->processes);
  EXPECT_EQ(*seen->processes, expected);

  recorder.terminate(5s);
  player.terminate(5s);
  both.terminate(5s);
  seen = settle(observer, listing({}));
  ASSERT_TRUE(seen && seen->processes);
  EXPECT_EQ(*seen->processes, std::vector<MeetingAppProcess>{});
}

TEST_F(AudioSessionPulseTest, WithoutALeaseThereIsNoSnapshot) {
  auto recorder = start_quiet({testing::copy_program_as(dir.path(), "pacat", "zoom"), "-r", "--raw"});
  AudioSessionObserver observer(sources());
  {
    // A lease that is not active does not start the sampling.
    auto idle = observer.lease(false);
    auto lease = observer.lease();
    auto seen = settle(observer, listing({process("zoom", recorder.pid(), true, false)}));
    ASSERT_TRUE(seen && seen->processes);
    lease.release();
    lease.release();
    seen = settle(observer, [](const auto& s) { return !s.has_value(); });
    EXPECT_FALSE(seen);
  }
  // Two active leases: releasing one keeps the sampling going.
  auto first = observer.lease();
  auto second = observer.lease();
  auto seen = settle(observer, listing({process("zoom", recorder.pid(), true, false)}));
  ASSERT_TRUE(seen && seen->processes);
  first = std::move(second);
  const auto moved = std::chrono::steady_clock::now();
  seen = settle(observer, [&](const auto& s) { return s && s->sampled_at > moved; });
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->processes, (std::vector{process("zoom", recorder.pid(), true, false)}));
}

TEST_F(AudioSessionPulseTest, AStreamWhoseProcessIsNotTheAppItNamesIsLeftOut) {
  const auto zoom_program = testing::copy_program_as(dir.path(), "pacat", "zoom");
  auto zoom = start_quiet({zoom_program, "-r", "--raw"});
  // Another program claiming Zoom's name, and a Zoom whose stream names a process of another
  // executable (as a sandboxed app's pid of its own namespace does).
  auto impostor = start_quiet({"pacat", "-r", "--raw"}, {{"PULSE_PROP", "application.process.binary=zoom"}});
  auto elsewhere = start_quiet({zoom_program, "-r", "--raw"},
                         {{"PULSE_PROP", fmt::format("application.process.id={}", impostor.pid())}});
  AudioSessionObserver observer(sources());
  auto lease = observer.lease();
  auto seen = settle(observer, listing({process("zoom", zoom.pid(), true, false)}));
  ASSERT_TRUE(seen && seen->processes);
  EXPECT_EQ(*seen->processes, (std::vector{process("zoom", zoom.pid(), true, false)}));
}

TEST_F(AudioSessionPulseTest, AMalformedStreamAbandonsTheSample) {
  auto source = platform::audio::linux_pulse::make_pulse_session_source();
  platform::fake::FakeWindowList windows;
  auto impostor = start_quiet({"pacat", "-r", "--raw"}, {{"PULSE_PROP", "application.process.id=abc"}});
  std::string last;
  EXPECT_TRUE(testing::wait_until(
      [&] {
        auto sampled = sample_meeting_app_processes(
            {*source, windows, [](std::int32_t pid) { return platform::executable_name(pid); }, ::getpid()});
        last = sampled ? std::string("no fault") : sampled.error().message;
        return last == "audio stream names a malformed process id \"abc\"";
      },
      kSettle))
      << last;
  // The observer publishes the abandoned sample as an unknown state, not as "no meeting app".
  AudioSessionObserver observer(sources());
  auto lease = observer.lease();
  auto seen = settle(observer, [](const auto& s) { return s && !s->processes; });
  ASSERT_TRUE(seen);
  EXPECT_FALSE(seen->processes);
}

TEST_F(AudioSessionPulseTest, ThisProgramsOwnStreamsAreNeverListed) {
  // This process's streams claim to be Zoom's, and its executable is not even checked.
  testing::ScopedEnv claim("PULSE_PROP", "application.process.binary=zoom");
  auto backend = platform::audio::linux_pulse::make_pulse_audio_backend();
  namespace pa = platform::audio;
  auto device = backend->default_device(pa::Endpoint::DefaultInput);
  ASSERT_TRUE(device) << device.error().message;
  auto format = backend->device_format(pa::Endpoint::DefaultInput, *device);
  ASSERT_TRUE(format) << format.error().message;
  std::atomic<bool> data{false};
  auto stream = backend->build_stream(pa::Endpoint::DefaultInput, *device, *format,
                                      {[&](std::span<const std::byte>, const pa::StreamFormat&) { data = true; },
                                       [](const pa::StreamFault&) {}});
  ASSERT_TRUE(stream) << stream.error().message;
  ASSERT_TRUE((*stream)->play());
  ASSERT_TRUE(testing::wait_until([&] { return data.load(); }, kSettle));

  auto source = platform::audio::linux_pulse::make_pulse_session_source();
  auto streams = source->streams();
  ASSERT_TRUE(streams) << streams.error().message;
  EXPECT_TRUE(std::ranges::any_of(*streams, [](const auto& s) { return s.pid == ::getpid() && s.binary == "zoom"; }));

  AudioSessionObserver observer(sources());
  auto lease = observer.lease();
  auto seen = settle(observer, [](const auto& s) { return s && s->processes; });
  ASSERT_TRUE(seen && seen->processes);
  EXPECT_EQ(*seen->processes, std::vector<MeetingAppProcess>{});
}

TEST_F(AudioSessionPulseTest, TheProcessWideObserverIsOne) {
  auto* first = &audio_session_observer();
  std::vector<AudioSessionObserver*> raced(4);
  std::vector<std::thread> callers;
  for (auto& slot : raced) callers.emplace_back([&slot] { slot = &audio_session_observer(); });
  for (auto& caller : callers) caller.join();
  for (auto* other : raced) EXPECT_EQ(other, first);
  auto recorder = start_quiet({testing::copy_program_as(dir.path(), "pacat", "zoom"), "-r", "--raw"});
  auto lease = first->lease();
  auto seen = settle(*first, listing({process("zoom", recorder.pid(), true, false)}));
  EXPECT_TRUE(seen && seen->processes);
}

}  // namespace audio_session_pulse_test
}  // namespace quorvil::detection
