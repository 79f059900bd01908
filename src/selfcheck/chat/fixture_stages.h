// The stages of the chat check's case, as the driver reports each checkpoint: which step is
// expected now, what the chat-turn records must show for the chat stages, and the common ending
// that records a verified stage in the report and moves the case on by one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/record.h"
#include "sealed_case/ui_check_state.h"
#include "selfcheck/chat/tool_audit.h"
#include "selfcheck/chat/ui_progress.h"

namespace quorvil::selfcheck::chat {

inline constexpr std::array<std::string_view, 11> kFixtureStageSteps = {
    "chat_ready", "cancel_ready", "chat_cancelled", "chat_recovered", "drop", "file_read",
    "todo_planned", "write_done", "undo_done", "reload_done", "finish"};

// What the driver sees in the page at a checkpoint.
struct Observed {
  bool bubble_visible = false;
  bool partial_visible = false;
  bool controls_locked = false;
  bool attachment_visible = false;
  bool todo_visible = false;
  bool file_card_visible = false;
  bool error_visible = false;
  bool reload_visible = false;

  static constexpr auto fields() {
    using R = Observed;
    return core::record<R>("Observed", core::field("bubbleVisible", &R::bubble_visible),
                           core::field("partialVisible", &R::partial_visible),
                           core::field("controlsLocked", &R::controls_locked),
                           core::field("attachmentVisible", &R::attachment_visible),
                           core::field("todoVisible", &R::todo_visible),
                           core::field("fileCardVisible", &R::file_card_visible),
                           core::field("errorVisible", &R::error_visible),
                           core::field("reloadVisible", &R::reload_visible))
        .deny_unknown_fields()
        .or_sequence();
  }
};

// The step expected at a stage index; none from 11 on.
std::optional<std::string_view> fixture_stage_step(std::uint64_t index);
// "ui_<step>_failed" for the stages 0 to 9, "ui_finish_failed" from 10 on.
std::string ui_failure_code(std::uint64_t index);

// Not in flight, exactly one final that matched, no error and no cancelled event.
bool is_clean_turn(const sealed_case::ChatObserver& turn);
// The cancel turn ended with a final and was never cancelled: it finished before the stop.
bool cancel_completed_before_stop(const std::optional<sealed_case::ChatObserver>& cancel_turn);

// Whether the chat stages' turn records, the agent session's status and the page agree.
bool chat_ready_verified(const ChatTurns& turns, const Observed& observed);
bool cancel_ready_verified(const ChatTurns& turns, const std::optional<AgentSessionStatus>& status,
                           const Observed& observed);
bool chat_cancelled_verified(const ChatTurns& turns, const std::optional<AgentSessionStatus>& status,
                             const Observed& observed);
bool chat_recovered_verified(const ChatTurns& turns, const Observed& observed);

// The edited working copy: the edited text, optionally followed by one line feed.
bool is_edited_content(std::string_view bytes);
// The page after its reload: the meeting loaded again, the web view mounted twice (once in a
// readback), the recovery answer, a message and the attachment shown, no edited-file card.
bool reload_shown(const sealed_case::UiCheckState& state, const Observed& observed);

struct CheckpointAnswer {
  bool ready = false;
  std::string phase;
  std::optional<std::string> resume;  // "reload" or "start"; none in a terminal answer

  bool operator==(const CheckpointAnswer&) const = default;
};

core::Json checkpoint_answer_json(const CheckpointAnswer& answer);

// The stage step must be the one expected now ("checkpoint_out_of_order") and the check must
// have its meeting ("Observed UI session is unavailable").
core::Status admit_stage_step(const sealed_case::UiCheckState& state, std::string_view step);

// A cancel turn that finished before the stop: the phase "cancel_completed_before_stop" is
// recorded and the report written (its failure is the error); the stage stays.
core::Result<CheckpointAnswer> answer_late_cancel(sealed_case::UiCheckState& state);

// The common ending of a stage step, under the state's lock: the originals' flag and the phase,
// and when verified the stage's report flags and the next stage; the report is written (its
// failure changes nothing). "actual_abort_required" when the cancellation is verified without
// exactly one stop command, nothing changed.
core::Result<CheckpointAnswer> end_stage_step(sealed_case::UiCheckState& state, std::string_view step, bool verified,
                                              const Observed& observed, bool attachment_unchanged);

}  // namespace quorvil::selfcheck::chat
