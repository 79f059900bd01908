// The incognito tray's pulse on the headless shell: one frame (the icon copied with its alphas
// scaled and handed to the tray) with a target median under 1 ms (Release); and a whole pulse,
// a frame every 50 ms for 10 seconds, whose processor time a second must stay under 2 % of a
// core (20 ms), reported as the counter "cpu_share".
#include <benchmark/benchmark.h>

#include <thread>

#include "process_cpu.h"
#include "bench_size.h"
#include "desktop/incognito.h"
#include "desktop/incognito_tray.h"
#include "host/managed_state.h"
#include "shell/headless/headless_shell.h"

namespace {

using namespace quorvil;
using namespace std::chrono_literals;

using quorvil::bench::process_cpu_seconds;

struct PulsingTray {
  PulsingTray() {
    states.manage(incognito);
    std::vector<std::uint8_t> rgba(4096);
    for (std::size_t at = 0; at < rgba.size(); ++at) rgba[at] = static_cast<std::uint8_t>(at * 7);
    incognito->status_icon = desktop::TrayStatusIcon{rgba, 32, 32};
    incognito->active.store(true);
    shell::TraySetup setup;
    setup.id = std::string(desktop::kIncognitoTray);
    (void)shell.create_tray(std::move(setup));
  }
  host::AppHandle app() { return host::AppHandle{&shell, &states}; }

  shell::HeadlessShell shell;
  host::StateRegistry states;
  std::shared_ptr<desktop::IncognitoState> incognito = std::make_shared<desktop::IncognitoState>();
};

void BM_OnePulseFrame(benchmark::State& state) {
  PulsingTray tray;
  const auto start = std::chrono::steady_clock::now() - 250ms;
  for (auto _ : state) desktop::render_pulse_frame(tray.app(), start, 0, false);
  if (tray.shell.tray(desktop::kIncognitoTray)->icon_updates.empty()) state.SkipWithError("no frame reached the tray");
}
BENCHMARK(BM_OnePulseFrame)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(quorvil::bench::iterations(2000))
    ->Repetitions(quorvil::bench::repetitions(9))
    ->ReportAggregatesOnly(true);

void BM_TenSecondsOfPulse(benchmark::State& state) {
  const auto length = quorvil::bench::sized<std::chrono::milliseconds>(10s, 200ms);
  for (auto _ : state) {
    PulsingTray tray;
    std::thread loop([&] { tray.shell.run([](const shell::RunEvent&) {}); });
    const double before = process_cpu_seconds();
    const std::uint64_t generation = tray.incognito->pulse_generation.fetch_add(1) + 1;
    core::Runtime::global().spawn(desktop::pulse_finished_tray(tray.app(), generation));
    std::this_thread::sleep_for(length);
    tray.incognito->pulse_generation.fetch_add(1);
    const double used = process_cpu_seconds() - before;
    // The pulse stops at its next frame; the loop ends once it has.
    std::this_thread::sleep_for(100ms);
    tray.shell.request_exit(std::nullopt);
    loop.join();
    state.counters["cpu_share"] = used / std::chrono::duration<double>(length).count();
  }
}
BENCHMARK(BM_TenSecondsOfPulse)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
