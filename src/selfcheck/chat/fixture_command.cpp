/*
 * Answers the page driver's checkpoint calls and decides, from native evidence together with what
 * the page observed, whether a step has really happened. A call first passes the mode and window
 * gates; a failure or ready call is answered directly, while other steps are admitted, judged on
 * one copied set of inputs and then ended in the shared check state. The driver repeats a
 * checkpoint until it is ready, so an unverified step is an ordinary answer and the steps must
 * bear repetition. Some outcomes end the whole case through finish_ui_check instead.
 */
#include "selfcheck/chat/fixture_command.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "chat/chat_history.h"
#include "core/text.h"
#include "sealed_case/chat_observers.h"
#include "sealed_case/ui_check_state.h"
#include "selfcheck/capture_hand_over.h"
#include "selfcheck/check_code.h"
#include "selfcheck/chat/fixture_transport.h"
#include "selfcheck/chat/owned_webview.h"
#include "selfcheck/chat/ui_plan.h"
#include "selfcheck/chat/ui_progress.h"
#include "selfcheck/contained_paths.h"
#include "selfcheck/fixed_prompts.h"
#include "selfcheck/owned_agent_service.h"
#include "selfcheck/ui_check_finish.h"
#include "selfcheck/ui_check_report_file.h"
#include "selfcheck/ui_check_words.h"
#include "sessions/edited_files.h"
#include "shell/file_drop.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "todos/todo_store.h"

namespace quorvil::selfcheck::chat {
namespace fs = std::filesystem;
namespace {

// Positions in the driver's order of prompts: ready 0, cancel 1, recovery 2, read 3, plan 4. They
// index the recorded turns, and kReadTurn the fixed prompts too, so a new prompt in between shifts
// them.
constexpr std::size_t kReadTurn = 3, kPlanTurn = 4;
constexpr shell::Point kDropPosition{24, 650};

// A step's outcome: verified or not, or an answer that ends the case.
struct StepOutcome {
  // False by default, so a plain StepOutcome{} means "not yet" and the driver asks again.
  bool verified = false;
  // When set, it is the answer itself and end_stage_step is skipped.
  std::optional<core::Json> terminal;
};

// What every stage step is judged with, copied before it is judged.
struct StepInputs {
  // A copy from the start of the call: what a step writes to the shared state shows up here only
  // in a later call.
  sealed_case::UiCheckState state;
  std::string meeting;
  ChatTurns turns;
  storage::StorageRoot root;
  FixtureFiles files;
  std::optional<agent::OpencodeAgentService> service;
  bool attachment_unchanged = false;
};

// The bytes of a regular file reached without a link; none otherwise.
std::optional<std::string> regular_file_text(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow a link at the end of the path, so a link to a regular file
  // gives none, as does a missing file.
  if (!fs::is_regular_file(fs::symlink_status(path, ec)) || ec) return std::nullopt;
  auto text = core::read_text_file(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// A file that cannot be read yields an empty optional, which equals no string, so it never counts
// as the original.
bool reads_original(const fs::path& path) { return regular_file_text(path) == std::string(kUiOriginalContent); }

bool clean(const std::optional<sealed_case::ChatObserver>& turn) { return turn && is_clean_turn(*turn); }

std::optional<std::vector<sessions::EditedFile>> edited_files(const StepInputs& in) {
  auto edits = sessions::load_edited_files(in.root, in.meeting);
  if (!edits) return std::nullopt;
  return std::move(*edits);
}

// A list that fails to load is not an empty one: the answer is then false, and the step stays
// unverified.
bool no_edited_files(const StepInputs& in) {
  auto edits = edited_files(in);
  return edits && edits->empty();
}

// A missing service and a failed audit both become none, which the callers treat as not audited;
// file_read_step returns the audit's error instead.
core::Task<std::optional<ToolAudit>> audit_if_owned(const StepInputs& in) {
  if (!in.service) co_return std::nullopt;
  auto audit = co_await audit_agent_session(*in.service, in.meeting);
  if (!audit) co_return std::nullopt;
  co_return *audit;
}

// The counts are replaced, not added up, so repeated checkpoints do not inflate them.
void copy_tool_counts(const ToolAudit& audit) {
  sealed_case::update_ui_check_state([&](sealed_case::UiCheckState& state) {
    state.report.read_tools = audit.read_tools;
    state.report.mutation_tools = audit.mutation_tools;
    state.report.unexpected_tools = audit.unexpected_tools;
  });
}

core::Result<StepOutcome> drop_step(const StepInputs& in, const Observed& observed, host::AppHandle app) {
  bool first = false;
  sealed_case::update_ui_check_state([&](sealed_case::UiCheckState& state) {
    // Test and set happen in one update, so repeated drop calls send the event once. The flag is
    // set before the emit: a failed dispatch answers an error and is not sent again.
    first = !state.drop_dispatched;
    state.drop_dispatched = true;
  });
  if (first) {
    const core::Json payload = shell::file_drop_payload({in.files.attachment.string()}, kDropPosition);
    if (!app.shell || !app.shell->emit_to(kChatWindowLabel, shell::kFileDropEvent, payload)) {
      return check_failure("Fixture drop dispatch failed");
    }
  }
  // Sending the event proves nothing by itself; the step is verified only when the page shows the
  // attachment, often in a later call.
  return StepOutcome{.verified = observed.attachment_visible};
}

core::Task<core::Result<StepOutcome>> file_read_step(const StepInputs& in, const Observed& observed) {
  // The audit is asked for only once the turn is clean and the page shows its result; until then
  // each repeated call ends here.
  if (!clean(in.turns[kReadTurn]) || !observed.bubble_visible || !observed.attachment_visible || !in.service) {
    co_return StepOutcome{};
  }
  auto audit = co_await audit_agent_session(*in.service, in.meeting);
  if (!audit) co_return std::unexpected(audit.error());
  // Copied before the verdict, so the report holds the counts even when the step is refused.
  copy_tool_counts(*audit);
  co_return StepOutcome{.verified = audit->unexpected_tools == 0 && audit->attached_read && in.attachment_unchanged};
}

// Nothing written before the approval: no working copy yet, or one that still reads the original.
bool working_copy_untouched(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  // Tested before ec, because a missing path may set the error code as well and would otherwise
  // read as a failure.
  if (status.type() == fs::file_type::not_found) return true;
  return !ec && reads_original(path);
}

core::Task<core::Result<StepOutcome>> todo_planned_step(const StepInputs& in, const Observed& observed,
                                                        host::AppHandle app) {
  const auto audit = co_await audit_if_owned(in);
  const bool audit_passed = audit && audit->unexpected_tools == 0 && audit->mutation_tools == 0;
  const bool untouched = audit_passed && working_copy_untouched(in.files.working_copy);
  auto todos = todos::read_session_todos(in.root, in.meeting);
  if (!todos) co_return check_failure("Could not read owned todos");
  const bool plan_clean = clean(in.turns[kPlanTurn]);
  const std::string description = ui_edit_instruction();
  if (plan_clean && todos->size() == 1 && todos->front().description != description) {
    co_await finish_ui_check(app, "ui_todo_description_mismatch", false);
    co_return StepOutcome{.terminal = checkpoint_answer_json({.ready = false, .phase = "ui_todo_description_mismatch"})};
  }
  // The target list must hold the attachment's path and nothing else.
  const bool one_expected = todos->size() == 1 && todos->front().description == description &&
                            todos->front().target_files == std::vector<std::string>{in.files.attachment.string()};
  co_return StepOutcome{.verified = audit_passed && untouched && plan_clean && one_expected && observed.todo_visible &&
                                    no_edited_files(in) && in.attachment_unchanged};
}

core::Task<core::Result<StepOutcome>> write_done_step(const StepInputs& in, const Observed& observed) {
  const auto audit = co_await audit_if_owned(in);
  auto edits = edited_files(in);
  if (!edits) co_return check_failure("Could not read owned edits");
  bool run_done = false, approved = false;
  sealed_case::update_ui_check_state([&](sealed_case::UiCheckState& state) {
    if (audit) {
      state.report.read_tools = audit->read_tools;
      state.report.mutation_tools = audit->mutation_tools;
      state.report.unexpected_tools = audit->unexpected_tools;
    }
    // The paths are kept now because the undo empties the list of edits; undo_done_step and
    // reload_done_step find the output and its backup through them.
    if (edits->size() == 1) {
      state.output_path = fs::path(edits->front().path);
      state.backup_path = fs::path(edits->front().backup_path);
    }
    // Done needs the flag, a run id and a handle that is no longer alive, so a run still winding
    // down is not accepted.
    run_done = state.todo_run_done && state.todo_run_id && !state.todo_run_handle.alive();
    approved = state.report.approve_command;
  });
  // At least two reads and exactly one mutation: 2 and 1 pass, while 1 and 1 or 2 and 2 do not.
  const bool audited = audit && audit->unexpected_tools == 0 && audit->read_tools >= 2 && audit->mutation_tools == 1;
  if (!audited || !run_done || !approved || edits->size() != 1) co_return StepOutcome{};
  // front() is valid because the line above returned unless there is exactly one edit.
  const sessions::EditedFile& edit = edits->front();
  const fs::path session_dir = storage::session_dir_path(in.root, in.meeting);
  const auto output = core::read_text_file(edit.path);
  co_return StepOutcome{.verified = edit.name == kUiAttachmentName && starts_with_components(edit.path, session_dir) &&
                                    output && is_edited_content(*output) &&
                                    core::read_text_file(edit.backup_path) == std::string(kUiOriginalContent) &&
                                    observed.file_card_visible && in.attachment_unchanged};
}

// After the undo, output and backup must both read the original text, and the output must still
// exist. The paths are tested before they are dereferenced, so the order of the conditions
// matters.
StepOutcome undo_done_step(const StepInputs& in) {
  const sealed_case::UiCheckState& state = in.state;
  return StepOutcome{.verified = state.undo_performed && no_edited_files(in) && state.output_path &&
                                 state.backup_path && reads_original(*state.output_path) &&
                                 reads_original(*state.backup_path) && in.attachment_unchanged};
}

// The meeting's stored chat: the three answers and the read prompt with its attachment.
bool chat_history_intact(const StepInputs& in) {
  auto messages = ::quorvil::chat::load_chat_messages(in.root, in.meeting);
  if (!messages) return false;
  auto answered = [&](std::string_view text) {
    return std::ranges::any_of(*messages, [&](const ::quorvil::chat::ChatMessage& message) {
      // An answer must equal the expected text once trimmed, whereas the read prompt below need
      // only be contained in its message.
      return message.role == "assistant" && core::trim(message.content) == text;
    });
  };
  const std::string& read_prompt = in.state.fixed_prompts[kReadTurn];
  const bool asked = std::ranges::any_of(*messages, [&](const ::quorvil::chat::ChatMessage& message) {
    return message.role == "user" && message.content.find(read_prompt) != std::string::npos &&
           std::ranges::any_of(message.attachments, [&](const ::quorvil::chat::ChatMessageAttachment& attachment) {
             return attachment.name == kUiAttachmentName && attachment.path == in.files.attachment.string();
           });
  });
  // These are the ready, recovery and read answers; the cancelled turn is not asked for.
  return asked && answered(sealed_case::ui_ready_markers()) && answered(kUiRecoveredContent) && answered(kUiOriginalContent);
}

StepOutcome reload_done_step(const StepInputs& in, const Observed& observed) {
  const sealed_case::UiCheckState& state = in.state;
  // The history must still show the chat and no edits before the files are looked at.
  if (!reload_shown(state, observed) || !chat_history_intact(in) || !no_edited_files(in)) return StepOutcome{};
  const fs::path session_dir = storage::session_dir_path(in.root, in.meeting);
  // Each file must lie in its own folder of the meeting, output or backup, and both must read the
  // original, as the undo left them.
  const bool files_back = state.output_path && state.backup_path &&
                          starts_with_components(*state.output_path, session_dir / "output") &&
                          reads_original(*state.output_path) &&
                          starts_with_components(*state.backup_path, session_dir / "backup") &&
                          reads_original(*state.backup_path);
  return StepOutcome{.verified = files_back && in.attachment_unchanged};
}

core::Task<core::Result<StepOutcome>> check_step(const StepInputs& in, std::string_view step, const Observed& observed,
                                                 host::AppHandle app) {
  std::optional<AgentSessionStatus> status;
  // Only the two cancel steps are judged by the agent's session status, so the others skip the
  // probe.
  if ((step == "cancel_ready" || step == "chat_cancelled") && in.service) {
    status = co_await probe_agent_session_status(*in.service, in.meeting);
  }
  if (step == "chat_ready") co_return StepOutcome{.verified = chat_ready_verified(in.turns, observed)};
  if (step == "cancel_ready") co_return StepOutcome{.verified = cancel_ready_verified(in.turns, status, observed)};
  if (step == "chat_cancelled") co_return StepOutcome{.verified = chat_cancelled_verified(in.turns, status, observed)};
  if (step == "chat_recovered") co_return StepOutcome{.verified = chat_recovered_verified(in.turns, observed)};
  if (step == "drop") co_return drop_step(in, observed, app);
  if (step == "file_read") co_return co_await file_read_step(in, observed);
  if (step == "todo_planned") co_return co_await todo_planned_step(in, observed, app);
  if (step == "write_done") co_return co_await write_done_step(in, observed);
  if (step == "undo_done") co_return undo_done_step(in);
  // Takes whatever name is left, so a new step needs its own line above or it would be judged as
  // reload_done.
  co_return reload_done_step(in, observed);
}

core::Json ready_answer() {
  core::Json plan;
  // Account, report, phase and plan are worked out in one update, so the written report and the
  // plan describe the same state.
  sealed_case::update_ui_check_state([&](sealed_case::UiCheckState& state) {
    state.bundle_contained = runtime_contained(state.app_copy);
    const auto active = storage::active_account_scope();
    const bool signed_in = active && *active > 0;
    // The first signed-in account is kept for the case. If account 7 was recorded and account 9 is
    // active at a later ready call, auth_restored turns false and the phase returns to
    // waiting_for_auth.
    if (!state.recorded_account && signed_in) state.recorded_account = active;
    state.report.auth_restored = signed_in && state.recorded_account == active;
    const bool ready = state.report.auth_restored && state.bundle_contained && state.report.private_webview;
    state.report.ui_mounted = ready;
    state.report.phase = ready ? "ui_ready" : "waiting_for_auth";
    (void)write_ui_check_report(state);
    // The plan is built even while not ready, and carries that word to the driver, which then asks
    // again.
    plan = build_ui_plan(state, ready);
  });
  return plan;
}

core::Task<core::Result<core::Json>> stage_step(sealed_case::UiCheckState state, std::string step, const Observed& observed,
                                                host::AppHandle app) {
  // Comes before any file or service is touched, so a refused step has no effect here.
  if (auto admitted = admit_stage_step(state, step); !admitted) co_return std::unexpected(admitted.error());
  if (step == "finish") {
    co_await finish_ui_check(app, "sidecar_cleanup_failed", true);
    co_return checkpoint_answer_json({.ready = true, .phase = "complete"});
  }
  // session_id must be set by now, as it is dereferenced without a test; finish has already
  // returned and does not need it.
  const std::string meeting = *state.session_id;
  FixtureFiles files = fixture_files(state.data_root, meeting);
  // Read before files is moved into the inputs below.
  const bool unchanged = reads_original(files.attachment);
  StepInputs in{.state = std::move(state),
                .meeting = meeting,
                .turns = recorded_chat_turns(),
                .root = storage::resolve_sessions_root(),
                .files = std::move(files),
                .service = owned_agent_service(),
                .attachment_unchanged = unchanged};
  // If the cancel turn completed before the stop, neither cancel step can be proved any more, so
  // this is answered ahead of the ordinary judgement.
  if ((step == "cancel_ready" || step == "chat_cancelled") && cancel_completed_before_stop(in.turns[1])) {
    // This error stays the answer if the update does not run its callback.
    core::Result<CheckpointAnswer> late = check_failure("Fixed standalone UI mode is not active");
    sealed_case::update_ui_check_state([&](sealed_case::UiCheckState& state) { late = answer_late_cancel(state); });
    if (!late) co_return std::unexpected(late.error());
    co_return checkpoint_answer_json(*late);
  }
  auto outcome = co_await check_step(in, step, observed, app);
  if (!outcome) co_return std::unexpected(outcome.error());
  // The step has already ended the case, so the stage must not be moved on afterwards.
  if (outcome->terminal) co_return std::move(*outcome->terminal);
  core::Result<CheckpointAnswer> ended = check_failure("Fixed standalone UI mode is not active");
  // The judging above awaits and therefore runs outside the update; the stage is ended on the
  // current shared state, not on the copy that was judged.
  sealed_case::update_ui_check_state([&](sealed_case::UiCheckState& state) {
    ended = end_stage_step(state, step, outcome->verified, observed, in.attachment_unchanged);
  });
  if (!ended) co_return std::unexpected(ended.error());
  co_return checkpoint_answer_json(*ended);
}

}  // namespace

core::Task<core::Result<core::Json>> standalone_ui_fixture(std::string step, Observed observed,
                                                           host::CallingWindow window, host::AppHandle app) {
  const auto state = sealed_case::ui_check_state();
  if (!state) co_return check_failure("Fixed standalone UI mode is not active");
  // Checked ahead of every step, "fail" included, so a call from another window cannot end the
  // check.
  if (!state->chat_page_url || !is_owned_chat_webview(window.label, *state->chat_page_url)) {
    co_return check_failure("owned_webview_required");
  }
  // An import case or an installed capture hand-over uses the same check state but not these
  // steps, so both are turned away.
  if (state->mode != sealed_case::kChatCheckMode || state->native_import || capture_hand_over()) {
    co_return check_failure("ordinary_ui_mode_required");
  }
  // Skips the admission, so the driver can report a failure at whatever stage it stands; that
  // stage chooses the code.
  if (step == "fail") {
    co_await finish_ui_check(app, ui_failure_code(state->stage), false);
    co_return checkpoint_answer_json({.ready = false, .phase = "ui_driver_failed"});
  }
  // Also outside the stages: the driver asks for it at its start and again before the drop.
  if (step == "ready") co_return ready_answer();
  co_return co_await stage_step(*state, std::move(step), observed, app);
}

}  // namespace quorvil::selfcheck::chat
