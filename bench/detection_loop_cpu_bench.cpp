// What meeting detection costs while it runs: the processor time of this process over 600
// ticks of the detection poll (a minute), run as the program runs it, the detection loop as a
// task of the run time, with the observer leased and sampling a private PulseAudio server and
// the windows of a private X server, while the tests' meeting app is in a call as Zoom and as
// Chromium showing a Google Meet. Reported as the seconds of one core over the run and
// extrapolated to an hour, beside the floor that the same 100 ms ticks of a task of the run
// time spawned the same way set with nothing done at them, measured in the same process
// before and after (no observer leased then). Target: within 1.25 times the floor (Release). The sound server's, the X
// server's and the apps' own work is not counted.
#include <benchmark/benchmark.h>

#include <atomic>
#include <future>
#include <optional>

#include "process_cpu.h"
#include "app/detection_seams.h"
#include "bench_size.h"
#include "core/join_handle.h"
#include "core/process.h"
#include "detection/audio_session_observer.h"
#include "detection_commands/detection_runtime.h"
#include "platform/audio/linux/pulse_sessions.h"
#include "settings/settings_file.h"
#include "settings/settings_state.h"
#include "storage/account_scope.h"
#include "support/command_harness.h"
#include "support/pulse_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/x_server.h"

namespace {

using namespace quorvil;
using namespace std::chrono_literals;

using quorvil::bench::process_cpu_seconds;

// The tests' meeting app copied as `name`, in a call.
core::Result<core::ChildProcess> start_app(const testing::TempDir& dir, const std::string& name,
                                           std::vector<std::string> args) {
  const auto program = dir / name;
  std::error_code ec;
  std::filesystem::copy_file(QUORVIL_MEETING_APP, program, ec);
  if (ec) return core::fail("cannot copy the meeting app: " + ec.message());
  args.insert(args.begin(), program.string());
  return core::ChildProcess::spawn({.argv = args, .pipe_stdin = true, .null_stdio = true});
}

// The floor: a task of the run time, spawned as the loop is below, that waits for `ticks`
// ticks of the detection's period as the loop does, and does nothing at them.
core::Task<void> bare_ticks(int ticks) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < ticks; ++i) {
    const auto next = detection::next_tick_after(start, detection::kDetectionPeriod, std::chrono::steady_clock::now());
    co_await core::sleep_for(next - std::chrono::steady_clock::now());
  }
}

// The floor's processor time over `ticks` ticks; none when it stopped ticking.
std::optional<double> bare_ticks_cpu(int ticks) {
  const double before = process_cpu_seconds();
  auto bare = core::JoinHandle<>::spawn(bare_ticks(ticks));
  // A last resort far beyond the ticks' own minute.
  const auto done = core::Runtime::global().block_on(bare.wait(), detection::kDetectionPeriod * ticks * 10 + 60s);
  if (!done) {
    bare.abort();
    return std::nullopt;
  }
  return process_cpu_seconds() - before;
}

void BM_DetectionAnHour(benchmark::State& state) {
  testing::PulseServer pulse;
  if (!pulse.running()) {
    state.SkipWithError(pulse.error().c_str());
    return;
  }
  auto x = testing::XServer::start(true);
  if (!x) {
    state.SkipWithError(x.error().message.c_str());
    return;
  }
  testing::ScopedEnv display("DISPLAY", (*x)->display());
  testing::TempDir dir;
  auto zoom = start_app(dir, "zoom", {"--record", "--play"});
  auto meet = start_app(dir, "chromium", {"--record", "--play", "--child", "--title", "Weekly sync - Google Meet"});
  if (!zoom || !meet) {
    state.SkipWithError("the meeting apps did not start");
    return;
  }

  // The poll reads the detection's clock once a tick: the count ends at the last one.
  const int ticks = bench::sized(600, 6);
  const double hour = 3600.0 / (ticks * 0.1);
  const auto floor_before = bare_ticks_cpu(ticks);
  if (!floor_before) {
    state.SkipWithError("the bare ticks stopped");
    return;
  }

  testing::CommandHarness harness;
  auto record = settings::default_settings();
  record.meeting_detection.enabled = true;
  harness.states().manage(
      std::make_shared<settings::SettingsState>(record, [](const settings::Settings&) { return core::ok(); }));
  app::register_meeting_detection(harness.app());
  auto detection = harness.states().try_state<detection_commands::MeetingDetectionState>();
  storage::set_active_account_scope(7);
  detection::AudioSessionObserver observer(detection::program_observer_sources((*x)->display()));
  auto runtime = std::make_unique<detection_commands::DetectionRuntime>(
      harness.app(), detection, std::make_unique<detection::ObserverObservation>(observer),
      platform::audio::linux_pulse::make_sound_server_probe());
  auto tick = [&] { (void)core::Runtime::global().block_on(runtime->poll().tick(), 20s); };
  // Both calls seen before the count starts.
  const bool seen = testing::wait_until(
      [&] {
        tick();
        auto snapshot = observer.snapshot();
        return snapshot && snapshot->processes && snapshot->processes->size() == 2;
      },
      30s);
  if (!seen) {
    state.SkipWithError("the observer did not see both calls");
    return;
  }

  std::atomic<int> ticked{0};
  std::promise<void> counted;
  detection->now = [&] {
    if (ticked.fetch_add(1) + 1 == ticks) counted.set_value();
    return std::chrono::steady_clock::now();
  };
  double cpu = 0;
  for (auto _ : state) {
    const double before = process_cpu_seconds();
    auto loop = core::JoinHandle<>::spawn(detection::meeting_detection_loop(runtime->poll()));
    // A last resort far beyond the ticks' own minute.
    const bool done = counted.get_future().wait_for(detection::kDetectionPeriod * ticks * 10 + 60s) ==
                      std::future_status::ready;
    cpu = process_cpu_seconds() - before;
    loop.abort();
    (void)core::Runtime::global().block_on(loop.wait(), 20s);
    if (!done) state.SkipWithError("the detection loop stopped ticking");
  }
  // Its lease released with it, the observer sleeps while the floor is measured again.
  runtime.reset();
  const auto floor_after = bare_ticks_cpu(ticks);
  storage::set_active_account_scope(std::nullopt);
  if (!floor_after) {
    state.SkipWithError("the bare ticks stopped");
    return;
  }
  const double floor = (*floor_before + *floor_after) / 2;
  state.counters["cpu_s"] = cpu;
  state.counters["cpu_s_per_hour"] = cpu * hour;
  state.counters["floor_s_per_hour"] = floor * hour;
  state.counters["vs_floor"] = floor > 0 ? cpu / floor : 0;
}
BENCHMARK(BM_DetectionAnHour)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
