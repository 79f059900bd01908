// How soon the widget hears of the pointer resting on it: from the pointer moved onto the
// widget's strip (and off it again) on a private X server with openbox to "desktop-hover"
// handed to the widget's page. Target: under 10 ms a crossing (Release).
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "bench_size.h"
#include "desktop/desktop_hover.h"
#include "shell/pointer_crossings.h"
#include "support/gtk_host.h"
#include "support/wait.h"

namespace {

using namespace quorvil;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void BM_HoverCrossingToEvent(benchmark::State& state) {
  auto* gtk = quorvil::testing::GtkHost::get();
  if (!gtk) {
    state.SkipWithError("no GTK shell");
    return;
  }
  const shell::Point widget{600, 400};
  if (!gtk->open_shown("main", widget) || !gtk->open_shown("chatbot", {40, 40})) {
    state.SkipWithError("the widget and the chat did not open");
    return;
  }
  host::AppHandle app{&gtk->shell(), &gtk->states()};
  std::promise<core::Status> wired;
  (void)gtk->shell().run_on_main_thread([&] { wired.set_value(desktop::install_desktop_hover(app)); });
  if (!wired.get_future().get()) {
    state.SkipWithError("hover tracking could not be installed");
    return;
  }
  // The program's handler, and the moment each crossing of the strip was handed on.
  std::atomic<int> crossings{0};
  std::atomic<Clock::rep> handed{0};
  std::optional<bool> last;
  shell::set_pointer_handler([&](std::string_view label, const shell::ViewPointer& pointer) {
    desktop::track_pointer(app, label, pointer);
    if (label != "main") return;
    auto strip = desktop::hover_strip(label, pointer.view);
    const bool entered = strip && pointer.over && desktop::pointer_in_strip(*strip, pointer);
    if (last == entered) return;
    last = entered;
    handed = Clock::now().time_since_epoch().count();
    ++crossings;
  });
  xcb_connection_t* x = xcb_connect(gtk->x().display().c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  auto move = [&](int px, int py) {
    xcb_warp_pointer(x, XCB_NONE, root, 0, 0, 0, 0, static_cast<std::int16_t>(px), static_cast<std::int16_t>(py));
    xcb_flush(x);
  };
  move(1300, 850);
  // Wait until the window manager has placed the widget where the pointer will go.
  (void)quorvil::testing::wait_until([&] { return gtk->shell().window_state("main")->visible; }, 30s);
  int wanted = crossings.load();
  // An iteration is one entry and one exit; its time is the mean of the two.
  for (auto _ : state) {
    double total = 0;
    for (const auto& [px, py] : {std::pair{widget.x + 40, widget.y + 40}, std::pair{widget.x + 200, widget.y + 200}}) {
      ++wanted;
      const auto started = Clock::now();
      move(static_cast<int>(px), static_cast<int>(py));
      while (crossings.load() < wanted) {
        if (Clock::now() - started > 30s) {
          state.SkipWithError("the crossing was not reported");
          xcb_disconnect(x);
          return;
        }
        std::this_thread::sleep_for(50us);
      }
      total += std::chrono::duration<double>(Clock::time_point(Clock::duration(handed.load())) - started).count();
    }
    state.SetIterationTime(total / 2);
  }
  xcb_disconnect(x);
  shell::set_pointer_handler(nullptr);
  gtk->end_now();
}
BENCHMARK(BM_HoverCrossingToEvent)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(quorvil::bench::iterations(50));

}  // namespace
