/*
 * Builds the record that the check runs on and installs it. A first run seeds a new meeting and
 * takes its digest as the baseline; a readback fills the record from the checkpoint and demands
 * that the stored meeting still gives the same digest. Both start from the signed-in account and
 * return a plain local value, which becomes shared state only in install_workflows_record, after
 * an isolation check.
 */
#include "selfcheck/session_workflows/workflow_stage_start.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>

#include "core/ids.h"
#include "core/path_components.h"
#include "selfcheck/check_code.h"
#include "selfcheck/session_workflows/workflow_fixture.h"
#include "selfcheck/session_workflows/workflow_records.h"
#include "selfcheck/session_workflows/workflow_seed.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"
#include "sealed_case/check_stage_verifiers.h"
#include "storage/storage_root.h"
#include "sealed_case/ui_check_root_marker.h"

namespace quorvil::selfcheck::session_workflows {
namespace fs = std::filesystem;
namespace {

// An id below 1 is treated like no account at all.
core::Result<std::int64_t> signed_in_account() {
  const auto account = storage::active_account_scope();
  if (!account || *account < 1) return check_failure("workflows_auth_required");
  return *account;
}

// The configured sessions folder must be the one directly under `root`; otherwise the seeded
// meeting would land outside the check's own folder.
bool root_is_isolated(const fs::path& root) {
  return sealed_case::is_standalone_ui_root(root) && core::canonical_as_given(root) &&
         core::same_components(storage::configured_sessions_root(), root / "sessions");
}

// Missing, or a real directory at its own canonical path.
bool partition_is_sound(const fs::path& partition) {
  struct stat info {};
  // lstat does not follow links, so a link to a directory fails S_ISDIR and is refused. Only
  // ENOENT counts as missing; other errors, such as denied access, make the partition unsound.
  if (::lstat(partition.c_str(), &info) != 0) return errno == ENOENT;
  return S_ISDIR(info.st_mode) && core::canonical_as_given(partition);
}

// verify_workflows_isolation over a record not installed yet.
core::Status verify_unshared(sealed_case::SessionWorkflowsState& state) {
  // verify_workflows_isolation takes a locked stage, so a private mutex stands in for the shared
  // one. `locked` is declared last and therefore releases the mutex before it is destroyed.
  std::mutex own;
  bool poisoned = false;
  const sealed_case::LockedStage<sealed_case::SessionWorkflowsState> locked{std::unique_lock(own), state, poisoned};
  return sealed_case::verify_workflows_isolation(locked);
}

sealed_case::SessionWorkflowsState fresh_record(const fs::path& root, std::int64_t account) {
  sealed_case::SessionWorkflowsState state;
  state.root = root;
  state.account = account;
  state.progress.fixture_owned = true;
  return state;
}

}  // namespace

core::Task<core::Result<sealed_case::SessionWorkflowsState>> prepare_first_run(fs::path root) {
  auto account = signed_in_account();
  if (!account) co_return std::unexpected(account.error());
  if (!root_is_isolated(root)) co_return check_failure("workflows_isolation_changed");
  sealed_case::SessionWorkflowsState state = fresh_record(root, *account);
  state.title = "Quorvil owned workflow " + core::new_uuid();
  {
    // The account may have changed while waiting for this guard, so it is read again and compared.
    // The guard lives to the end of the block and so covers the partition test, the seeding and
    // the digest.
    auto account_guard = co_await storage::acquire_account_switch_read_guard();
    const auto active = storage::active_account_scope();
    if (!active) co_return check_failure("workflows_account_scoped_write_failed");
    if (*active != *account) co_return check_failure("workflows_account_changed");
    if (!partition_is_sound(root / "sessions" / storage::account_scope_for_user(*account))) {
      co_return check_failure("workflows_partition_invalid");
    }
    const storage::StorageRoot sessions = storage::resolve_sessions_root();
    auto seeded = seed_workflow_meeting(sessions, state.title);
    if (!seeded) co_return std::unexpected(seeded.error());
    // Taken right after seeding, before the front end learns of the meeting; later comparisons
    // rest on this value.
    auto digest = fixture_digest(sessions, seeded->session_id);
    if (!digest) co_return std::unexpected(digest.error());
    state.session_id = std::move(seeded->session_id);
    state.meeting_date = std::move(seeded->meeting_date);
    state.digest = std::move(*digest);
  }
  co_return state;
}

core::Result<sealed_case::SessionWorkflowsState> prepare_readback(const fs::path& root) {
  auto account = QV_TRY(signed_in_account());
  auto checkpoint = QV_TRY(read_workflows_checkpoint(root, account));
  sealed_case::SessionWorkflowsState state = fresh_record(root, account);
  state.session_id = std::move(checkpoint.session);
  state.title = std::move(checkpoint.title);
  state.meeting_date = std::move(checkpoint.date);
  state.digest = std::move(checkpoint.digest);
  state.readback = true;
  state.progress.fresh_process_readback = true;
  // Isolation is confirmed before the meeting's files are read for the digest.
  QV_TRY(verify_unshared(state));
  auto digest = QV_TRY(fixture_digest(storage::resolve_sessions_root(), state.session_id));
  if (digest != state.digest) return check_failure("workflows_readback_changed");
  return state;
}

core::Status install_workflows_record(sealed_case::SessionWorkflowsState state) {
  // For a first run this is the first full isolation check of the record; a readback passes it a
  // second time, since files were read in between.
  QV_TRY(verify_unshared(state));
  // A refused installation is reported as a second case in the same process.
  if (!sealed_case::install_session_workflows_state(std::move(state))) return check_failure("workflows_single_case_required");
  return core::ok();
}

}  // namespace quorvil::selfcheck::session_workflows
