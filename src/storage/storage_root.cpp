/*
 * Resolves where meetings are stored: picks a writable sessions folder, narrows it to the
 * signed-in account, and builds the paths of a meeting below it. An ActiveAccount root is looked
 * up again at each use, so its folder follows the current sign-in, whereas Account and Fixed roots
 * already name their final folder. Most path builders go through scoped_storage_root; some report
 * a missing sign-in as an error and others fall back to a path.
 */
#include "storage/storage_root.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/paths.h"
#include "storage/temp_names.h"

namespace quorvil::storage {
namespace {

namespace fs = std::filesystem;

// Only prepends the working folder; links and ".." stay as they are, so the path need not exist.
StorageResult<fs::path> absolute_of(const fs::path& path) {
  if (path.is_absolute()) return path;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return std::unexpected(SessionStorageError::io(ec));
  return cwd / path;
}

// Creates a real folder because permission bits alone do not show a read-only mount or a full
// disk.
StorageStatus probe_folder(const fs::path& folder) {
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    fs::path probe = folder / (".probe-" + random_alphanumeric(6));
    if (::mkdir(probe.c_str(), 0777) == 0) {
      std::error_code ignored;
      // A failed cleanup does not matter to the answer: the mkdir has already proved the folder
      // writable.
      fs::remove_all(probe, ignored);
      return {};
    }
    // A taken name is retried under a new random one. An interrupted call uses up an attempt too,
    // so the loop is bounded.
    if (errno == EEXIST || errno == EINTR) continue;
    return std::unexpected(SessionStorageError::io(std::error_code(errno, std::generic_category())));
  }
  return std::unexpected(
      SessionStorageError::io(kTooManyTemporaryFiles, std::make_error_code(std::errc::file_exists)));
}

}  // namespace

fs::path configured_sessions_root() { return *core::base_folder(core::BaseFolder::Sessions); }

fs::path user_data_dir() { return *core::base_folder(core::BaseFolder::UserData); }

// Answers the path as it was given; the absolute form serves only the probe.
StorageResult<fs::path> ensure_writable_dir(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return std::unexpected(SessionStorageError::io(ec));
  auto absolute = absolute_of(path);
  if (!absolute) return std::unexpected(absolute.error());
  if (auto probed = probe_folder(*absolute); !probed) return std::unexpected(probed.error());
  return path;
}

StorageRoot resolve_sessions_root() {
  fs::path candidate = configured_sessions_root();
  if (ensure_writable_dir(candidate)) return StorageRoot::active_account(candidate);
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  // Without a working folder the fallback stays relative, as ./.quorvil/sessions.
  fs::path fallback = (ec ? fs::path(".") : cwd) / ".quorvil" / "sessions";
  (void)ensure_writable_dir(fallback);
  return StorageRoot::active_account(fallback);
}

StorageResult<fs::path> scoped_storage_root(const StorageRoot& root) {
  if (root.kind() != StorageRoot::Kind::ActiveAccount) return root.path();
  auto account = account_storage_root(root);
  if (!account) return std::unexpected(account.error());
  return account->path();
}

StorageResult<fs::path> scoped_storage_path(const StorageRoot& root, const fs::path& relative) {
  auto folder = scoped_storage_root(root);
  if (!folder) return std::unexpected(folder.error());
  return *folder / relative;
}

// Fixes the account at this moment: the result is an Account root, which a later sign-in change
// does not move. As scoped_storage_root returns such a root's path unchanged, the account folder
// is not added twice.
StorageResult<StorageRoot> account_storage_root(const StorageRoot& root) {
  if (root.kind() != StorageRoot::Kind::ActiveAccount) return root;
  auto scope = active_account_scope();
  if (!scope) return std::unexpected(SessionStorageError::not_signed_in());
  return StorageRoot::account(*scope, root.path() / account_scope_for_user(*scope));
}

StorageResult<ResolvedStorageRoot> ensure_scoped_storage_root(const StorageRoot& root) {
  std::optional<UserId> user;
  if (root.kind() == StorageRoot::Kind::ActiveAccount) {
    user = active_account_scope();
    if (!user) return std::unexpected(SessionStorageError::not_signed_in());
  } else if (root.kind() == StorageRoot::Kind::Account) {
    user = root.user_id();
  }
  auto folder = scoped_storage_root(root);
  if (!folder) return std::unexpected(folder.error());
  // scoped_storage_root reads the active account on its own, so a switch in between could pair one
  // user's id with another user's folder. Reading the account again exposes that.
  if (root.kind() == StorageRoot::Kind::ActiveAccount && active_account_scope() != user) {
    // The account switched while the root was being resolved.
    return std::unexpected(SessionStorageError::not_signed_in());
  }

  fs::path resolved;
  struct stat status{};
  // An existing folder is made canonical, with links resolved; one that cannot be reached yet is
  // only made absolute.
  if (!folder->empty() && ::stat(folder->c_str(), &status) == 0) {
    std::error_code ec;
    resolved = fs::canonical(*folder, ec);
    if (ec) return std::unexpected(SessionStorageError::io(ec));
  } else {
    // Refused here because absolute_of would turn an empty path into the working folder.
    if (folder->empty()) {
      return std::unexpected(SessionStorageError::io("cannot make an empty path absolute",
                                                     std::make_error_code(std::errc::invalid_argument)));
    }
    auto absolute = absolute_of(*folder);
    if (!absolute) return std::unexpected(absolute.error());
    resolved = std::move(*absolute);
  }

  // A Fixed root has no user, so it has to return before *user is read.
  if (root.kind() == StorageRoot::Kind::Fixed) return ResolvedStorageRoot{StorageRoot::fixed(resolved), std::nullopt};
  return ResolvedStorageRoot{StorageRoot::account(*user, resolved), user};
}

fs::path scoped_sessions_root_or_unscoped(const StorageRoot& root) {
  if (auto scoped = scoped_storage_root(root)) return *scoped;
  return root.path();
}

// Never fails: without a sign-in, root /s and id m1 give /s/__unscoped__/m1, apart from the
// account folders. The id is joined unchecked; checked_session_dir_path is the variant that tests
// it first.
fs::path session_dir_path(const StorageRoot& root, std::string_view session_id) {
  if (auto scoped = scoped_storage_root(root)) return *scoped / session_id;
  return root.path() / "__unscoped__" / session_id;
}

fs::path session_data_dir(const StorageRoot& root, std::string_view session_id) {
  return session_dir_path(root, session_id) / "data";
}

fs::path todos_json_path(const StorageRoot& root, std::string_view session_id) {
  return session_data_dir(root, session_id) / "todos.json";
}

// Refuses whole names only, so "a..b" passes while ".." and "a/b" do not. The character set below
// needs its explicit length of 3, or it would end before its own NUL.
bool is_plain_path_component(std::string_view text) {
  if (text.empty() || text == "." || text == "..") return false;
  // A NUL would end the name early at the system call, naming another file.
  return text.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Only a bad id is an error here; a missing sign-in still yields the unscoped path.
StorageResult<fs::path> checked_session_dir_path(const StorageRoot& root, std::string_view session_id) {
  if (!is_plain_path_component(session_id)) {
    return std::unexpected(SessionStorageError::invalid_path(std::string(kInvalidSessionId)));
  }
  return session_dir_path(root, session_id);
}

}  // namespace quorvil::storage
