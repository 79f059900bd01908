/*
 * Re-proves, step by step, that a running check stage still works on its own data, and stops at
 * the first mismatch with that step's code. Both verifiers compare the locked stage record with
 * live state: the signed-in account, the configured sessions root and the fixture folder as
 * storage resolves it now. Account and root come first, because the fixture path is derived from
 * them. The caller's LockedStage keeps the record from changing between the steps.
 */
#include "sealed_case/check_stage_verifiers.h"

#include "core/path_components.h"
#include "sealed_case/stage_guards.h"
#include "storage/account_scope.h"
#include "sealed_case/private_settings.h"
#include "storage/storage_root.h"
#include "sealed_case/ui_check_root_marker.h"

namespace quorvil::sealed_case {
namespace fs = std::filesystem;
namespace {

std::unexpected<core::Error> verifier_failure(std::string_view code) { return core::fail(std::string(code)); }

// An account of 0, the records' default, never matches, so a record that was not given an account
// cannot pass even when nobody is signed in.
bool signed_in_as(std::int64_t account) {
  const auto active = storage::active_account_scope();
  return account > 0 && active && *active == account;
}

// The fixture meeting's folder of the active account under the resolved sessions root.
storage::StorageResult<fs::path> fixture_folder(const std::string& session_id) {
  return storage::scoped_storage_path(storage::resolve_sessions_root(), session_id);
}

}  // namespace

core::Status verify_workflows_isolation(const sealed_case::LockedStage<sealed_case::SessionWorkflowsState>& state) {
  constexpr std::string_view kIsolationChanged = "workflows_isolation_changed";
  constexpr std::string_view kNotOwned = "workflows_fixture_not_owned";
  if (!signed_in_as(state->account)) return verifier_failure("workflows_account_changed");
  const fs::path& root = state->root;
  // The root must hold in four ways at once, since the later path comparisons are all made against
  // it. A changed working directory alone is enough to refuse.
  if (!is_standalone_ui_root(root) || !core::canonical_as_given(root) ||
      !core::same_components(storage::configured_sessions_root(), root / "sessions") || !core::working_directory_is(root)) {
    return verifier_failure(kIsolationChanged);
  }
  auto fixture = fixture_folder(state->session_id);
  if (!fixture) return verifier_failure("workflows_account_changed");
  std::error_code ec;
  // Two levels up drops the meeting folder and the account folder: root/sessions/scope/id becomes
  // root/sessions.
  const fs::path sessions = fixture->parent_path().parent_path();
  // With an error code the file queries return false instead of throwing, so an unreadable path
  // ends as a refusal.
  if (!fs::exists(sessions, ec) || !core::same_components(sessions, root / "sessions")) return verifier_failure(kNotOwned);
  // is_directory follows links, so a link to a real directory would pass it; the entry itself is
  // therefore tested as well.
  if (!fs::is_directory(*fixture, ec) || core::is_symlink_entry(*fixture) || !core::canonical_as_given(*fixture)) {
    return verifier_failure(kNotOwned);
  }
  return core::ok();
}

core::Status verify_settings_recovery_fixture(const sealed_case::LockedStage<sealed_case::SettingsRecoveryState>& state) {
  constexpr std::string_view kChanged = "settings_account_or_root_changed";
  constexpr std::string_view kNotOwned = "settings_fixture_not_owned";
  if (!sealed_case::is_settings_check_active() || !signed_in_as(state->account)) return verifier_failure(kChanged);
  const fs::path& root = state->root;
  if (!core::same_components(storage::configured_sessions_root(), root / "sessions")) return verifier_failure(kChanged);
  // Only success matters here: the resolved file is not used, and a failure passes on with its own
  // code.
  if (auto settings = resolve_private_settings_file(root); !settings) return std::unexpected(settings.error());
  auto fixture = fixture_folder(state->session_id);
  if (!fixture) return verifier_failure(kNotOwned);
  // The expected path is built from the record alone and then compared with the one storage
  // resolves, so a change in either the account scope or the sessions root shows up as a
  // difference.
  const fs::path owned = root / "sessions" / storage::account_scope_for_user(state->account) / state->session_id;
  if (!core::same_components(*fixture, owned) || core::is_symlink_entry(*fixture) || !core::canonical_as_given(*fixture)) {
    return verifier_failure(kNotOwned);
  }
  return core::ok();
}

}  // namespace quorvil::sealed_case
