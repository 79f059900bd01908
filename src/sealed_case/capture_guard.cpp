/*
 * Decides whether model work may run on a port by testing the check's run record, its state and
 * the signed-in account, then the process's own surroundings. The run record is read first because
 * it supplies both the mode and the data root that later tests need. Each failed test returns its
 * refusal at once, so the data root is examined only after the port and the account have matched.
 */
#include "sealed_case/capture_guard.h"

#include <system_error>

#include "core/environment.h"
#include "sealed_case/ui_check_state.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "sealed_case/ui_check_root_marker.h"

namespace quorvil::sealed_case {
namespace {

namespace fs = std::filesystem;

bool mode_allows_model_work(int mode) { return mode >= 0 && mode <= 13 && mode != 3 && mode != 4 && mode != 9; }

bool capture_root_isolated(const fs::path& root) {
  if (!sealed_case::is_standalone_ui_root(root)) return false;
  std::error_code ec;
  // The root must already be in canonical form: one reached through a symbolic link, or spelled
  // with "..", differs from its canonical path and is refused, as is one that cannot be resolved.
  if (fs::canonical(root, ec) != root || ec) return false;
  if (storage::configured_sessions_root() != root / "sessions") return false;
  const fs::path cwd = fs::current_path(ec);
  if (ec || cwd != root) return false;
  const auto home = core::environment_variable("HOME");
  return home && fs::path(*home) == root / "home";
}

}  // namespace

std::optional<std::string_view> capture_sidecar_guard(std::uint16_t port) {
  const std::optional<UiCheckRunRecord> run = ui_check_run_record();
  if (!run) return "sealed_capture_required";
  const std::optional<UiCheckState> state = ui_check_state();
  if (!state) return "capture_state_missing";
  const std::optional<storage::UserId> active = storage::active_account_scope();
  if (run->model_actions_forbidden || !mode_allows_model_work(run->mode)) return "capture_model_actions_forbidden";
  if (port == 0 || port != state->sidecar_port) return "capture_port_changed";
  if (!state->recorded_account || *state->recorded_account <= 0 || !active || *active != *state->recorded_account) {
    return "capture_account_changed";
  }
  if (!capture_root_isolated(run->data_root)) return "capture_isolation_changed";
  return std::nullopt;
}

}  // namespace quorvil::sealed_case
