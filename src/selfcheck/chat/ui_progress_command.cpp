/*
 * Takes one progress report from the chat page, stores it beside the check's own counts, and ends
 * the run when the planned to-do can no longer appear. The caller must first prove to be the
 * check's own window and the snapshot must be within bounds. Both files are then written inside
 * one state update, which also decides whether the plan's outcome is due. Only then is the to-do
 * storage examined, on a copy of the state taken during that update.
 */
#include "selfcheck/chat/ui_progress_command.h"

#include <algorithm>

#include "selfcheck/capture_hand_over.h"
#include "selfcheck/check_code.h"
#include "selfcheck/contained_paths.h"
#include "selfcheck/chat/fixture_paths.h"
#include "selfcheck/chat/fixture_stages.h"
#include "selfcheck/chat/owned_webview.h"
#include "selfcheck/ui_check_finish.h"
#include "selfcheck/ui_check_report_file.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "sealed_case/ui_check_root_marker.h"
#include "todos/todo_store.h"

namespace quorvil::selfcheck::chat {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t kTodoPlannedStage = 6;
// Index into ChatTurns, whose last slot holds the plan prompt's turn.
constexpr std::size_t kPlanPromptTurn = 4;
constexpr std::uintmax_t kTodoFileLimit = 65536;

// Whether the check waits for the planned to-do now: a first process of the chat check at the
// to-do planned stage, under its own account, whose plan turn ended cleanly in its meeting.
bool awaits_plan(const sealed_case::UiCheckState& state, const ChatTurns& turns) {
  // Any of these means that this process is not the one waiting for the plan, so a report then
  // only writes the files.
  if (state.fresh_readback || state.native_import || capture_hand_over() || state.stage != kTodoPlannedStage) {
    return false;
  }
  const auto active = storage::active_account_scope();
  const auto& plan = turns[kPlanPromptTurn];
  // Testing active first keeps two absent accounts from passing as a match. The session comparison
  // rules out a plan turn recorded for another meeting.
  return active && state.recorded_account == active && state.session_id && plan &&
         plan->session_id == *state.session_id && is_clean_turn(*plan);
}

// Whether the meeting's to-do storage holds a pending to-do; the codes of the command.
core::Result<bool> plan_stored(const sealed_case::UiCheckState& state) {
  const storage::StorageRoot root = storage::resolve_sessions_root();
  auto scoped = storage::scoped_storage_root(root);
  if (!scoped) return check_failure("Could not resolve owned plan storage");
  // The session id is read without a test here; awaits_plan has already required it.
  const fs::path folder = *scoped / *state.session_id;
  const fs::path sessions = state.data_root / "sessions";
  auto canonical = canonicalize_fixture_path(folder);
  // The folder must equal its own canonical path, which rules out links on the way, and must lie
  // strictly below the check root's sessions folder; the sessions folder itself is refused.
  if (!sealed_case::is_standalone_ui_root(state.data_root) ||
      storage::configured_sessions_root().lexically_normal() != sessions.lexically_normal() || !canonical ||
      *canonical != folder || folder == sessions || !starts_with_components(folder, sessions)) {
    return check_failure("owned_plan_storage_required");
  }
  std::error_code ec;
  const fs::path file = storage::todos_json_path(root, *state.session_id);
  const fs::file_status status = fs::symlink_status(file, ec);
  // The type is tested before ec because a missing file sets ec too. A missing file is no failure
  // at this point and is left to the to-do reader below.
  if (status.type() != fs::file_type::not_found) {
    if (ec) return check_failure("Could not inspect owned plan storage");
    // The status was taken without following a final link, so a link is not regular and gets size
    // 0 merely to skip the size query; the next test refuses it. A file of exactly 65536 bytes is
    // still accepted.
    const std::uintmax_t size = fs::is_regular_file(status) ? fs::file_size(file, ec) : 0;
    if (ec) return check_failure("Could not inspect owned plan storage");
    if (!fs::is_regular_file(status) || size > kTodoFileLimit) return check_failure("owned_plan_storage_invalid");
  }
  auto todos = todos::read_session_todos(root, *state.session_id);
  if (!todos) return check_failure("Could not read owned plan storage");
  // An empty list gives false, just like a list without a pending to-do.
  return std::ranges::any_of(*todos, [](const auto& todo) { return todo.status == todos::TodoStatus::Pending; });
}

}  // namespace

core::Task<core::Status> standalone_ui_progress(ProgressPhase phase, ProgressSnapshot snapshot,
                                                host::CallingWindow window, host::AppHandle app) {
  const auto current = sealed_case::ui_check_state();
  if (!current) co_return check_failure("Fixed standalone UI mode is not active");
  if (!current->chat_page_url || !is_owned_chat_webview(window.label, *current->chat_page_url)) {
    co_return check_failure("owned_webview_required");
  }
  if (auto bounded = check_progress_bounds(snapshot); !bounded) co_return bounded;
  // Copied once before the update, so that the progress file and the decision about the plan rest
  // on the same turns.
  const ChatTurns turns = recorded_chat_turns();
  core::Status written;
  std::optional<sealed_case::UiCheckState> waiting;
  // Each step runs only if the one before succeeded, so a failed write also prevents the plan from
  // being judged on this report.
  sealed_case::update_ui_check_state([&](sealed_case::UiCheckState& state) {
    written = write_ui_progress(state, ui_progress_of(phase, snapshot, state, turns));
    if (written) written = write_ui_check_report(state);
    if (written && awaits_plan(state, turns)) waiting = state;
  });
  if (!written || !waiting) co_return written;
  auto stored = plan_stored(*waiting);
  if (!stored) co_return std::unexpected(stored.error());
  // A missing plan ends the run, yet the command itself still answers success; storage that cannot
  // be judged is answered as an error and does not end the run here.
  if (!*stored) co_await finish_ui_check(app, "ui_todo_plan_missing", false);
  co_return core::ok();
}

}  // namespace quorvil::selfcheck::chat
