// What a widget drag costs while the person holds the button: the processor time of this
// program while `start_widget_drag` waits 10 s for the release of a press on the widget, on a
// private X server with openbox, against the same 10 s with the widget at rest afterwards. The
// widget and the chat are shown, their windows drawn as the program draws them. Target: under
// 1 % of a core (Release).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "bench_size.h"
#include "desktop/widget_gestures.h"
#include "desktop/widget_position.h"
#include "process_cpu.h"
#include "shell/software_rendering.h"
#include "support/gtk_host.h"
#include "support/wait.h"

namespace {

using namespace quorvil;
using namespace std::chrono_literals;

void BM_WidgetDragLoopCpu(benchmark::State& state) {
  // As the program starts: before any thread of WebKit's.
  shell::use_shared_memory_buffers_without_gpu();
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
  (void)gtk->shell().run_on_main_thread([&] { wired.set_value(desktop::install_widget_mouse_monitor(app)); });
  if (!wired.get_future().get()) {
    state.SkipWithError("the mouse monitor could not be installed");
    return;
  }
  const auto held = bench::sized<std::chrono::milliseconds>(10s, 300ms);
  double drag_share = 0, rest_share = 0;
  for (auto _ : state) {
    // The pages opened above settle first: their first seconds cost the program more than a drag.
    std::this_thread::sleep_for(held);
    if (!gtk->x().move_pointer(static_cast<int>(widget.x + 40), static_cast<int>(widget.y + 40)) ||
        !gtk->x().pointer_button(true)) {
      state.SkipWithError("the pointer could not press the widget");
      return;
    }
    auto pressed = [&] { return desktop::widget_mouse_down_window() == std::optional<std::string>("main"); };
    // Read on the main thread, where the monitor keeps it.
    auto on_main = [&] {
      std::promise<bool> seen;
      (void)gtk->shell().run_on_main_thread([&] { seen.set_value(pressed()); });
      return seen.get_future().get();
    };
    if (!quorvil::testing::wait_until(on_main, 30s)) {
      state.SkipWithError("the press was not seen");
      return;
    }
    std::atomic<bool> ended{false};
    std::thread drag([&] {
      (void)core::Runtime::global().block_on(desktop::start_widget_drag(host::CallingWindow{"main"}, app), 120s);
      ended = true;
    });
    (void)quorvil::testing::wait_until([] { return desktop::native_widget_drag_id().load() != 0; }, 30s);
    const double drag_start = bench::process_cpu_seconds();
    std::this_thread::sleep_for(held);
    drag_share = (bench::process_cpu_seconds() - drag_start) / std::chrono::duration<double>(held).count();
    (void)gtk->x().pointer_button(false);
    drag.join();
    if (!ended) {
      state.SkipWithError("the drag did not end with the release");
      return;
    }
    // At rest after the drag.
    const double rest_start = bench::process_cpu_seconds();
    std::this_thread::sleep_for(held);
    rest_share = (bench::process_cpu_seconds() - rest_start) / std::chrono::duration<double>(held).count();
  }
  state.counters["drag_cpu_percent"] = 100 * drag_share;
  state.counters["rest_cpu_percent"] = 100 * rest_share;
  state.counters["loop_cpu_percent"] = 100 * (drag_share - rest_share);
  gtk->end_now();
}
BENCHMARK(BM_WidgetDragLoopCpu)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
