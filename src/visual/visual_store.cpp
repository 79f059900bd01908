#include "visual/visual_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/file_io.h"
#include "storage/account_scope.h"
#include "storage/file_replace.h"
#include "storage/file_system_seam.h"
#include "storage/storage_root.h"

namespace quorvil::visual {
namespace {

namespace fs = std::filesystem;

bool is_valid_session_id(std::string_view id) {
  return !id.empty() && id != "." && id != ".." && id.find_first_of(std::string_view("/:\\\0", 4)) == id.npos;
}

enum class Entry { Missing, Directory, Other };

Entry examine(const fs::path& path) {
  struct stat status{};
  if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT ? Entry::Missing : Entry::Other;
  return S_ISDIR(status.st_mode) ? Entry::Directory : Entry::Other;
}

std::optional<fs::path> canonical_form(const fs::path& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return fs::path(resolved);
}

core::Result<fs::path> outside() { return core::fail(std::string(kOutsideOwnedSession)); }

// The four levels below the canonical root, each a real folder (not a link) or, for the last
// two, missing. A level that is a folder itself under a canonical folder is canonical too, as
// no level is "." or "..": the path needs no resolving.
core::Result<fs::path> walk_down(fs::path current, const std::array<std::string, 4>& levels) {
  for (std::size_t level = 0; level < levels.size(); ++level) {
    current /= levels[level];
    switch (examine(current)) {
      case Entry::Missing:
        if (level < 2) return outside();
        continue;
      case Entry::Other:
        return outside();
      case Entry::Directory:
        continue;
    }
  }
  return current;
}

core::Status fail_removing(const fs::path& temp, std::string_view message) {
  (void)storage::remove_file_if_present(temp);
  return core::fail(std::string(message));
}

}  // namespace

core::Result<fs::path> visual_context_dir_for_session(std::string_view session_id) {
  if (!is_valid_session_id(session_id)) return core::fail(std::string(kInvalidSessionId));
  return visual_context_dir_in(storage::resolve_sessions_root().path(), session_id);
}

core::Result<fs::path> visual_context_dir_in(const fs::path& sessions_root, std::string_view session_id) {
  if (!is_valid_session_id(session_id)) return core::fail(std::string(kInvalidSessionId));
  // Held to the end, so that no account switch falls between the scope and the checked path.
  storage::ActiveAccountReadGuard account;
  const auto user = account.scope();
  if (!user) return core::fail(std::string(kSignInNeeded));
  const std::string scope = storage::account_scope_for_user(*user);
  if (!storage::is_plain_path_component(scope)) return core::fail(std::string(kInvalidAccountPartition));
  if (examine(sessions_root) != Entry::Directory) return outside();
  auto root = canonical_form(sessions_root);
  if (!root) return outside();
  return walk_down(std::move(*root), {scope, std::string(session_id), "data", "visual-context"});
}

core::Result<fs::path> visual_context_dir_again(const fs::path& visual_dir, std::string_view session_id) {
  // The folder is always four levels below its root: account, meeting, "data", "visual-context".
  return visual_context_dir_in(visual_dir.parent_path().parent_path().parent_path().parent_path(), session_id);
}

core::Status write_visual_file_atomic(const fs::path& path, std::string_view bytes) {
  const fs::path folder = path.parent_path();
  if (folder.empty() || path.filename().empty()) return core::fail("Invalid visual-context directory");
  auto temp = storage::create_temporary_file(folder);
  if (!temp) return core::fail("Could not create visual-context file");
  auto& seam = storage::file_system_seam();
  if (seam.write(temp->fd.get(), bytes)) {
    return fail_removing(temp->path, "Could not write visual-context file");
  }
  if (seam.sync(temp->fd.get())) return fail_removing(temp->path, "Could not flush visual-context file");
  if (temp->fd.close()) return fail_removing(temp->path, "Could not write visual-context file");
  if (seam.rename(temp->path, path)) return fail_removing(temp->path, "Could not save visual-context file");
  // The rename is on the device only once the folder is: a reference reported saved must
  // survive a power loss.
  if (core::flush_folder(folder)) return core::fail("Could not flush visual-context file");
  return core::ok();
}

core::PoisonableMutex& visual_storage_lock() {
  static core::PoisonableMutex lock;
  return lock;
}

}  // namespace quorvil::visual
