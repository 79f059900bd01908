// Screenshots of a 1920 × 1080 X11 desktop: the display with the pointer drawn in and a
// window of this program cut out, a 1280 × 720 window of another program, and the listing
// of 40 windows. Each capture's processor time is counted for this program and the X server
// together. Targets (Release): a display under 6 ms (reading it through shared memory and
// copying it alone take about 2 ms), a window under 3 ms, the listing under 50 ms; the
// counters tell what an hour at one capture every 2 s costs.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <fmt/format.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <thread>

#include "bench_size.h"
#include "platform/screen/linux/x11_screen_source.h"
#include "shell/headless/headless_shell.h"
#include "support/screen_desktop.h"
#include "support/wait.h"
#include "visual/display_capture.h"
#include "visual/screenshot_capture.h"

namespace {

using namespace quorvil;
using namespace std::chrono_literals;

// Processor seconds of this process and of `pid` so far.
double processor_seconds(pid_t pid) {
  timespec own{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own);
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  return static_cast<double>(own.tv_sec) + static_cast<double>(own.tv_nsec) / 1e9 +
         ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A window of this process over the other program's, as the chat window would be.
xcb_connection_t* open_own_window(const std::string& display) {
  auto* c = xcb_connect(display.c_str(), nullptr);
  auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const auto window = xcb_generate_id(c);
  const std::uint32_t background = 0xff00ff;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 300, 200, 432, 720, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL, &background);
  const auto pid = static_cast<std::uint32_t>(::getpid());
  auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"), nullptr);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
  std::free(atom);
  xcb_map_window(c, window);
  xcb_flush(c);
  return c;
}

struct Desktop {
  std::unique_ptr<testing::ScreenDesktop> desktop;
  std::vector<std::unique_ptr<testing::FixtureWindow>> windows;
  std::unique_ptr<platform::ScreenSource> screen;
  xcb_connection_t* own = nullptr;
  // The main thread the dialog guard asks, serving until the program ends.
  shell::HeadlessShell* shell = nullptr;
  visual::CaptureContext context() { return {.app = {shell, nullptr}, .screen = screen.get(), .own_pid = ::getpid()}; }
};

Desktop& desktop() {
  static Desktop d = [] {
    Desktop made;
    made.desktop = std::move(testing::ScreenDesktop::start(testing::XScreen{.width = 1920, .height = 1080}).value());
    made.windows.push_back(
        std::move(testing::FixtureWindow::open(made.desktop->display(), "Slides", "Weekly meeting", 100, 100, 1280, 720).value()));
    for (int i = 1; i < 40; ++i) {
      made.windows.push_back(std::move(testing::FixtureWindow::open(made.desktop->display(), "Other", fmt::format("Window {}", i),
                                                                    20 * i, 10 * i, 200, 150)
                                           .value()));
    }
    (void)made.desktop->run({"xdotool", "windowactivate", "--sync", std::to_string(made.windows.front()->window())});
    made.own = open_own_window(made.desktop->display());
    made.screen = platform::make_x11_screen_source(made.desktop->display());
    made.shell = new shell::HeadlessShell();
    std::thread([shell = made.shell] { shell->run([](const shell::RunEvent&) {}); }).detach();
    (void)testing::wait_until([&] {
      std::promise<void> served;
      auto future = served.get_future();
      if (!made.shell->run_on_main_thread([&] { served.set_value(); })) return false;
      return future.wait_for(1s) == std::future_status::ready;
    });
    return made;
  }();
  return d;
}

template <class Capture>
void count_processor_time(benchmark::State& state, Capture capture) {
  auto& d = desktop();
  const auto server = d.desktop->x().server_pid();
  const double before = processor_seconds(server);
  for (auto _ : state) {
    if (!capture()) state.SkipWithError("capture failed");
  }
  const double per = (processor_seconds(server) - before) / static_cast<double>(state.iterations());
  state.counters["cpu_ms"] = per * 1000;
  state.counters["hour_at_2s_cpu_s"] = per * 1800;
}

void BM_DisplayWithPointerAndCutOut(benchmark::State& state) {
  auto& d = desktop();
  const auto monitors = visual::list_capture_monitors(d.context());
  const auto monitor = monitors.value().front();
  count_processor_time(state, [&] { return visual::capture_display_frame(d.context(), monitor).has_value(); });
}

void BM_DisplayImageAlone(benchmark::State& state) {
  auto& d = desktop();
  const auto displays = d.screen->displays();
  const auto display = displays.value().front();
  count_processor_time(state, [&] {
    return d.screen->capture_display(display, false, ::getpid(), std::chrono::steady_clock::now() + 12s, {})
        .has_value();
  });
}

void BM_Window1280x720(benchmark::State& state) {
  auto& d = desktop();
  std::optional<visual::CaptureWindow> slides;
  auto windows = visual::list_shareable_windows(d.context());
  for (auto& w : windows.value()) {
    if (w.window_id == d.windows.front()->window()) slides = w;
  }
  if (!slides) return state.SkipWithError("the slides are not listed");
  count_processor_time(state, [&] { return visual::capture_source_frame(d.context(), *slides, "bench").has_value(); });
}

void BM_ListFortyWindows(benchmark::State& state) {
  auto& d = desktop();
  count_processor_time(state, [&] {
    auto windows = visual::list_shareable_windows(d.context());
    return windows && windows->size() == 40;
  });
}

BENCHMARK(BM_DisplayWithPointerAndCutOut)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(200));
BENCHMARK(BM_DisplayImageAlone)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(200));
BENCHMARK(BM_Window1280x720)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(200));
BENCHMARK(BM_ListFortyWindows)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(50));

}  // namespace
