// The capture and local-preview tasks of a recording with AI screenshots on, over a scripted
// 1920 × 1080 screen (320 × 180 in the smoke run) whose capture is one copy of the frame, the
// ticks coming as fast as a short period lets them (the preview task's idle waits between two
// 2-s ticks measured apart and added). Targets (Release): the loop's own work per
// 2-s tick, the capture excluded, under 2 ms of processor time (the identical-frame compare
// alone takes about 0.5 ms, the 64 × 36 preview 0.12 ms); over five minutes of a changing
// screen (150 ticks) the history never above its byte budget, the resident memory flat in the
// last minute and, once AI screenshots are switched off, within 32 MiB of where it started; a
// static screen keeps one entry.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_size.h"
#include "core/runtime.h"
#include "desktop/ui_state.h"
#include "platform/screen/fake/fake_screen_source.h"
#include "process_cpu.h"
#include "process_memory.h"
#include "scratch_dir.h"
#include "shell/headless/headless_shell.h"
#include "slide_frames.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "support/wait.h"
#include "visual/capture_sources.h"
#include "visual/frame_preview.h"
#include "visual_commands/capture_tasks.h"
#include "visual_commands/obsolete_decisions.h"
#include "visual_commands/raw_capture_history.h"
#include "visual_commands/screenshot_source.h"

namespace {

using namespace quorvil;
using namespace quorvil::visual_commands;
using namespace std::chrono_literals;

platform::ScreenImage screen_of(int variant) {
  auto raw = bench::raw_frame(variant);
  return {.bgra = std::move(raw.pixels), .width = raw.width, .height = raw.height};
}

// A signed-in meeting "m1" recording with AI screenshots on, over one scripted display; the
// main thread answers the display capture's dialog check.
struct RecordingScreen {
  RecordingScreen() {
    // As the program's main does: each frame gets a mapping of its own that a free gives back.
    (void)::mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    storage::set_active_account_scope(1);
    folder = storage::resolve_sessions_root().path() / storage::account_scope_for_user(1) / "m1" / "data" /
             "visual-context";
    std::filesystem::create_directories(folder);
    const std::uint64_t width = bench::slide_width();
    const std::uint64_t height = bench::slide_height();
    screen->set_content({.displays = {{.id = 7, .x = 0, .y = 0, .width = width, .height = height}}, .windows = {}});
    screen->set_display_image(screens[0]);
    states.manage(state);
    states.manage(std::make_shared<ManagedScreen>(ManagedScreen{screen}));
    states.manage(ui);
    ui->set_is_recording(true);
    loop = std::thread([this] {
      shell_thread = ::gettid();
      shell.run([](const shell::RunEvent&) {});
    });
    (void)testing::wait_until([this] { return shell_thread.load() != 0; });
  }
  ~RecordingScreen() {
    switch_off();
    (void)core::Runtime::global().block_on(cancel_screen_context(app()), std::chrono::minutes(1));
    shell.request_exit(std::nullopt);
    loop.join();
    storage::set_active_account_scope(std::nullopt);
  }
  host::AppHandle app() { return {&shell, &states}; }

  // Each capture counted; with `changing`, the next one shows the other screen.
  void script(bool changing) {
    screen->on_capture([this, changing] {
      const int n = ++captures;
      if (changing) screen->set_display_image(screens[n % 2]);
      if (on_tick) on_tick(n);
    });
  }

  // Starts the tasks with AI screenshots on, capturing the display every `period`.
  void start(std::chrono::milliseconds period) {
    auto session = std::make_shared<visual::LockedVisualSession>();
    session->session = visual::new_visual_capture_session(folder);
    session->session.options = commands::DecisionOptions{};
    auto runtime = std::make_unique<ScreenContextRuntime>("m1", folder, std::move(session));
    runtime->options = commands::DecisionOptions{};
    runtime->source = visual::list_capture_monitors(capture_context(app())).value().at(0);
    runtime->ai_enabled = true;
    runtime->capture_period = period;
    history = runtime->history;
    {
      core::PoisonableMutex::Guard slot(state->lock);
      state->runtime = std::move(runtime);
    }
    start_visual_capture_tasks(app());
  }

  // Switches AI screenshots off as the recording bar does and waits for the tasks to end, and
  // for the capture they may have left running on a blocking worker.
  void switch_off() {
    std::vector<core::JoinHandle<void>> tasks;
    std::shared_ptr<BlockingTaskList> blocking;
    {
      core::PoisonableMutex::Guard slot(state->lock);
      if (!state->runtime) return;
      tasks = state->runtime->worker_tasks;
      for (const auto* task : {&state->runtime->capture_task, &state->runtime->preview_task})
        if (*task) tasks.push_back(*task);
      blocking = state->runtime->blocking_tasks;
    }
    cancel_visual_context_decisions(app());
    (void)core::Runtime::global().block_on(await_task_handles(std::move(tasks)), std::chrono::minutes(1));
    {
      core::PoisonableMutex::Guard guard(blocking->lock);
      tasks = blocking->handles;
    }
    (void)core::Runtime::global().block_on(await_task_handles(std::move(tasks)), std::chrono::minutes(1));
  }

  // Whether the preview task has previewed a capture of the runtime now in the slot.
  bool previewed() {
    core::PoisonableMutex::Guard slot(state->lock);
    return state->runtime && state->runtime->last_previewed_capture != 0;
  }

  std::size_t raw_entries() {
    core::PoisonableMutex::Guard guard(history->lock);
    return history->raw.size();
  }

  bench::ScratchDir scratch;
  std::filesystem::path folder;
  const std::vector<platform::ScreenImage> screens{screen_of(1), screen_of(2)};
  std::shared_ptr<platform::fake::FakeScreenSource> screen = std::make_shared<platform::fake::FakeScreenSource>();
  std::shared_ptr<desktop::UiStateWrapper> ui = std::make_shared<desktop::UiStateWrapper>();
  std::shared_ptr<VisualContextState> state = std::make_shared<VisualContextState>();
  shell::HeadlessShell shell;
  host::StateRegistry states;
  std::thread loop;
  std::shared_ptr<CaptureHistory> history;
  std::atomic<int> captures{0};
  std::atomic<pid_t> shell_thread{0};
  std::function<void(int)> on_tick;
};

// The processor time each thread of the process has had so far, in nanoseconds, by thread id.
std::map<pid_t, std::uint64_t> thread_run_times() {
  std::map<pid_t, std::uint64_t> times;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream schedstat(entry.path() / "schedstat");
    std::uint64_t ran = 0;
    if (schedstat >> ran) times[static_cast<pid_t>(std::stoi(entry.path().filename().string()))] = ran;
  }
  return times;
}

// The processor time from `before` to `after` of the threads in `others`, and of the rest, in
// milliseconds.
struct SplitTimes {
  double loop_ms = 0;
  double others_ms = 0;
};
SplitTimes split_run_times(const std::map<pid_t, std::uint64_t>& before, const std::map<pid_t, std::uint64_t>& after,
                           const std::set<pid_t>& others) {
  SplitTimes split;
  for (const auto& [thread, ran] : after) {
    const auto found = before.find(thread);
    const double spent = static_cast<double>(ran - (found == before.end() ? 0 : found->second)) / 1e6;
    (others.contains(thread) ? split.others_ms : split.loop_ms) += spent;
  }
  return split;
}

// The loop's own processor time per 2-s tick: that of the runtime's task threads, which keep
// the frame, write its line and preview it. The captures run on the blocking threads (and ask
// the main thread about dialogs): their time is counted apart. A tick's work is measured over
// `ticks` ticks coming as fast as a short period lets them; the preview task's idle waits
// between two ticks (it wakes every 200 ms) over 1.5 s after one capture at the program's own
// period, scaled to 2 s.
void run_ticks(benchmark::State& state, bool changing) {
  const int ticks = bench::sized(200, 3);
  const std::chrono::milliseconds idle_window = bench::sized(1500ms, 250ms);
  for (auto _ : state) {
    RecordingScreen meeting;
    // The threads whose time is not the loop's: the main thread, this one and each capture's.
    std::mutex others_lock;
    std::set<pid_t> others{meeting.shell_thread.load(), ::gettid()};
    meeting.on_tick = [&](int) {
      std::lock_guard lock(others_lock);
      others.insert(::gettid());
    };
    meeting.script(changing);

    meeting.start(kCapturePeriod);
    if (!testing::wait_until([&] { return meeting.previewed(); }, std::chrono::minutes(1))) {
      state.SkipWithError("the first capture was not previewed");
    }
    const auto idle_from = thread_run_times();
    std::this_thread::sleep_for(idle_window);
    const auto idle_to = thread_run_times();
    const int before_ticks = meeting.captures.load();
    meeting.switch_off();
    if (before_ticks != 1) state.SkipWithError("a capture fell in the idle window");

    const auto before = thread_run_times();
    meeting.start(15ms);
    if (!testing::wait_until([&] { return meeting.captures.load() >= before_ticks + ticks; }, std::chrono::minutes(2))) {
      state.SkipWithError("the loop did not tick");
    }
    meeting.switch_off();
    const auto after = thread_run_times();
    meeting.on_tick = nullptr;
    std::lock_guard lock(others_lock);
    const double per_period = std::chrono::duration<double>(kCapturePeriod) / idle_window;
    const double idle_ms = split_run_times(idle_from, idle_to, others).loop_ms * per_period;
    const auto ticking = split_run_times(before, after, others);
    const int taken = meeting.captures.load() - before_ticks;
    state.counters["loop_ms_per_tick"] = ticking.loop_ms / taken + idle_ms;
    state.counters["idle_waits_ms_per_tick"] = idle_ms;
    state.counters["capture_ms_per_tick"] = ticking.others_ms / taken;
  }
}

// The plain loops the tick's figure is read against, on this machine: comparing a frame just
// captured with an identical one out of the processor's caches (as the history's newest frame is
// two seconds on), the 64 × 36 preview of one frame, and a bare timer wake-up of the run time.
void BM_PlainLoopsOfATick(benchmark::State& state) {
  const auto first = bench::raw_frame(1);
  auto second = bench::raw_frame(1);
  std::vector<std::uint8_t> flush(64u << 20);
  double compare_ms = 0;
  double preview_ms = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < flush.size(); i += 64) flush[i] = static_cast<std::uint8_t>(flush[i] + 1);
    std::copy(first.pixels.begin(), first.pixels.end(), second.pixels.begin());  // the capture's write
    const double cpu_before = bench::process_cpu_seconds();
    const bool same = first.pixels == second.pixels;  // as the history compares a new frame
    compare_ms += 1000.0 * (bench::process_cpu_seconds() - cpu_before);
    if (!same) state.SkipWithError("the frames differ");
    const double preview_before = bench::process_cpu_seconds();
    benchmark::DoNotOptimize(visual::downsample_frame_rgb(first, visual::kPreviewWidth, visual::kPreviewHeight));
    preview_ms += 1000.0 * (bench::process_cpu_seconds() - preview_before);
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["compare_ms"] = compare_ms / runs;
  state.counters["preview_ms"] = preview_ms / runs;
  // What one of the preview task's idle wake-ups costs before it does anything: a task of the
  // run time sleeping on a timer, woken, and sleeping again.
  const int wakes = bench::sized(100, 2);
  auto sleeper = [](int times) -> core::Task<void> {
    for (int i = 0; i < times; ++i) co_await core::sleep_for(5ms);
  };
  const double wakes_before = bench::process_cpu_seconds();
  (void)core::Runtime::global().block_on(sleeper(wakes), std::chrono::minutes(1));
  state.counters["timer_wake_us"] = 1e6 * (bench::process_cpu_seconds() - wakes_before) / wakes;
}
BENCHMARK(BM_PlainLoopsOfATick)->Unit(benchmark::kMillisecond)->Iterations(bench::sized(50, 2));

void BM_CaptureLoopTickChangingScreen(benchmark::State& state) { run_ticks(state, true); }
BENCHMARK(BM_CaptureLoopTickChangingScreen)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(
    bench::repetitions(3));

void BM_CaptureLoopTickStaticScreen(benchmark::State& state) { run_ticks(state, false); }
BENCHMARK(BM_CaptureLoopTickStaticScreen)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(
    bench::repetitions(3));

// Five minutes of ticks (a changing screen, or a static one), the resident memory sampled at each
// capture, then AI screenshots switched off.
void run_minutes(benchmark::State& state, bool changing) {
  const int ticks = bench::sized(150, 6);
  const int last_minute = ticks - bench::sized(30, 2);
  for (auto _ : state) {
    RecordingScreen meeting;
    const double before = bench::resident_mib();
    std::mutex samples_lock;
    std::vector<double> rss(static_cast<std::size_t>(ticks) + 1, 0);
    std::uint64_t most_history = 0;
    bool over_budget = false;
    meeting.script(changing);
    meeting.on_tick = [&](int n) {
      std::uint64_t bytes = 0;
      {
        core::PoisonableMutex::Guard guard(meeting.history->lock);
        bytes = meeting.history->raw_bytes;
      }
      std::lock_guard lock(samples_lock);
      most_history = std::max(most_history, bytes);
      over_budget = over_budget || bytes > raw_byte_budget(std::uint64_t{bench::slide_width()} * bench::slide_height() * 4);
      if (n <= ticks) rss[static_cast<std::size_t>(n)] = bench::resident_mib();
    };
    meeting.start(5ms);
    if (!testing::wait_until([&] { return meeting.captures.load() > ticks; }, std::chrono::minutes(5))) {
      state.SkipWithError("the loop did not tick");
    }
    const std::size_t entries = meeting.raw_entries();
    meeting.switch_off();
    meeting.on_tick = nullptr;
    const double after_off = bench::resident_mib();
    std::lock_guard lock(samples_lock);
    const auto minute = std::vector<double>(rss.begin() + last_minute, rss.end());
    const auto [low, high] = std::ranges::minmax(minute);
    state.counters["rss_before_MiB"] = before;
    state.counters["rss_peak_MiB"] = *std::ranges::max_element(rss);
    state.counters["rss_last_minute_min_MiB"] = low;
    state.counters["rss_last_minute_max_MiB"] = high;
    state.counters["rss_last_minute_growth_MiB"] = minute.back() - minute.front();
    state.counters["rss_after_off_MiB"] = after_off;
    state.counters["history_max_MiB"] = static_cast<double>(most_history) / 1048576.0;
    state.counters["entries_at_end"] = static_cast<double>(entries);
    if (over_budget) state.SkipWithError("the history held more than its budget");
    if (!changing && entries != 1) state.SkipWithError("a static screen kept more than one entry");
    if (meeting.raw_entries() != 0) state.SkipWithError("switching off left captures in the history");
  }
}

void BM_FiveMinutesOfAChangingScreen(benchmark::State& state) { run_minutes(state, true); }
BENCHMARK(BM_FiveMinutesOfAChangingScreen)->Unit(benchmark::kSecond)->Iterations(1);

void BM_FiveMinutesOfAStaticScreen(benchmark::State& state) { run_minutes(state, false); }
BENCHMARK(BM_FiveMinutesOfAStaticScreen)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
