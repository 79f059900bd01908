// The screen-context check's fixture capture of a 640 x 480 window over a scripted screen: the
// capture with its marker search, the PNG encoding on a worker and the proof that the frame
// was released. Target (Release): under 50 ms of processor time (counter "cpu_ms").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <thread>

#include "bench_size.h"
#include "core/runtime.h"
#include "sealed_case/ui_check_case.h"
#include "platform/screen/fake/fake_screen_source.h"
#include "process_cpu.h"
#include "selfcheck/visual_check/capture_controls.h"
#include "shell/headless/headless_shell.h"
#include "selfcheck/fixture_marker.h"

namespace {

using namespace quorvil;
using namespace std::chrono_literals;

// Runs the fixture capture against a fake screen that holds one window, and adds up the processor
// time of the whole process. The headless shell's loop has its own thread, while the benchmark's
// thread blocks on a coroutine that captures, encodes and then checks the release. The check's
// state is set up before the first capture and cleared after the shell's loop has been joined.
constexpr std::uint32_t kWindow = 7;

// The fixture page's look: white, with the marker's 16-pixel squares at (24, 24).
platform::ScreenImage fixture_picture() {
  // Filling all four bytes of each pixel with 0xff gives opaque white; the marker below overwrites
  // three of them and leaves the fourth as it is.
  platform::ScreenImage image{std::vector<std::uint8_t>(640 * 480 * 4, 0xff), 640, 480};
  for (std::uint32_t y = 0; y < 128; ++y) {
    for (std::uint32_t x = 0; x < 128; ++x) {
      // The 128-pixel square holds 8 by 8 cells, numbered row by row: x = 20, y = 40 lies in
      // column 1 of row 2, which is bit 17.
      const bool set = selfcheck::fixture_marker_bit(static_cast<int>((y / 16) * 8 + x / 16));
      // Four bytes a pixel and 640 pixels a row: the marker's first pixel, at (24, 24), starts at
      // byte (24 * 640 + 24) * 4 = 61,536.
      std::uint8_t* p = image.bgra.data() + ((std::size_t{24} + y) * 640 + 24 + x) * 4;
      p[0] = set ? 0xd4 : 0x3c;
      p[1] = set ? 0x00 : 0xd9;
      p[2] = set ? 0xe9 : 0x12;
    }
  }
  return image;
}

// Both parameters are references that the coroutine uses after it has been suspended, so the
// caller must keep the two objects alive until it ends.
core::Task<bool> capture_and_encode(const selfcheck::CaptureControls& controls,
                                    const selfcheck::FixtureWindow& fixture) {
  selfcheck::VisualCheckReport report;
  auto frame = co_await selfcheck::capture_fixture(controls, fixture, report);
  if (!frame) co_return false;
  // The frame is moved into the encoding, so this coroutine keeps no hold on the pixels. The
  // release flag is read only after the encoding has ended, and success needs both the PNG and the
  // flag.
  auto png = co_await selfcheck::encode_fixture_screenshot(controls, std::move(*frame), report);
  co_return png && report.fixture_pixels_released;
}

void BM_FixtureCaptureEncodeAndRelease(benchmark::State& state) {
  // The same process id goes to the window's owner, the controls and the fixture, so that all
  // three describe one window of this process.
  const auto pid = static_cast<std::int32_t>(::getpid());
  sealed_case::UiCheckCase record;
  record.which = 3;
  sealed_case::init_capture_check_state(record);
  shell::HeadlessShell shell;
  std::thread loop([&shell] { shell.run([](const shell::RunEvent&) {}); });
  platform::fake::FakeScreenSource screen;
  screen.set_content({.displays = {{.id = 1, .x = 0, .y = 0, .width = 1280, .height = 800}},
                      .windows = {{.id = kWindow,
                                   .on_screen = true,
                                   .frame = {64, 64, 640, 480},
                                   .owner = platform::ScreenWindowOwner{.pid = pid, .bundle_id = "quorvil"},
                                   .title = "Quorvil synthetic visual acceptance"}}});
  screen.queue_window_images({fixture_picture()});
  const selfcheck::CaptureControls controls{{.app = host::AppHandle{&shell, nullptr}, .screen = &screen, .own_pid = pid},
                                            nullptr, 30s};
  const selfcheck::FixtureWindow fixture(host::AppHandle{}, static_cast<std::uint32_t>(pid), kWindow);
  double spent = 0;
  for (auto _ : state) {
    const double before = bench::process_cpu_seconds();
    auto done = core::Runtime::global().block_on(capture_and_encode(controls, fixture), 30s);
    spent += bench::process_cpu_seconds() - before;
    if (!done || !*done) state.SkipWithError("the fixture was not captured, encoded and released");
  }
  // Seconds become milliseconds per iteration: 0.5 s spent over 20 iterations gives 25.
  state.counters["cpu_ms"] = 1000.0 * spent / static_cast<double>(state.iterations());
  // The exit must be requested before the join, which otherwise waits for a loop that nobody has
  // told to end.
  shell.request_exit(0);
  loop.join();
  sealed_case::clear_ui_check_case();
}
BENCHMARK(BM_FixtureCaptureEncodeAndRelease)->Unit(benchmark::kMillisecond)->Iterations(quorvil::bench::iterations(20));

}  // namespace
