// How soon a person sees the suggestion: from the start of the detection tick that offers
// Zoom's call to the suggestion window mapped on a private X server with openbox, the window
// made beforehand (unmapped) as the program makes it once detection can run. Each offer is a
// new call, taken away again before the next. Target: under 200 ms an offer (Release).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <xcb/xcb.h>

#include <atomic>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/detection_seams.h"
#include "bench_size.h"
#include "detection_commands/detection_runtime.h"
#include "detection_commands/suggestion_window.h"
#include "storage/account_scope.h"
#include "support/gtk_host.h"
#include "support/scripted_observation.h"
#include "support/wait.h"

namespace {

using namespace quorvil;
using namespace std::chrono_literals;

// The program's windows as the X server has them.
class XWindows {
 public:
  explicit XWindows(const std::string& display) : m_c(xcb_connect(display.c_str(), nullptr)) {}
  ~XWindows() { xcb_disconnect(m_c); }

  // A window titled `title` of `width` × `height` among the root's children and theirs (a
  // managed window sits in the window manager's frame); 0 when none is.
  xcb_window_t find(const std::string& title, int width, int height) {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    for (auto top : children(root)) {
      for (auto window : children(top)) {
        if (matches(window, title, width, height)) return window;
      }
      if (matches(top, title, width, height)) return top;
    }
    return 0;
  }
  bool mapped(xcb_window_t window) {
    auto* reply = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
  }

 private:
  std::vector<xcb_window_t> children(xcb_window_t window) {
    std::vector<xcb_window_t> found;
    auto* reply = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, window), nullptr);
    if (reply) {
      const auto* list = xcb_query_tree_children(reply);
      found.assign(list, list + xcb_query_tree_children_length(reply));
    }
    std::free(reply);
    return found;
  }
  bool matches(xcb_window_t window, const std::string& title, int width, int height) {
    auto* name = xcb_get_property_reply(
        m_c, xcb_get_property(m_c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
    const bool titled = name && std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                            static_cast<std::size_t>(xcb_get_property_value_length(name))) == title;
    std::free(name);
    if (!titled) return false;
    auto* geometry = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr);
    const bool sized = geometry && geometry->width == width && geometry->height == height;
    std::free(geometry);
    return sized;
  }

  xcb_connection_t* m_c;
};

void BM_OfferToWindowMapped(benchmark::State& state) {
  auto* gtk = quorvil::testing::GtkHost::get();
  if (!gtk) {
    state.SkipWithError("no GTK shell");
    return;
  }
  host::AppHandle app{&gtk->shell(), &gtk->states()};
  app::register_meeting_detection(app);
  auto detection = gtk->states().try_state<detection_commands::MeetingDetectionState>();
  std::atomic<detection::Instant> now{detection::Instant{} + 1h};
  detection->now = [&now] { return now.load(); };
  storage::set_active_account_scope(7);
  auto source = std::make_unique<quorvil::testing::ScriptedObservation>();
  auto* observation = source.get();
  detection_commands::DetectionRuntime runtime(app, detection, std::move(source), [] { return true; });
  auto tick = [&](std::vector<detection::MeetingAppProcess> processes) {
    now = now.load() + detection::kDetectionPeriod;
    observation->snapshot = detection::AudioSessionSnapshot{std::move(processes), now.load(), now.load()};
    (void)core::Runtime::global().block_on(runtime.poll().tick(), 20s);
  };
  auto offered = [&] { return meeting_detection_status(app, *detection).prompt.has_value(); };

  // Detection can run: the window is made, unmapped (the X server has it from its first
  // showing on, the same window each time).
  tick({});
  if (!quorvil::testing::wait_until(
          [&] { return gtk->shell().window_exists(detection_commands::kSuggestionWindow); }, 30s)) {
    state.SkipWithError("the suggestion window was not made");
    return;
  }
  XWindows windows(gtk->x().display());
  xcb_window_t window = 0;
  auto mapped = [&] {
    if (window == 0) window = windows.find("Quorvil", 400, 104);
    return window != 0 && windows.mapped(window);
  };
  int call = 0;
  for (auto _ : state) {
    const std::vector<detection::MeetingAppProcess> zoom = {{fmt::format("zoom:{}", 1000 + call++), "zoom", {}, true, true}};
    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 30 && !offered(); ++i) {
      started = std::chrono::steady_clock::now();
      tick(zoom);
    }
    while (!mapped()) {
      if (std::chrono::steady_clock::now() - started > 30s) {
        state.SkipWithError("the suggestion window was not mapped");
        return;
      }
      std::this_thread::sleep_for(200us);
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    detection_commands::reset_meeting_detection_state(app, *detection);
    if (!quorvil::testing::wait_until([&] { return !mapped(); }, 30s)) {
      state.SkipWithError("the suggestion window stayed mapped");
      return;
    }
  }
  storage::set_active_account_scope(std::nullopt);
  gtk->end_now();
}
BENCHMARK(BM_OfferToWindowMapped)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(quorvil::bench::iterations(20));

}  // namespace
