// The running screen context of one recording and the process's slot for it: the session
// behind its lock, the queue of spoken lines, the retained captures, the running decision
// tasks and storage steps, and the admission of decisions shared by every recording.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/decision_options.h"
#include "core/doorbell.h"
#include "core/join_handle.h"
#include "core/poisonable_mutex.h"
#include "visual/decision_evaluation.h"
#include "visual/prepared_decision.h"
#include "visual/speech_queue.h"
#include "visual/visual_session.h"
#include "visual_commands/admission_gate.h"
#include "visual_commands/decision_client.h"
#include "visual_commands/screen_context_clock.h"
#include "visual_commands/screenshot_source.h"
#include "visual_commands/spare_frame_buffer.h"
#include "visual_commands/task_lists.h"

namespace quorvil::visual_commands {

inline constexpr std::size_t kDecisionPermits = 2;
inline constexpr std::chrono::milliseconds kCapturePeriod{2000};

// The recent captures of the recording, both rings oldest first; dispatch only reads them.
struct CaptureHistory {
  core::PoisonableMutex lock;
  std::deque<visual::RingFrame> raw;      // frames with their decoded pixels
  std::deque<visual::RingFrame> compact;  // smaller encoded copies, when compact history is on
  std::uint64_t raw_bytes = 0;
  std::uint64_t compact_bytes = 0;
  std::uint64_t generation = 0;  // moves on each time the history is emptied
  // Where the raw frames' buffers go back to for the next capture; emptied with the history.
  const std::shared_ptr<SpareFrameBuffer> spare = std::make_shared<SpareFrameBuffer>();
};

// Turns an answer into what the commit gets, with the session locked: may encode the kept
// frames within `byte_cap` or change the outcome. Empty: both go on as they are.
using DecisionEvaluation = std::function<void(visual::VisualContextSession& session, visual::PreparedDecision& request,
                                              visual::DecisionOutcome& outcome, std::uint64_t decision_at_ms,
                                              std::uint64_t byte_cap)>;

// The preview made last and the frame it was made of, whose pixels it does not keep alive: an
// unchanged screen extends the history's newest entry, and its preview stays the same.
struct FramePreview {
  std::weak_ptr<const visual::RawImage> frame;
  visual::Preview preview;
};

// Names the capture task that may still change the runtime: each start of the tasks makes a
// new one and a pause drops it, so a task holding an older one can only end.
struct CaptureStopToken {};
using StopToken = std::shared_ptr<const CaptureStopToken>;

struct ScreenContextRuntime {
  ScreenContextRuntime(std::string session_id, std::filesystem::path visual_dir,
                       std::shared_ptr<visual::LockedVisualSession> session);
  // Tears the runtime down (teardown_visual_context_runtime).
  ~ScreenContextRuntime();
  ScreenContextRuntime(const ScreenContextRuntime&) = delete;
  ScreenContextRuntime& operator=(const ScreenContextRuntime&) = delete;

  std::string session_id;
  std::filesystem::path visual_dir;  // as resolved when the runtime started
  std::shared_ptr<visual::LockedVisualSession> session;
  visual::SpeechQueue speech_queue;  // used only by whoever holds the runtime
  std::shared_ptr<CaptureHistory> history = std::make_shared<CaptureHistory>();
  std::optional<commands::DecisionOptions> options;
  std::shared_ptr<DecisionClient> decision_client;  // none: requests are dropped
  DecisionEvaluation evaluate = visual::evaluate_live_decision;
  std::shared_ptr<DecisionTaskList> decision_tasks = std::make_shared<DecisionTaskList>();
  std::vector<core::JoinHandle<void>> worker_tasks;
  core::JoinHandle<void> capture_task;
  core::JoinHandle<void> preview_task;
  std::shared_ptr<BlockingTaskList> blocking_tasks = std::make_shared<BlockingTaskList>();
  std::uint64_t screenshot_byte_cap = 0;  // maxScreenshotMiB × 1 MiB
  std::shared_ptr<ScreenContextClock> clock = system_screen_context_clock();
  bool drained = false;  // a finish drain owns it: teardown leaves the session and decisions alone
  bool paused = false;   // the recording is paused: no capture until the tasks start again
  ScreenshotSource source = NoSource{};
  bool ai_enabled = false;  // live decisions are on
  StopToken stop_token;     // of the capture task now running; none while paused
  bool window_unavailable = false;  // the chosen window cannot be captured at the moment
  std::uint32_t manual_count = 0;   // manual screenshots taken in this recording
  std::shared_ptr<core::Doorbell> preview_wakeup = std::make_shared<core::Doorbell>();
  std::uint64_t last_previewed_capture = 0;  // last observed time of the capture last previewed; 0: none
  FramePreview last_preview;
  std::chrono::steady_clock::duration capture_period = kCapturePeriod;  // tests shorten it
};

// ⌊maxScreenshotMiB × 1,048,576⌋.
std::uint64_t screenshot_byte_cap(const commands::DecisionOptions& options);

// Cancels the runtime's tasks and, unless a drain owns it, stops the session and aborts its
// decision tasks. Requests cancellation only; waits for nothing.
void teardown_visual_context_runtime(ScreenContextRuntime& runtime);

// The one screen-context state of the process, registered at start-up.
struct VisualContextState {
  core::PoisonableMutex lock;
  std::unique_ptr<ScreenContextRuntime> runtime;  // of the recording that captures now
  std::shared_ptr<AdmissionGate> admission = std::make_shared<AdmissionGate>(kDecisionPermits);
  // The options of the recording that started last, with its session id; own lock, never
  // held together with the runtime's.
  core::PoisonableMutex options_lock;
  std::optional<std::pair<std::string, commands::DecisionOptions>> recording_options;
};

}  // namespace quorvil::visual_commands
