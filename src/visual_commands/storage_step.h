// The blocking step that stores a settled decision: with the session locked it lets the
// evaluation hook prepare the answer, checks the folder once more and commits, then hands the
// answer to the waiting task. Once started it runs to its end, even when that task is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/one_shot.h"
#include "core/error.h"
#include "visual/visual_references.h"
#include "visual_commands/screen_context_runtime.h"

namespace quorvil::visual_commands {

inline constexpr std::string_view kDestinationChanged = "Screen-context destination changed before saving";
inline constexpr std::string_view kStateUnavailable = "Screen-context state unavailable";

// The new references, or the message that ended the storage step.
using StorageAnswer = core::Result<std::vector<visual::VisualReference>>;

// Whether the meeting's folder still resolves to `visual_dir`.
bool folder_still_matches(std::string_view session_id, const std::filesystem::path& visual_dir);

// Filled before the signal fires; empty when the step ended without answering.
using AnswerSlot = std::shared_ptr<std::optional<StorageAnswer>>;

struct StorageStep {
  std::shared_ptr<visual::LockedVisualSession> session;
  visual::PreparedDecision request;
  visual::DecisionOutcome outcome;
  std::string session_id;
  std::filesystem::path visual_dir;
  std::uint64_t byte_cap = 0;
  DecisionEvaluation evaluate;
  AdmissionGate::Permit permit;  // given back when the step ends
  std::uint64_t decision_at_ms = 0;
  AnswerSlot answer;
  core::OneShotSender sent;
};

// Runs on a blocking worker.
void deferred_encoding_task(StorageStep step);

// Starts `step` on a blocking worker and lists it, unless the list is closed: then the step
// is dropped, and its signal fires with no answer. False when it was not started.
bool start_storage_step(BlockingTaskList& list, StorageStep step);

}  // namespace quorvil::visual_commands
