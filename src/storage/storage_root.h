// Where the meeting store keeps its meeting folders and how a meeting id becomes a path.
// Layout: <sessions root>/<account scope id>/<meeting id>/{session.json, data/, ...}; with no
// active account, meeting paths point into <root>/__unscoped__.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "storage/account_scope.h"
#include "storage/storage_error.h"

namespace quorvil::storage {

class StorageRoot {
 public:
  enum class Kind {
    ActiveAccount,  // the sessions root; the account folder follows the active account scope
    Fixed,          // a folder used as it is, with no account folder
    Account,        // the folder of one account, already resolved; ignores later switches
  };

  static StorageRoot active_account(std::filesystem::path root) { return {Kind::ActiveAccount, std::move(root), {}}; }
  static StorageRoot fixed(std::filesystem::path folder) { return {Kind::Fixed, std::move(folder), {}}; }
  static StorageRoot account(UserId user_id, std::filesystem::path folder) {
    return {Kind::Account, std::move(folder), user_id};
  }

  Kind kind() const { return m_kind; }
  // The root (ActiveAccount), the folder (Fixed) or the account's folder (Account).
  const std::filesystem::path& path() const { return m_path; }
  // The account of an Account root.
  std::optional<UserId> user_id() const { return m_user_id; }

  friend bool operator==(const StorageRoot&, const StorageRoot&) = default;

 private:
  StorageRoot(Kind kind, std::filesystem::path path, std::optional<UserId> user_id)
      : m_kind(kind), m_path(std::move(path)), m_user_id(user_id) {}

  Kind m_kind;
  std::filesystem::path m_path;
  std::optional<UserId> m_user_id;
};

// A root pinned to one account for the length of one operation: compare `expected_scope`
// with active_account_scope() before writing, to refuse work that would land in another
// account's folder.
struct ResolvedStorageRoot {
  StorageRoot root;                     // Fixed or Account, never ActiveAccount
  std::optional<UserId> expected_scope;  // none for a Fixed root
};

// The candidate sessions root (QUORVIL_SESSIONS_DIR, QUORVIL_DATA_DIR/sessions, the data folder).
std::filesystem::path configured_sessions_root();
// The per-user data folder of other subsystems' files; neither created nor checked here.
std::filesystem::path user_data_dir();

// Creates the folder and proves that a folder can be made in it; answers the path as given.
StorageResult<std::filesystem::path> ensure_writable_dir(const std::filesystem::path& path);

// The configured root when it is usable, else <working directory>/.quorvil/sessions (even when
// that is not usable either). Never fails; probes the disk on every call.
StorageRoot resolve_sessions_root();

// The folder that holds the meeting folders; NotSignedIn for an ActiveAccount root with no
// active account. Touches nothing.
StorageResult<std::filesystem::path> scoped_storage_root(const StorageRoot& root);
// scoped_storage_root joined with `relative` (a meeting id, say); touches nothing.
StorageResult<std::filesystem::path> scoped_storage_path(const StorageRoot& root, const std::filesystem::path& relative);
// The root with its account folder found once, for work that makes many paths under it: an
// ActiveAccount root becomes the Account root of the active account, whose folder is
// scoped_storage_root's (not made absolute, unlike ensure_scoped_storage_root); a Fixed or
// Account root stays as it is. NotSignedIn with no active account. Touches nothing.
StorageResult<StorageRoot> account_storage_root(const StorageRoot& root);
// Pins the root to the active (or its own) account and makes it absolute; creates nothing.
StorageResult<ResolvedStorageRoot> ensure_scoped_storage_root(const StorageRoot& root);
// scoped_storage_root, or the root's own path when no account is active.
std::filesystem::path scoped_sessions_root_or_unscoped(const StorageRoot& root);

// The meeting folder. The id is not checked here: ids from the front end or from files are
// checked with is_plain_path_component first (see checked_session_dir_path).
std::filesystem::path session_dir_path(const StorageRoot& root, std::string_view session_id);
std::filesystem::path session_data_dir(const StorageRoot& root, std::string_view session_id);
std::filesystem::path todos_json_path(const StorageRoot& root, std::string_view session_id);

// Not empty, no "/", "\\" or NUL, not "." or "..".
bool is_plain_path_component(std::string_view text);

// session_dir_path for an id from outside: InvalidPath "Invalid session ID" when the id is
// not a plain path component.
StorageResult<std::filesystem::path> checked_session_dir_path(const StorageRoot& root, std::string_view session_id);

}  // namespace quorvil::storage
