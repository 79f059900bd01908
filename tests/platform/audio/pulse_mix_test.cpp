// The mix modules against a real, private PulseAudio server, alone and through the capture:
// whatever way a recording's modules end (unloaded at the stop, unwound after a failed start,
// left by a killed program and found by the next start), none of the program's modules stays
// loaded, and another client's modules and the user's defaults are never touched. A server that refuses modules,
// or one that makes a new sink the default, gives no mix.
#include "platform/audio/linux/pulse_mix.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <sstream>

#include "capture/audio_pipeline.h"
#include "capture/source_capture.h"
#include "platform/audio/linux/pulse_backend.h"
#include "platform/audio/linux/pulse_one_clock.h"
#include "support/child_output.h"
#include "support/pulse_server.h"
#include "support/wait.h"

namespace quorvil::platform::audio::linux_pulse {
namespace {

using namespace std::chrono_literals;

std::string own_prefix() { return "quorvil_mix_u" + std::to_string(::getuid()) + "_p"; }

// The lines of `pactl list modules short` for which `keep` holds.
std::vector<std::string> module_lines(testing::PulseServer& server,
                                      const std::function<bool(const std::string&)>& keep) {
  std::vector<std::string> lines;
  auto listed = server.pactl({"list", "modules", "short"});
  EXPECT_TRUE(listed) << listed.error().message;
  if (!listed) return lines;
  std::istringstream in(*listed);
  for (std::string line; std::getline(in, line);) {
    // The first column is the index, the rest the module and its arguments.
    const auto rest = line.substr(line.find('\t') + 1);
    if (keep(rest)) lines.push_back(rest);
  }
  return lines;
}

// The modules of runs of this user's program, pid 1's (a run that is still going) left out.
std::vector<std::string> program_modules(testing::PulseServer& server) {
  return module_lines(server, [](const std::string& line) {
    return line.find(own_prefix()) != std::string::npos && line.find(own_prefix() + "1 ") == std::string::npos &&
           line.find(own_prefix() + "1\t") == std::string::npos;
  });
}

std::vector<std::string> everyone_elses_modules(testing::PulseServer& server) {
  auto ours = program_modules(server);
  return module_lines(server, [&](const std::string& line) {
    return std::find(ours.begin(), ours.end(), line) == ours.end();
  });
}

TEST(MixModuleOwnerTest, OnlyTheMixModulesOfThisUsersProgramHaveAnOwner) {
  const auto user = ::getuid();
  const auto own = own_prefix();
  struct Case {
    ModuleFacts module;
    std::optional<pid_t> owner;
  };
  const std::vector<Case> cases{
      {{1, "module-null-sink", "sink_name=" + own + "812 rate=48000 channels=2"}, 812},
      {{2, "module-loopback", "source=\"mic_feed.monitor\" sink=" + own + "812 channels=1"}, 812},
      {{3, "module-loopback", "sink='" + own + "77' source=x"}, 77},
      // Another user's, a name that only starts like one, another module, no pid.
      {{4, "module-null-sink", "sink_name=quorvil_mix_u" + std::to_string(user + 1) + "_p812"}, std::nullopt},
      {{5, "module-null-sink", "sink_name=" + own + "812x"}, std::nullopt},
      {{6, "module-remap-sink", "sink_name=" + own + "812"}, std::nullopt},
      {{7, "module-null-sink", "sink_name=" + own}, std::nullopt},
      {{8, "module-null-sink", "sink_name=" + own + "0"}, std::nullopt},
      // A loopback from the program's monitor into someone else's sink is not the program's.
      {{9, "module-loopback", "source=" + own + "812.monitor sink=other"}, std::nullopt},
      {{10, "module-null-sink", "sink_properties=sink_name=" + own + "812 sink_name=other"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mix_module_owner(c.module, user), c.owner) << c.module.argument;
  }
}

// Runs only when the parent starts it: loads the modules against the parent's server and
// waits for the kill.
TEST(PulseMixChild, DISABLED_LoadsAndWaitsToBeKilled) {
  auto connection = std::make_shared<PulseConnection>();
  auto mix = PulseMix::load(connection, {"mic_feed.monitor", "meet_sink"});
  ASSERT_TRUE(mix) << mix.error().message;
  testing::report_to_parent("loaded " + (*mix)->sink());
  while (true) ::pause();
}

// A "mix" capture of the whole pipeline on the Pulse backend (batch mode: no live
// transcription), or its failure.
capture::PipelineResult<std::unique_ptr<capture::AudioPipelineHandle>> start_mix_capture(bool live = false) {
  auto config = capture::default_audio_pipeline_config();
  config.mode = live ? capture::AsrMode::RealtimeBatch : capture::AsrMode::Batch;
  capture::CaptureServices services;
  services.audio = linux_pulse::make_pulse_audio_backend();
  services.limits.task_join = 5s;
  auto started = core::Runtime::global().block_on(capture::start_audio_pipeline(config, services), 60s);
  if (!started) return std::unexpected(capture::AudioPipelineError::stream_build(started.error().message));
  return std::move(*started);
}

// Runs only when the parent starts it: records a "mix" capture against the parent's server
// and waits for the kill.
TEST(PulseMixChild, DISABLED_RecordsAndWaitsToBeKilled) {
  auto handle = start_mix_capture();
  ASSERT_TRUE(handle) << handle.error().display();
  ASSERT_TRUE(testing::wait_until([&] { return (*handle)->kept_pcm->size() > 0; }));
  testing::report_to_parent("recording");
  while (true) ::pause();
}

class PulseMixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running()) << server.error();
    // Another client's sink and loopback, and mix sinks of this program that are not this
    // run's to unload: another user's, and one of a run still going (pid 1 always runs).
    for (auto args : {std::vector<std::string>{"module-null-sink", "sink_name=other_client"},
                      {"module-loopback", "source=mic_feed.monitor", "sink=other_client"},
                      {"module-null-sink", "sink_name=quorvil_mix_u" + std::to_string(::getuid() + 1) + "_p4242"},
                      {"module-null-sink", "sink_name=" + own_prefix() + "1"}}) {
      args.insert(args.begin(), "load-module");
      auto loaded = server.pactl(args);
      ASSERT_TRUE(loaded) << loaded.error().message;
    }
    auto defaults = server.defaults();
    ASSERT_TRUE(defaults) << defaults.error().message;
    before_defaults = *defaults;
    before_others = everyone_elses_modules(server);
  }

  // What every case ends with.
  void expect_nothing_left(const std::string& why) {
    EXPECT_EQ(program_modules(server), std::vector<std::string>{}) << why;
    EXPECT_EQ(everyone_elses_modules(server), before_others) << why;
    auto defaults = server.defaults();
    ASSERT_TRUE(defaults) << defaults.error().message;
    EXPECT_EQ(*defaults, before_defaults) << why;
  }

  testing::PulseServer server;
  std::shared_ptr<PulseConnection> connection = std::make_shared<PulseConnection>();
  std::string before_defaults;
  std::vector<std::string> before_others;
};

TEST_F(PulseMixTest, NoModuleOfTheProgramOutlivesItsRecordingAndNothingElseIsTouched) {
  struct Case {
    std::string name;
    std::function<void()> run;
  };
  const std::vector<Case> cases{
      {"stopped",
       [&] {
         auto mix = PulseMix::load(connection, {"mic_feed.monitor", "meet_sink"});
         ASSERT_TRUE(mix) << mix.error().message;
         const auto sink = (*mix)->sink();
         EXPECT_EQ(sink, own_prefix() + std::to_string(::getpid()));
         EXPECT_EQ((*mix)->monitor(), sink + ".monitor");
         // The sink and a loopback for each input, each input on its own channel.
         auto loaded = program_modules(server);
         ASSERT_EQ(loaded.size(), 3u);
         const auto into = " sink=" + sink + " rate=48000 channels=1 channel_map=";
         EXPECT_NE(loaded[1].find("source=\"mic_feed.monitor\"" + into + "front-left"), std::string::npos) << loaded[1];
         EXPECT_NE(loaded[2].find("source=\"meet_sink.monitor\"" + into + "front-right"), std::string::npos)
             << loaded[2];
         auto defaults = server.defaults();
         ASSERT_TRUE(defaults);
         EXPECT_EQ(*defaults, before_defaults);
       }},
      {"failed start: a loopback refused after the sink was loaded",
       [&] {
         // The server refuses a loopback without latency.
         auto mix = PulseMix::load(connection, {"mic_feed.monitor", "meet_sink", 0ms});
         ASSERT_FALSE(mix);
         EXPECT_NE(mix.error().message.find("PulseAudio refused to load module-loopback"), std::string::npos)
             << mix.error().message;
       }},
      {"refused before loading: the default source is the default sink's monitor",
       [&] {
         auto mix = PulseMix::load(connection, {"meet_sink.monitor", "meet_sink"});
         ASSERT_FALSE(mix);
         EXPECT_EQ(mix.error().message, "the default source is the default sink's monitor");
       }},
      {"refused before loading: a default is a mix of this program",
       [&] {
         auto mix = PulseMix::load(connection, {own_prefix() + "1.monitor", "meet_sink"});
         ASSERT_FALSE(mix);
         EXPECT_EQ(mix.error().message, "the default source or sink is this program's own mix");
       }},
      {"refused before loading: a name that would break the module's arguments",
       [&] {
         auto mix = PulseMix::load(connection, {"mic_feed.monitor\" sink=other_client", "meet_sink"});
         ASSERT_FALSE(mix);
         EXPECT_EQ(mix.error().message, "the default source or sink has a name that cannot be passed to a module");
       }},
      {"the server made the mix the default sink",
       [&] {
         auto switching = server.pactl({"load-module", "module-switch-on-connect", "ignore_virtual=no"});
         ASSERT_TRUE(switching) << switching.error().message;
         auto mix = PulseMix::load(connection, {"mic_feed.monitor", "meet_sink"});
         auto unloaded = server.pactl({"unload-module", switching->substr(0, switching->find('\n'))});
         ASSERT_TRUE(unloaded) << unloaded.error().message;
         ASSERT_FALSE(mix);
         EXPECT_EQ(mix.error().message, "PulseAudio made the mix a default device");
       }},
      {"killed, then a new start",
       [&] {
         auto child = core::ChildProcess::spawn(
             testing::disabled_test_child("PulseMixChild.DISABLED_LoadsAndWaitsToBeKilled", {}));
         ASSERT_TRUE(child) << child.error().message;
         std::string reported;
         testing::read_child_reports(child->stdout_fd(), [&](const std::string& line) {
           reported = line;
           child->signal(SIGKILL);
         });
         (void)child->wait();
         ASSERT_EQ(reported, "loaded " + own_prefix() + std::to_string(child->pid()));
         // The kill leaves the modules behind; the next start finds them.
         EXPECT_EQ(program_modules(server).size(), 3u);
         PulseConnection::Lock lock(*connection);
         auto unloaded = PulseMix::unload_leftovers(*connection);
         ASSERT_TRUE(unloaded) << unloaded.error().message;
         EXPECT_EQ(*unloaded, 3u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
    expect_nothing_left(c.name);
  }
  // A start with nothing left behind unloads nothing.
  PulseConnection::Lock lock(*connection);
  auto unloaded = PulseMix::unload_leftovers(*connection);
  ASSERT_TRUE(unloaded) << unloaded.error().message;
  EXPECT_EQ(*unloaded, 0u);
}

// The same through the capture: whatever way a "mix" recording ends, its modules go with it
// (once its source thread ended, shortly after the stop), and the next start after a killed
// run unloads what that run left.
TEST_F(PulseMixTest, NoModuleOfTheProgramOutlivesItsCaptureAndNothingElseIsTouched) {
  auto ours = [&] { return program_modules(server).size(); };
  auto recording = [](const auto& handle) {
    return testing::wait_until([&] { return handle->kept_pcm->size() > 0; });
  };
  struct Case {
    std::string name;
    std::function<void()> run;
  };
  const std::vector<Case> cases{
      {"stopped",
       [&] {
         auto handle = start_mix_capture();
         ASSERT_TRUE(handle) << handle.error().display();
         ASSERT_TRUE(recording(*handle));
         EXPECT_EQ(ours(), 3u);
         ASSERT_TRUE(core::Runtime::global().block_on(capture::shutdown_audio_pipeline(**handle), 60s));
       }},
      {"cancelled: the handle dropped without an orderly stop",
       [&] {
         auto handle = start_mix_capture();
         ASSERT_TRUE(handle) << handle.error().display();
         ASSERT_TRUE(recording(*handle));
         EXPECT_EQ(ours(), 3u);
       }},
      {"failed start: no live transcription to connect once the mix records",
       [&] {
         auto handle = start_mix_capture(true);
         ASSERT_FALSE(handle);
         EXPECT_EQ(handle.error().display(),
                   "ASR transport error: missing live ASR config for custom realtime pipeline");
       }},
      {"killed, then a new start",
       [&] {
         auto child = core::ChildProcess::spawn(
             testing::disabled_test_child("PulseMixChild.DISABLED_RecordsAndWaitsToBeKilled", {}));
         ASSERT_TRUE(child) << child.error().message;
         std::string reported;
         testing::read_child_reports(child->stdout_fd(), [&](const std::string& line) {
           reported = line;
           child->signal(SIGKILL);
         });
         (void)child->wait();
         ASSERT_EQ(reported, "recording");
         EXPECT_EQ(ours(), 3u);
         auto handle = start_mix_capture();
         ASSERT_TRUE(handle) << handle.error().display();
         // The killed run's three modules are gone; this run's are loaded.
         const auto own = own_prefix() + std::to_string(::getpid());
         for (const auto& line : program_modules(server)) EXPECT_NE(line.find(own), std::string::npos) << line;
         EXPECT_EQ(ours(), 3u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
    EXPECT_TRUE(testing::wait_until([] { return capture::running_source_threads() == 0; }));
    expect_nothing_left(c.name);
  }
}

TEST(PulseMixRefusedTest, AServerThatLoadsNoModuleGivesNoMixAndKeepsItsDefaults) {
  testing::PulseServer server({.refuse_modules = true});
  ASSERT_TRUE(server.running()) << server.error();
  auto before = server.defaults();
  ASSERT_TRUE(before) << before.error().message;
  auto connection = std::make_shared<PulseConnection>();
  auto mix = PulseMix::load(connection, {"mic_feed.monitor", "meet_sink"});
  ASSERT_FALSE(mix);
  EXPECT_NE(mix.error().message.find("PulseAudio refused to load module-null-sink"), std::string::npos)
      << mix.error().message;
  EXPECT_EQ(program_modules(server), std::vector<std::string>{});
  auto after = server.defaults();
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(*after, *before);

  // A "mix" capture records its two inputs apart and says why, first.
  {
    auto handle = start_mix_capture();
    ASSERT_TRUE(handle) << handle.error().display();
    auto first = (*handle)->events.try_receive();
    auto* apart = first.item ? std::get_if<capture::TwoClockCapture>(&*first.item) : nullptr;
    ASSERT_TRUE(apart);
    EXPECT_NE(apart->reason.find("PulseAudio refused to load module-null-sink"), std::string::npos) << apart->reason;
    EXPECT_TRUE(testing::wait_until([&] { return (*handle)->kept_pcm->size() > 0; }));
    EXPECT_EQ((*handle)->active_sources->load(), capture::kMicrophoneActiveBit | capture::kSystemActiveBit);
  }
  EXPECT_TRUE(testing::wait_until([] { return capture::running_source_threads() == 0; }));
  EXPECT_EQ(program_modules(server), std::vector<std::string>{});
}

// A recording looks at its mix once a second. A look at a server that told of no change asks
// it nothing (each question wakes the program and the server), and one after a change asks
// again: a loopback gone and the defaults moved are still seen.
TEST(PulseMixLookTest, ALookAtAnUnchangedServerAsksItNothingAndAChangeIsStillSeen) {
  testing::PulseServer server;
  ASSERT_TRUE(server.running()) << server.error();
  auto connection = std::make_shared<PulseConnection>();
  auto queries = [&] {
    PulseConnection::Lock lock(*connection);
    return connection->queries();
  };
  {
    auto mix = PulseMix::load(connection, {"mic_feed.monitor", "meet_sink"});
    ASSERT_TRUE(mix) << mix.error().message;
    // Held throughout, the lock keeps the server's events out between looks that do not wait.
    PulseConnection::Lock lock(*connection);
    const auto before = connection->queries();
    for (int look = 0; look < 10; ++look) {
      ASSERT_TRUE((*mix)->settled());
      auto playing = (*mix)->loopbacks_playing();
      ASSERT_TRUE(playing && *playing);
    }
    // The first look asks, and one more where an event came while it waited.
    EXPECT_LE(connection->queries() - before, 2u);
  }

  auto mix = open_pulse_one_clock_mix(connection);
  ASSERT_TRUE(mix) << mix.error().message;
  auto first = (*mix)->follow_defaults();
  ASSERT_TRUE(first && !*first);
  const auto before = queries();
  for (int look = 0; look < 10; ++look) {
    auto moved = (*mix)->follow_defaults();
    ASSERT_TRUE(moved && !*moved);
    ASSERT_TRUE((*mix)->settled());
  }
  // The loopbacks correct their rates now and then, which is a change to ask about.
  EXPECT_LE(queries() - before, 4u);

  ASSERT_TRUE(server.pactl({"load-module", "module-null-sink", "sink_name=headset", "rate=48000", "channels=2"}));
  ASSERT_TRUE(server.pactl({"set-default-sink", "headset"}));
  EXPECT_TRUE(testing::wait_until([&] {
    auto moved = (*mix)->follow_defaults();
    return moved && *moved;
  }, 60s));
  EXPECT_EQ((*mix)->name(), "mic_feed.monitor + headset");

  // A loopback that ended (its input's device went) ends the look with an error.
  auto listed = server.pactl({"list", "modules", "short"});
  ASSERT_TRUE(listed) << listed.error().message;
  std::istringstream in(*listed);
  std::string loopback;
  for (std::string line; std::getline(in, line);) {
    if (line.find("module-loopback") != std::string::npos && line.find("mic_feed.monitor") != std::string::npos) {
      loopback = line.substr(0, line.find('\t'));
    }
  }
  ASSERT_FALSE(loopback.empty()) << *listed;
  ASSERT_TRUE(server.pactl({"unload-module", loopback}));
  EXPECT_TRUE(testing::wait_until([&] { return !(*mix)->follow_defaults(); }, 60s));
}

// Once the user's devices are gone the server makes a mix's sink and its monitor the
// defaults: they play only what the loopbacks bring, so there is no default device to record.
TEST(PulseMixDefaultsTest, AMixLeftAsTheOnlyDeviceIsNoDefaultDevice) {
  testing::PulseServer server;
  ASSERT_TRUE(server.running()) << server.error();
  auto connection = std::make_shared<PulseConnection>();
  auto mix = PulseMix::load(connection, {"mic_feed.monitor", "meet_sink"});
  ASSERT_TRUE(mix) << mix.error().message;
  for (const auto* device : {"mic_feed", "meet_sink"}) {
    auto module = server.module_of(device);
    ASSERT_TRUE(module) << module.error().message;
    ASSERT_TRUE(server.pactl({"unload-module", *module}));
  }
  auto defaults = server.defaults();
  ASSERT_TRUE(defaults) << defaults.error().message;
  ASSERT_EQ(*defaults, (*mix)->sink() + " " + (*mix)->monitor());
  auto backend = make_pulse_audio_backend();
  for (auto endpoint : {Endpoint::DefaultInput, Endpoint::OutputMonitor}) {
    auto device = backend->default_device(endpoint);
    ASSERT_TRUE(device) << device.error().message;
    EXPECT_EQ(device->id, 0u);
  }
}

}  // namespace
}  // namespace quorvil::platform::audio::linux_pulse
