/*
 * Moves account data on disk into the folder named by the account's scope, in two passes over the
 * storage roots. The first renames a folder that still carries the plain user id; the second takes
 * in entries lying loose in a root that has no account-like folder yet. Both work by renaming
 * inside one root, so file contents are not copied. A root that fails is logged and the remaining
 * roots are still handled.
 */
#include "account_switch/storage_migration.h"

#include <fmt/format.h>

#include <system_error>

#include "agent/agent_home.h"
#include "core/log.h"
#include "core/paths.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"

namespace quorvil::account_switch {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRekeyTarget = "quorvil_lib::commands::account_switch";
constexpr std::string_view kMigrationTarget = "quorvil_lib::session::migration";
constexpr std::string_view kSharedCache = ".shared-cache";

// Also false when the status cannot be read, so false does not prove that nothing is there.
bool path_exists(const fs::path& path) {
  std::error_code error;
  auto status = fs::status(path, error);
  return !error && status.type() != fs::file_type::not_found;
}

// Whether any entry of the root has an account folder's name; a read error ends the scan.
core::Result<bool> has_account_folder(const fs::path& root) {
  std::error_code error;
  fs::directory_iterator it(root, error);
  if (error) return core::fail(error.message());
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return false;
    // Only the name counts, not the kind of entry: a plain file called "ubeef" matches as well.
    if (is_account_folder_like(it->path().filename().string())) return true;
  }
  return false;
}

}  // namespace

std::vector<fs::path> account_storage_roots() {
  std::vector<fs::path> roots{storage::configured_sessions_root()};
  // The artifacts root is left out when its base folder cannot be determined.
  if (auto artifacts = core::base_folder(core::BaseFolder::Artifacts)) roots.push_back(*artifacts);
  roots.push_back(agent::opencode_home_dir());
  roots.push_back(storage::user_data_dir());
  return roots;
}

// "u42" passes, since decimal digits are also hex digits, so a folder not yet re-keyed counts as
// an account folder too. "u" alone, "uA1" and "user" fail.
bool is_account_folder_like(std::string_view name) {
  if (name.size() < 2 || name.size() > 65 || name.front() != 'u') return false;
  for (char c : name.substr(1)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

core::Result<bool> rekey_plain_scope_dir(const fs::path& root, std::int64_t user_id) {
  const fs::path old_path = root / fmt::format("u{}", user_id);
  const fs::path new_path = root / storage::account_scope_for_user(user_id);
  // The new name must be free, because a rename can replace what already stands at its target.
  // With both "u42" and the hashed folder present, neither is touched and the answer is false.
  if (old_path == new_path || !path_exists(old_path) || path_exists(new_path)) return false;
  std::error_code error;
  fs::rename(old_path, new_path, error);
  if (error) return core::fail(error.message());
  return true;
}

core::Result<std::size_t> adopt_legacy_entries(const fs::path& root, const std::string& account_folder) {
  std::error_code error;
  if (!path_exists(root)) return std::size_t{0};
  auto layout = QV_TRY(has_account_folder(root));
  // One account-like folder is enough to stop: a root holding "u42" beside a loose "notes" keeps
  // "notes" where it is.
  if (layout) return std::size_t{0};
  const fs::path destination = root / account_folder;
  fs::directory_iterator it(root, error);
  if (error) return core::fail(error.message());
  std::size_t adopted = 0;
  bool created = false;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) {
      core::log::warn(kMigrationTarget, fmt::format("account migration: unreadable dir entry under {} (skipped)", root.string()));
      break;
    }
    const fs::path entry = it->path();
    const std::string name = entry.filename().string();
    // The shared cache belongs to no single account and stays in the root. The name test also
    // passes over the destination, which may turn up in this listing once it has been created,
    // when its name has the account form.
    if (is_account_folder_like(name) || name == kSharedCache) continue;
    // Created only when the first entry to move turns up, so a root with nothing to adopt gets no
    // empty account folder.
    if (!created) {
      fs::create_directories(destination, error);
      if (error) return core::fail(error.message());
      created = true;
    }
    const fs::path target = destination / name;
    // Folders are not merged: if both sides have "logs", the whole loose "logs" stays, including
    // files the destination lacks.
    if (path_exists(target)) {
      core::log::debug(kMigrationTarget, fmt::format("account migration: skipping {} (destination {} already exists, unmergeable)",
                                                     entry.string(), target.string()));
      continue;
    }
    // Has its own error code, so one failed move is logged and skipped without disturbing the
    // error that the loop's increment reports.
    std::error_code moved;
    fs::rename(entry, target, moved);
    if (moved) {
      core::log::warn(kMigrationTarget, fmt::format("account migration: could not adopt {} (left in place, will retry): {}",
                                                    entry.string(), moved.message()));
      continue;
    }
    ++adopted;
  }
  return adopted;
}

void migrate_account_storage(std::int64_t user_id, const std::vector<fs::path>& roots) {
  std::size_t rekeyed = 0;
  for (const auto& root : roots) {
    auto moved = rekey_plain_scope_dir(root, user_id);
    if (!moved) {
      core::log::warn(kRekeyTarget, fmt::format("account migration: failed to re-key plain scope dir under {}: {}",
                                                 root.string(), moved.error().message));
    } else if (*moved) {
      ++rekeyed;
    }
  }
  if (rekeyed > 0) {
    core::log::warn(kRekeyTarget, fmt::format("account migration: re-keyed {} plain scope dir(s) to salted-hash names", rekeyed));
  }
  // For user id 0 only the re-key pass runs; loose entries are not assigned to that id's folder.
  if (user_id == 0) return;
  const std::string folder = storage::account_scope_for_user(user_id);
  std::size_t total = 0;
  for (const auto& root : roots) {
    auto adopted = adopt_legacy_entries(root, folder);
    if (!adopted) {
      core::log::error(kMigrationTarget, fmt::format("account migration: failed adopting legacy data under {}: {}",
                                                     root.string(), adopted.error().message));
      continue;
    }
    total += *adopted;
  }
  if (total > 0) {
    core::log::warn(kMigrationTarget, fmt::format("account migration: adopted {} legacy entries into {}", total, folder));
  }
}

void migrate_account_storage(std::int64_t user_id) { migrate_account_storage(user_id, account_storage_roots()); }

}  // namespace quorvil::account_switch
