// The screen context's own work around the decision service. Targets (Release, processor
// time): one dispatch step over a history of 48 frames under 1 ms (the line is prepared
// against a 1080p raw frame, whose preview alone takes about 0.1 ms); a decision task's own
// time around an instant answer (admission, three checks of the meeting's folder, the hand-off
// to a blocking worker and back, the report) under 2 ms; 60 kept 1080p decisions, one for each
// minute of an hour's meeting, under 30 s with their commits.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench_size.h"
#include "process_cpu.h"
#include "scratch_dir.h"
#include "shell/headless/headless_shell.h"
#include "slide_frames.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "visual/commit_fixture.h"
#include "visual_commands/decision_task.h"
#include "visual_commands/speech_dispatch.h"

namespace {

using namespace quorvil;
using namespace quorvil::visual_commands;
using quorvil::bench::process_cpu_seconds;

// Answers at once, without reading its inputs or waiting for anything, so what is measured is the
// work around the decision. The score given to the constructor is the only thing that differs
// between uses: 0.1 in the single-task benchmark, 0.9 where every decision must save an image.
class InstantClient final : public DecisionClient {
 public:
  explicit InstantClient(double visual_reference) : m_visual_reference(visual_reference) {}
  core::Task<visual::DecisionOutcome> request_screen_context_decision(DecisionInputs) override {
    co_return visual::DecisionAnswer{.visual_reference = m_visual_reference, .change_request = 0};
  }

 private:
  double m_visual_reference;
};

// A signed-in meeting "m1" with its visual-context folder, in a scratch folder of its own.
struct Meeting {
  // Members are built before this body runs, so the scratch folder has already set its environment
  // variables when the sessions root is resolved.
  Meeting() {
    storage::set_active_account_scope(1);
    folder = storage::resolve_sessions_root().path() / storage::account_scope_for_user(1) / "m1" / "data" /
             "visual-context";
    std::filesystem::create_directories(folder);
    // The registry gets the same state object that the member holds, so code reaching it through
    // app() and a benchmark reading state->admission share one admission.
    states.manage(state);
  }
  ~Meeting() { storage::set_active_account_scope(std::nullopt); }

  // Builds a runtime with a new capture session on this meeting's folder. The client may be null.
  // The session and the runtime each get default options, so the two agree.
  std::unique_ptr<ScreenContextRuntime> runtime(std::shared_ptr<DecisionClient> client) {
    auto session = std::make_shared<visual::LockedVisualSession>();
    session->session = visual::new_visual_capture_session(folder);
    session->session.options = commands::DecisionOptions{};
    auto made = std::make_unique<ScreenContextRuntime>("m1", folder, std::move(session));
    made->options = commands::DecisionOptions{};
    made->decision_client = std::move(client);
    // Has to come after the options are set, because it dereferences them.
    made->screenshot_byte_cap = screenshot_byte_cap(*made->options);
    return made;
  }
  // The handle carries the addresses of this meeting's shell and registry, so the meeting must
  // outlive everything that uses it.
  host::AppHandle app() { return {&shell, &states}; }

  // Declared first and so destroyed last: the folder is removed only after the shell, the registry
  // and this object's hold on the state are gone.
  bench::ScratchDir scratch;
  std::filesystem::path folder;
  shell::HeadlessShell shell;
  host::StateRegistry states;
  std::shared_ptr<VisualContextState> state = std::make_shared<VisualContextState>();
};

// Blocks until the decision tasks spawned so far have ended, for at most five minutes. The result
// is dropped, so a failure here shows only in what the caller checks afterwards.
void wait_for_decisions(ScreenContextRuntime& runtime) {
  std::vector<core::JoinHandle<void>> tasks;
  {
    core::PoisonableMutex::Guard guard(runtime.decision_tasks->lock);
    // The handles are moved out under the lock and awaited after it is released, so a task that
    // needs the lock can still finish. The list is left empty, and the next call waits only for
    // newer tasks.
    tasks = std::exchange(runtime.decision_tasks->handles, {});
  }
  (void)core::Runtime::global().block_on(await_task_handles(std::move(tasks)), std::chrono::minutes(5));
}

void BM_DispatchStepOver48Frames(benchmark::State& state) {
  Meeting meeting;
  auto runtime = meeting.runtime(nullptr);  // prepared lines are let go
  // All 48 frames share this one image, so the history costs the memory of a single raw frame.
  auto raw = std::make_shared<const visual::RawImage>(bench::raw_frame(1));
  auto empty = std::make_shared<const std::vector<std::uint8_t>>();
  for (std::uint64_t i = 0; i < 48; ++i) {
    // Frames start 2 s apart and are each observed for 1.5 s, which leaves gaps of half a second.
    // The last starts at 1,094,000 ms and is observed until 1,095,500 ms.
    const std::uint64_t at = 1'000'000 + 2'000 * i;
    runtime->history->raw.push_back(
        visual::RingFrame{.bytes = empty, .captured_at_ms = at, .observed_until_ms = at + 1'500, .frame_id = at,
                          .raw_image = raw});
  }
  // The line is spoken at the very end of the newest frame's observed time, 1,095,500 ms at full
  // size, with the whole history before it.
  const std::uint64_t spoken = runtime->history->raw.back().observed_until_ms;
  std::uint64_t n = 0;
  for (auto _ : state) {
    visual::enqueue_speech_item(runtime->speech_queue, {"m1:" + std::to_string(n++), "the chart on this slide", spoken});
    // Clears any dispatch time left by the step before. A line held back by it would stay in the
    // queue and fail the check after the loop.
    runtime->speech_queue.next_dispatch_at.reset();
    dispatch_speech_to_visual_context(meeting.app(), *runtime);
  }
  if (!runtime->speech_queue.items.empty()) state.SkipWithError("a line was not dispatched");
}
// Processor time is counted for the whole process, so work done on other threads is included.
BENCHMARK(BM_DispatchStepOver48Frames)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->Iterations(
    bench::iterations(2000));

void BM_DecisionTaskAroundAnInstantAnswer(benchmark::State& state) {
  Meeting meeting;
  auto runtime = meeting.runtime(std::make_shared<InstantClient>(0.1));
  auto frame = visual::fixtures::frame_of(visual::fixtures::plain_png(64, 36, 80), 1, 2);
  std::uint64_t n = 0;
  for (auto _ : state) {
    // Making the request and filling in the task are preparation and stay out of the measured
    // time.
    state.PauseTiming();
    visual::PreparedDecision request;
    {
      // The lock is held only while the request is made. The worker gets the same session, so it
      // must be free again before the worker runs.
      core::PoisonableMutex::Guard guard(runtime->session->lock);
      // The counter gives each request an id of its own, while the frame stays the same.
      request = visual::fixtures::pending_request(runtime->session->session, "m1:" + std::to_string(n++), {frame});
    }
    DecisionTaskState task{.app = meeting.app(),
                           .client = runtime->decision_client,
                           .request = std::move(request),
                           .transcript_id = "m1",
                           .session_id = "m1",
                           .visual_dir = meeting.folder,
                           .session = runtime->session,
                           .admission = meeting.state->admission,
                           .blocking_tasks = runtime->blocking_tasks,
                           .byte_cap = runtime->screenshot_byte_cap,
                           .evaluate = {},
                           .clock = runtime->clock};
    // Timing starts again before the worker is handed to the runtime, so scheduling it and waiting
    // for its end are part of the result.
    state.ResumeTiming();
    auto ended = core::Runtime::global().block_on(run_visual_context_worker(std::move(task)), std::chrono::seconds(10));
    if (!ended) state.SkipWithError(ended.error().message.c_str());
  }
}
BENCHMARK(BM_DecisionTaskAroundAnInstantAnswer)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->Iterations(bench::iterations(500));

void BM_HourOfKeptDecisions1080p(benchmark::State& state) {
  const int decisions = bench::sized(60, 2);
  std::vector<visual::RingFrame> frames;
  for (int i = 0; i < decisions; ++i) {
    // One frame a minute, the first at 60,000 ms rather than at zero.
    const std::uint64_t at = 60'000 * static_cast<std::uint64_t>(i + 1);
    // The two numbers differ for every decision: 17 gives slide (2, 1) and 59 gives (14, 3). The
    // PNGs are encoded here, before the loop, so that cost is not in cpu_s.
    frames.push_back(visual::RingFrame{.bytes = bench::slide_png(i % 15, i / 15), .captured_at_ms = at,
                                       .observed_until_ms = at + 1'000, .frame_id = at, .raw_image = nullptr});
  }
  for (auto _ : state) {
    // A new meeting for each pass starts with no saved images, which the count at the end relies
    // on.
    Meeting meeting;
    auto runtime = meeting.runtime(std::make_shared<InstantClient>(0.9));
    const double started = process_cpu_seconds();
    for (int i = 0; i < decisions; ++i) {
      visual::PreparedDecision request;
      {
        core::PoisonableMutex::Guard guard(runtime->session->lock);
        request = visual::fixtures::pending_request(runtime->session->session, "m1:" + std::to_string(i), {frames[i]});
      }
      spawn_decision_task(meeting.app(), *runtime, std::move(request));
      // Each decision is waited for before the next request is made, so the decisions run one
      // after another and never compete for the session.
      wait_for_decisions(*runtime);
    }
    const double cpu = process_cpu_seconds() - started;
    state.counters["cpu_s"] = cpu;
    state.counters["saved_images"] = static_cast<double>(runtime->session->session.saved_image_files.size());
    // Every decision must have added one image file. This also catches tasks that failed or did
    // not end in time, since neither is reported by the wait.
    if (runtime->session->session.saved_image_files.size() != static_cast<std::size_t>(decisions)) {
      state.SkipWithError("a decision kept no new screenshot");
    }
  }
}
// One pass is already the whole hour of 60 decisions, and the counters describe that single pass.
BENCHMARK(BM_HourOfKeptDecisions1080p)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
