/*
 * Turns a selection into either a preview answer or a written package. Both commands run the same
 * steps: pin the meeting inside the signed-in account, take the screenshot lock if asked, build
 * the contents. Preparation then compares review tokens and writes. A step that fails ends the
 * command with its error, so nothing after it runs. The guards sit in the command's own frame and
 * are held until it returns, which keeps them in place while the package is written.
 */
#include "handoff/handoff_preparation.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "handoff/handoff_names.h"
#include "handoff/handoff_package.h"
#include "visual/visual_store.h"

namespace quorvil::handoff {
namespace {

namespace fs = std::filesystem;

// Starts from an explicit array so that a hand-off without files gives [] and not null.
core::Json file_records(const std::vector<HandoffFileRecord>& files) {
  core::Json list = core::Json::array();
  for (const auto& file : files) {
    list.push_back({{"id", file.id}, {"name", file.name}, {"sourcePath", file.source_path}, {"available", file.available}});
  }
  return list;
}

// Steps shared by both commands, with the account's read guard and, when asked for, the
// screenshot storage lock held by the caller's frame.
struct Shared {
  // Members are destroyed in reverse order, so the screenshot lock is released before the account
  // guard.
  storage::ActiveAccountReadGuard account;
  std::optional<core::PoisonableMutex::Guard> screenshots;
};

// The guards live in the caller's `held`: as locals they would be released on return, before the
// contents are used. The screenshot lock is taken before the contents are built.
core::Result<std::pair<storage::StorageRoot, HandoffContents>> shared_preparation(const storage::StorageRoot& sessions,
                                                                                  const HandoffSelection& selection,
                                                                                  Shared& held) {
  auto pinned = QV_TRY(pin_account_meeting(sessions, held.account, selection.session_id));
  QV_TRY(lock_screenshot_storage(selection.include_screenshots, held.screenshots));
  auto contents = QV_TRY(build_handoff_contents(pinned, selection));
  return std::pair(std::move(pinned), std::move(contents));
}

}  // namespace

// Both paths are made canonical before they are compared, so a link above the meeting folder
// changes both alike. If /acct/m1 links to /other/m1, its canonical parent is /other, not /acct,
// and it is refused.
core::Result<storage::StorageRoot> resolve_account_meeting_storage(const storage::StorageRoot& base, std::string_view id) {
  // Checked before the id becomes part of a path: an absolute right-hand side of `/` would replace
  // the root.
  QV_TRY(validate_meeting_id(id));
  auto root = storage::scoped_storage_root(base);
  if (!root) return core::fail(root.error().message());
  const fs::path folder = *root / std::string(id);
  if (!folder.has_parent_path()) return core::fail("Missing meeting root");
  std::error_code error;
  const fs::path parent = fs::canonical(folder.parent_path(), error);
  if (error) return core::fail(error.message());
  // canonical() needs an existing path, so a meeting without a folder ends here with the system's
  // message.
  const fs::path canonical = fs::canonical(folder, error);
  if (error) return core::fail(error.message());
  if (canonical.parent_path() != parent) return core::fail("Meeting is outside this account");
  // Reached only once the folder has passed the checks above.
  auto resolved = storage::ensure_scoped_storage_root(base);
  if (!resolved) return core::fail(resolved.error().message());
  return resolved->root;
}

core::Result<storage::StorageRoot> pin_account_meeting(const storage::StorageRoot& sessions,
                                                       const storage::ActiveAccountReadGuard& account,
                                                       std::string_view id) {
  const auto scope = account.scope();
  if (!scope) return core::fail(std::string(kSignInForHandoffs));
  const auto base = storage::StorageRoot::account(*scope, sessions.path() / storage::account_scope_for_user(*scope));
  return resolve_account_meeting_storage(base, id);
}

core::Status lock_screenshot_storage(bool include, std::optional<core::PoisonableMutex::Guard>& guard) {
  if (!include) return {};
  guard.emplace(visual::visual_storage_lock());
  // Poisoning is read from the guard, so the lock has to be taken first. The reset lets go of it
  // again, and a refused caller is left with an empty guard.
  if (guard->poisoned()) {
    guard.reset();
    return core::fail("Screenshot storage unavailable");
  }
  return {};
}

core::Json handoff_preview_json(const HandoffContents& contents) {
  // An explicit object, so that no task warnings gives {} and not null.
  core::Json task_warnings = core::Json::object();
  for (const auto& [id, warnings] : contents.task_warnings) task_warnings[id] = warnings;
  return {{"reviewToken", contents.review_token}, {"brief", contents.brief},
          {"files", file_records(contents.files)},   {"warnings", contents.warnings},
          {"taskWarnings", std::move(task_warnings)}, {"screenshotCount", contents.screenshot_count}};
}

core::Result<core::Json> preview_handoff(const storage::StorageRoot& sessions, const HandoffSelection& selection) {
  Shared held;
  const auto prepared = QV_TRY(shared_preparation(sessions, selection, held));
  return handoff_preview_json(prepared.second);
}

core::Result<core::Json> prepare_handoff(const storage::StorageRoot& sessions, const HandoffSelection& selection,
                                         std::string_view review_token, core::SystemTime now) {
  Shared held;
  const auto [pinned, contents] = QV_TRY(shared_preparation(sessions, selection, held));
  // The contents were built anew just above, so this compares the present state with the reviewed
  // one, before anything is written.
  if (contents.review_token != review_token) return core::fail(std::string(kReviewAgain));
  const auto written = QV_TRY(write_handoff_package(pinned, selection.session_id, contents, now));
  return prepared_handoff_json(written);
}

}  // namespace quorvil::handoff
