// `get_capture_permissions`, which the settings window calls when it opens, through the
// command bridge over the real parts: a private sound server with its virtual microphone,
// Xvfb, and a private desktop's accessibility bus. The program runs itself again inside the
// desktop and prints the median of what the inner run measured.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/capture_permission_commands.h"
#include "accessibility_desktop_run.h"
#include "bench_size.h"
#include "platform/audio/linux/pulse_backend.h"
#include "platform/screen/linux/x11_screen_source.h"
#include "recording/capture_services_state.h"
#include "support/command_harness.h"
#include "support/pulse_server.h"
#include "visual_commands/screenshot_source.h"

namespace {

using namespace quorvil;


void read_inside(benchmark::State& state) {
  testing::PulseServer server;
  if (!server.running()) return state.SkipWithError(server.error().c_str());
  testing::CommandHarness harness;
  auto services = std::make_shared<recording::CaptureServicesState>();
  services->services.audio = platform::audio::linux_pulse::make_pulse_audio_backend();
  harness.states().manage(services);
  harness.states().manage(std::make_shared<visual_commands::ManagedScreen>(
      visual_commands::ManagedScreen{std::shared_ptr<platform::ScreenSource>(platform::make_x11_screen_source())}));
  const std::string expected = R"({"microphone":"authorized","screenGranted":true,"accessibilityGranted":true})";
  std::vector<double> took_ms;
  for (auto _ : state) {
    for (int call = 0; call < bench::repetitions(51); ++call) {
      const auto start = std::chrono::steady_clock::now();
      auto answer = harness.call("get_capture_permissions");
      took_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (!answer || !answer->ok || answer->value.dump() != expected) {
        const std::string why = answer ? (answer->ok ? answer->value.dump() : answer->error_text()) : answer.error().message;
        return state.SkipWithError(why.c_str());
      }
    }
  }
  std::sort(took_ms.begin(), took_ms.end());
  const double median = took_ms[took_ms.size() / 2];
  state.counters["median_ms"] = median;
  std::printf("get_capture_permissions: median %.2f ms of %zu calls (target under 50 ms)\n", median, took_ms.size());
}

void BM_GetCapturePermissions(benchmark::State& state) {
  if (bench::inside_accessibility_desktop()) return read_inside(state);
  bench::run_in_accessibility_desktop(state, "BM_GetCapturePermissions");
}
BENCHMARK(BM_GetCapturePermissions)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
