/*
 * Runs the check as one sequence of awaited steps, in a first-run or a readback form. Both start
 * from the preflight, whose place and folder the later steps use, and the first failing step ends
 * the run with its code. One report travels through the steps by reference: flags are set as facts
 * are found, and the acceptance rule judges them together at the end. The first run then writes
 * the checkpoint against which the readback compares the storage.
 */
#include "selfcheck/session_crud/session_crud_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "capture/audio_pipeline_state.h"
#include "core/path_components.h"
#include "selfcheck/capture/capture_phase.h"
#include "selfcheck/capture/delegated_verdicts.h"
#include "selfcheck/capture/recording_case_steps.h"
#include "selfcheck/check_code.h"
#include "selfcheck/session_crud/crud_drivers.h"
#include "selfcheck/session_crud/crud_storage.h"
#include "selfcheck/session_crud/tree_digest.h"
#include "sessions/session_commands.h"
#include "sessions/session_manager.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;
namespace {

using CrudOutcome = core::Result<SessionCrudReport>;

// What the preflight proved, kept for the whole run. `scoped` is the account's meeting folder as
// first found; delete_target compares a fresh answer with it.
struct Preflight {
  CrudPlace place;
  fs::path scoped;
};

// Empty when the value is no object or has no string id. That is not refused here: two empty ids
// fail as not distinct in create_fixtures, and a single one fails the id rule in the folder
// lookup.
std::string id_of(const core::Json& meeting) {
  const auto found = meeting.is_object() ? meeting.find("id") : meeting.end();
  return found != meeting.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The account is read once here and pinned in the place. Later storage checks compare the
// signed-in account with it, so a switch during the run ends the run instead of moving it to
// another account's meetings.
core::Task<core::Result<Preflight>> preflight(host::AppHandle app, const fs::path& root, CrudCommandBodies bodies) {
  if (auto phase = record_capture_phase(root, "session_crud_preflight"); !phase) co_return std::unexpected(phase.error());
  const auto account = storage::active_account_scope();
  if (!account || *account < 1) co_return check_failure("crud_auth_required");
  auto scoped = verify_crud_storage(root, *account);
  if (!scoped) co_return std::unexpected(scoped.error());
  // Awaited into a named local, then tested: GCC 12 miscompiles a co_await inside an if condition.
  const bool capturing = co_await capture_running(app);
  if (capturing) co_return check_failure("crud_capture_refused");
  co_return Preflight{CrudPlace{app, root, *account, std::move(bodies)}, std::move(*scoped)};
}

// Anything in the account's meeting folder, or an error listing it.
bool folder_holds_anything(const fs::path& scoped, bool& unreadable) {
  std::error_code ec;
  if (!fs::exists(scoped, ec)) return false;
  // `unreadable` is reported apart from the answer, so the caller has to test it before it takes
  // false to mean empty.
  fs::directory_iterator it(scoped, ec);
  if (ec) {
    unreadable = true;
    return false;
  }
  return it != fs::directory_iterator();
}

bool checkpoint_present(const fs::path& root) {
  const fs::path file = root / kCrudCheckpointFile;
  struct stat info {};
  // stat follows links and so fails on a dangling one; the second test makes such a link count as
  // present too.
  return ::stat(file.c_str(), &info) == 0 || core::is_symlink_entry(file);
}

core::Task<core::Status> rename_target(const Preflight& p, const std::string& target, SessionCrudReport& report) {
  // Held until the command has answered, so that the account cannot switch between the storage
  // check and the rename.
  auto account_guard = co_await storage::acquire_account_switch_read_guard();
  if (auto checked = verify_crud_storage(p.place.root, p.place.account); !checked) {
    co_return std::unexpected(checked.error());
  }
  auto manager = crud_manager(p.place.app);
  if (!manager) co_return check_failure("crud_command_failed");
  ++report.rename_commands;
  auto answer = co_await p.place.bodies.rename(*manager, p.place.app, target, std::string(kCrudNewTitle));
  co_return crud_command_done(answer);
}

// The fixtures as they stood right after creation. Later steps compare ids, folders and the
// survivor's digest with these values, so they are not refreshed after the rename.
struct Created {
  std::string target;
  std::string survivor;
  fs::path target_folder;
  fs::path survivor_folder;
  std::string survivor_digest;
};

core::Task<core::Result<Created>> create_fixtures(const Preflight& p, SessionCrudReport& report) {
  // The order matters: a created meeting becomes the active one, so making the target first leaves
  // the survivor active and the target inactive, as delete_target requires.
  auto target = co_await create_owned_session(p.place, std::string(kCrudTargetTitle), std::string(kCrudTargetNote),
                                              report);
  if (!target) co_return std::unexpected(target.error());
  auto survivor = co_await create_owned_session(p.place, std::string(kCrudSurvivorTitle),
                                                std::string(kCrudSurvivorNote), report);
  if (!survivor) co_return std::unexpected(survivor.error());
  Created created{id_of(*target), id_of(*survivor), {}, {}, {}};
  // With equal ids the later delete would remove the very meeting that has to survive.
  if (created.target == created.survivor) co_return check_failure("crud_created_ids_not_distinct");
  report.created_two = true;
  auto target_folder = resolve_owned_session_dir(p.scoped, created.target);
  if (!target_folder) co_return std::unexpected(target_folder.error());
  auto survivor_folder = resolve_owned_session_dir(p.scoped, created.survivor);
  if (!survivor_folder) co_return std::unexpected(survivor_folder.error());
  // The baseline is taken before the rename, the list and the loads, so a change that one of them
  // makes to the survivor shows up in the later comparisons.
  auto digest = digest_session_tree(*survivor_folder);
  if (!digest) co_return std::unexpected(digest.error());
  created.target_folder = std::move(*target_folder);
  created.survivor_folder = std::move(*survivor_folder);
  created.survivor_digest = std::move(*digest);
  co_return created;
}

// The list and both loads after the rename; their flags, never a failure of their own.
core::Task<core::Status> look_after_rename(const Preflight& p, const Created& c, SessionCrudReport& report) {
  auto rows = co_await list_owned_sessions(p.place, report);
  if (!rows) co_return std::unexpected(rows.error());
  // Counts the rows that match in both id and title. Two rows in total, with one match for each of
  // two distinct ids, mean that the list holds the two fixtures and nothing else, in whichever
  // order.
  auto count = [&](const std::string& id, std::string_view title) {
    std::size_t found = 0;
    for (const auto& row : *rows) {
      if (row.is_object() && row.value("id", "") == id && row.value("title", "") == title) ++found;
    }
    return found;
  };
  report.listed_both = rows->is_array() && rows->size() == 2 && count(c.target, kCrudNewTitle) == 1 &&
                       count(c.survivor, kCrudSurvivorTitle) == 1;
  auto target = co_await load_owned_session(p.place, c.target, report);
  if (!target) co_return std::unexpected(target.error());
  // A loaded meeting carries its title under "name", a list row under "title". This flag asks for
  // id and title alone, so it can hold while loaded_renamed, which also looks at the note and the
  // idle state, does not.
  report.renamed_unicode = id_of(*target) == c.target && target->value("name", "") == kCrudNewTitle;
  report.loaded_renamed = loaded_session_matches(*target, c.target, kCrudNewTitle, kCrudTargetNote);
  auto survivor = co_await load_owned_session(p.place, c.survivor, report);
  if (!survivor) co_return std::unexpected(survivor.error());
  // Speaks for both notes: loaded_renamed already covers the target's, so a mismatch there makes
  // this false as well, even if the survivor matches.
  report.notes_persisted =
      report.loaded_renamed && loaded_session_matches(*survivor, c.survivor, kCrudSurvivorTitle, kCrudSurvivorNote);
  co_return core::ok();
}

// Under the account-switch lock's read side: the inactive target deleted once everything
// around it is proved unchanged.
core::Task<core::Status> delete_target(const Preflight& p, const Created& c, SessionCrudReport& report) {
  // Held to the end of the function, so the proofs, the deletion and the look at the folder
  // afterwards all concern the same account.
  auto account_guard = co_await storage::acquire_account_switch_read_guard();
  auto scoped = verify_crud_storage(p.place.root, p.place.account);
  if (!scoped) co_return std::unexpected(scoped.error());
  // The folders in `c` were resolved below the preflight's folder, so a different answer now would
  // make them useless as a reference.
  if (!core::same_components(*scoped, p.scoped)) co_return check_failure("crud_account_changed");
  auto manager = crud_manager(p.place.app);
  if (!manager) co_return check_failure("crud_command_failed");
  const auto active = co_await manager->current_session_id();
  // The survivor itself must be active; that the target is not active would not be enough. Having
  // no active meeting is refused too.
  if (!active || *active != c.survivor) co_return check_failure("crud_delete_current_refused");
  auto target_folder = resolve_owned_session_dir(*scoped, c.target);
  if (!target_folder) co_return std::unexpected(target_folder.error());
  if (!core::same_components(*target_folder, c.target_folder)) co_return check_failure("crud_delete_target_changed");
  // The digest's value is not needed, only that the walk succeeds: it refuses a tree that holds a
  // link or an unexpected kind of file before that tree is deleted.
  if (auto target_digest = digest_session_tree(c.target_folder); !target_digest) {
    co_return std::unexpected(target_digest.error());
  }
  auto survivor_digest = digest_session_tree(c.survivor_folder);
  if (!survivor_digest) co_return std::unexpected(survivor_digest.error());
  // Compared before the delete is issued, so a survivor changed by the earlier steps stops the run
  // while the target still exists.
  if (*survivor_digest != c.survivor_digest) co_return check_failure("crud_survivor_changed");
  ++report.delete_commands;
  auto answer = co_await sessions::delete_session_command(*manager, p.place.app, c.target);
  if (auto deleted = crud_command_done(answer); !deleted) co_return deleted;
  report.deleted_inactive = true;
  // The command's answer is not taken as proof; the folder is looked at as well. If something is
  // still there, the flag becomes false and no code is returned here.
  auto missing = probe_deleted_session(*scoped, c.target);
  if (!missing) co_return std::unexpected(missing.error());
  report.deleted_missing = *missing;
  co_return core::ok();
}

core::Task<CrudOutcome> first_run(const Preflight& p) {
  SessionCrudReport report;
  if (checkpoint_present(p.place.root)) co_return check_failure("crud_fresh_checkpoint_required");
  bool unreadable = false;
  const bool stray = folder_holds_anything(p.scoped, unreadable);
  if (unreadable) co_return check_failure("crud_storage_unreadable");
  if (stray) co_return check_failure("crud_empty_storage_required");
  // An empty folder on disk is not enough: the list command must agree, since its rows are what
  // later show the fixtures.
  auto before = co_await list_owned_sessions(p.place, report);
  if (!before) co_return std::unexpected(before.error());
  if (!before->is_array() || !before->empty()) co_return check_failure("crud_empty_storage_required");
  if (auto phase = record_capture_phase(p.place.root, "session_crud_creating"); !phase) {
    co_return std::unexpected(phase.error());
  }
  auto created = co_await create_fixtures(p, report);
  if (!created) co_return std::unexpected(created.error());
  auto renamed = co_await rename_target(p, created->target, report);
  if (!renamed) co_return std::unexpected(renamed.error());
  auto looked = co_await look_after_rename(p, *created, report);
  if (!looked) co_return std::unexpected(looked.error());
  if (auto phase = record_capture_phase(p.place.root, "session_crud_deleting_inactive"); !phase) {
    co_return std::unexpected(phase.error());
  }
  auto deleted = co_await delete_target(p, *created, report);
  if (!deleted) co_return std::unexpected(deleted.error());
  auto after = co_await list_owned_sessions(p.place, report);
  if (!after) co_return std::unexpected(after.error());
  // Exactly the survivor's row may be left. A target that is still listed ends the run here, even
  // when its folder is gone.
  if (!list_matches_survivor(*after, created->survivor, kCrudSurvivorTitle)) {
    co_return check_failure("crud_deleted_history_present");
  }
  auto digest = digest_session_tree(created->survivor_folder);
  if (!digest) co_return std::unexpected(digest.error());
  report.survivor_unchanged = *digest == created->survivor_digest;
  report.phase = "complete";
  // Set ahead of the judgement because the rule receives the finished report. If the rule refuses
  // it, the run answers a code and this report is dropped.
  report.passed = true;
  if (!capture_session_report_accepts(report, false)) co_return check_failure("crud_acceptance_failed");
  // Written last, and only for an accepted report, so a run that fails earlier leaves no
  // checkpoint to read back. The process id goes in so that the readback can tell itself from this
  // process.
  const SessionCrudCheckpoint checkpoint{1,       p.place.account, static_cast<std::uint32_t>(::getpid()),
                                         created->target, created->survivor, created->survivor_digest, report};
  if (auto written = write_crud_checkpoint(p.place.root, checkpoint); !written) co_return std::unexpected(written.error());
  co_return report;
}

core::Task<CrudOutcome> readback_run(const Preflight& p) {
  SessionCrudReport report;
  auto checkpoint = read_crud_checkpoint(p.place.root, p.place.account);
  if (!checkpoint) co_return std::unexpected(checkpoint.error());
  auto missing = probe_deleted_session(p.scoped, checkpoint->deleted);
  if (!missing) co_return std::unexpected(missing.error());
  report.deleted_missing = *missing;
  auto survivor_folder = resolve_owned_session_dir(p.scoped, checkpoint->survivor);
  if (!survivor_folder) co_return std::unexpected(survivor_folder.error());
  auto digest = digest_session_tree(*survivor_folder);
  if (!digest) co_return std::unexpected(digest.error());
  // Compared before this run issues its first command, so a difference found here did not come
  // from its own list or load.
  if (*digest != checkpoint->survivor_digest) co_return check_failure("crud_survivor_changed");
  auto rows = co_await list_owned_sessions(p.place, report);
  if (!rows) co_return std::unexpected(rows.error());
  if (!list_matches_survivor(*rows, checkpoint->survivor, kCrudSurvivorTitle)) {
    co_return check_failure("crud_readback_list_mismatch");
  }
  auto loaded = co_await load_owned_session(p.place, checkpoint->survivor, report);
  if (!loaded) co_return std::unexpected(loaded.error());
  report.notes_persisted = loaded_session_matches(*loaded, checkpoint->survivor, kCrudSurvivorTitle, kCrudSurvivorNote);
  // The second digest covers the list and the load just made: the first one shows that the
  // survivor lasted between the processes, this one that reading it changed nothing.
  auto again = digest_session_tree(*survivor_folder);
  if (!again) co_return std::unexpected(again.error());
  report.survivor_unchanged = *again == checkpoint->survivor_digest;
  // A checkpoint written by process 100 gives true in process 101 and false in process 100 itself.
  report.fresh_process_readback = checkpoint->pid != static_cast<std::uint32_t>(::getpid());
  report.phase = "complete";
  report.passed = true;
  // Here true selects the readback's rule. This report began anew, so flags that belong to the
  // first run, such as created_two, were not set in it.
  if (!capture_session_report_accepts(report, true)) co_return check_failure("crud_readback_failed");
  co_return report;
}

}  // namespace

core::Task<CrudOutcome> run_session_crud_check(host::AppHandle app, fs::path root, bool readback,
                                           CrudCommandBodies bodies) {
  // `checked` has to stay in this coroutine's frame until the chosen run has finished, because
  // both runs take it by reference and read it across their suspensions.
  auto checked = co_await preflight(app, root, std::move(bodies));
  if (!checked) co_return std::unexpected(checked.error());
  if (readback) {
    auto outcome = co_await readback_run(*checked);
    co_return outcome;
  }
  auto outcome = co_await first_run(*checked);
  co_return outcome;
}

}  // namespace quorvil::selfcheck
