// How soon the chat fills its screen: from `toggle_chatbot_maximize` called for the pinned
// chat to the window manager's frame of the chat being the work area (zoom), or the frame it
// had (the next toggle), on a private X server with openbox. Target: median under 100 ms a
// toggle (Release).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "bench_size.h"
#include "desktop/chat_placement.h"
#include "desktop/chat_window_state.h"
#include "desktop/chat_zoom.h"
#include "desktop/incognito.h"
#include "desktop/ui_state.h"
#include "desktop/window_commands.h"
#include "support/gtk_host.h"
#include "support/wait.h"

namespace {

using namespace quorvil;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool same_frame(const shell::Rect& a, const shell::Rect& b) {
  return a.position.x == b.position.x && a.position.y == b.position.y && a.size.width == b.size.width &&
         a.size.height == b.size.height;
}

void BM_ZoomToNewFrame(benchmark::State& state) {
  auto* gtk = quorvil::testing::GtkHost::get();
  if (!gtk) {
    state.SkipWithError("no GTK shell");
    return;
  }
  // The host keeps the window states the program keeps.
  auto ui = gtk->states().try_state<desktop::UiStateWrapper>();
  auto incognito = gtk->states().try_state<desktop::IncognitoState>();
  if (!gtk->open_shown("main", {1200, 700}) || !gtk->open_declared("chatbot")) {
    state.SkipWithError("the widget and the chat did not open");
    return;
  }
  host::AppHandle app{&gtk->shell(), &gtk->states()};
  {
    std::lock_guard lock(ui->mutex);
    ui->record.widget_position = {1200, 700};
  }
  desktop::show_chatbot(desktop::ChatbotMode::Pinned, *ui, *incognito, app, host::CallingWindow{"chatbot"});
  auto frame = [&] {
    auto now = gtk->shell().window_state("chatbot");
    return now && now->visible ? std::optional<shell::Rect>(now->outer) : std::nullopt;
  };
  // Settled beside the widget, where the program places it, before the first zoom remembers it.
  auto anchored = [&] {
    auto now = frame();
    auto anchor = desktop::chat_anchor_position(app, 1200, 700);
    return now && anchor && desktop::ui_refreshes_in_flight() == 0 && now->position.x == anchor->x &&
           now->position.y == anchor->y;
  };
  if (!quorvil::testing::wait_until(anchored, 30s)) {
    state.SkipWithError("the pinned chat was not shown");
    return;
  }
  const shell::Rect work = gtk->shell().window_monitor("chatbot")->work_area;
  // The frame a restore puts back: the one the last zoom started from.
  shell::Rect unzoomed;
  for (auto _ : state) {
    const shell::Rect before = *frame();
    const bool zooming = !app.states->state<desktop::ChatbotMaximizeState>().maximized.load();
    const auto started = Clock::now();
    auto toggled = core::Runtime::global().block_on(
        desktop::toggle_chatbot_maximize(host::CallingWindow{"chatbot"}, app), 30s);
    if (!toggled || !*toggled) {
      state.SkipWithError(("the toggle failed: " + (toggled ? toggled->error().message : toggled.error().message)).c_str());
      return;
    }
    if (zooming) unzoomed = before;
    const shell::Rect target = zooming ? work : unzoomed;
    while (!frame() || !same_frame(*frame(), target)) {
      if (Clock::now() - started > 30s) {
        state.SkipWithError("the chat did not get its new frame");
        return;
      }
      std::this_thread::sleep_for(100us);
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    (void)quorvil::testing::wait_until([] { return desktop::ui_refreshes_in_flight() == 0; }, 30s);
  }
  gtk->end_now();
}
BENCHMARK(BM_ZoomToNewFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(quorvil::bench::iterations(40))
    ->ComputeStatistics("median", [](const std::vector<double>& v) {
      auto sorted = v;
      std::sort(sorted.begin(), sorted.end());
      return sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
    });

}  // namespace
