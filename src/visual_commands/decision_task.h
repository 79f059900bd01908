// One screenshot decision as a task of its own: admitted by the process-wide gate, put to
// the decision service, stored by a step on a blocking worker that commits under the session
// lock, and reported (diagnostics, the session's status on failure, "visual-context:updated"
// when something was saved). Before and after each wait the meeting's folder must still be
// the one the session writes to; when it is not, the session is halted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "host/app_handle.h"
#include "visual/visual_references.h"
#include "visual_commands/screen_context_runtime.h"
#include "visual_commands/storage_step.h"

namespace quorvil::visual_commands {

inline constexpr std::string_view kAdmissionClosed = "Decision admission closed";
inline constexpr std::string_view kCouldNotSave = "Could not save screen context";

// What a decision task carries; shared handles are shared, texts copied.
struct DecisionTaskState {
  host::AppHandle app;
  std::shared_ptr<DecisionClient> client;
  visual::PreparedDecision request;
  std::string transcript_id;
  std::string session_id;
  std::filesystem::path visual_dir;
  std::shared_ptr<visual::LockedVisualSession> session;
  std::shared_ptr<AdmissionGate> admission;
  std::shared_ptr<BlockingTaskList> blocking_tasks;
  std::uint64_t byte_cap = 0;
  DecisionEvaluation evaluate;
  std::shared_ptr<ScreenContextClock> clock;
  // The decision is the Zav model's.
  bool zav = false;
};

// Starts the decision of `request` and lists it in the runtime's decision tasks; the decision
// takes its first step only after the caller's step. Without a decision client the request is
// dropped and its pending entry released.
void spawn_decision_task(const host::AppHandle& app, ScreenContextRuntime& runtime, visual::PreparedDecision request);

// The body of one decision task.
core::Task<void> run_visual_context_worker(DecisionTaskState state);

// Marks the session halted, pauses and stops it (nothing when its lock is poisoned).
void halt_visual_session(visual::LockedVisualSession& locked);

}  // namespace quorvil::visual_commands
