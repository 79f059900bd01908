#include "agent/agent_home.h"

#include <sys/stat.h>

#include <vector>

#include "core/text.h"
#include "sidecars/runtime_discovery.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"

namespace quorvil::agent {
namespace fs = std::filesystem;
namespace {

// Makes the folder and each missing parent with mode 0700 at its creation; folders that exist
// are left as they are, and failures are left to surface where the folder is used.
void make_private_folders(const fs::path& folder) {
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path at = folder; !at.empty() && !fs::exists(fs::symlink_status(at, ec)); at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) ::mkdir(it->c_str(), 0700);
}

}  // namespace

std::string current_account_scope() {
  auto user = storage::active_account_scope();
  return user ? storage::account_scope_for_user(*user) : std::string("u0");
}

bool is_account_scope_name(std::string_view name) {
  if (name.size() < 2 || name.size() > 65 || name.front() != 'u') return false;
  for (char c : name.substr(1)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

fs::path opencode_home_dir() { return sidecars::project_root_dir() / ".quorvil" / "opencode-home"; }

fs::path shared_cache_dir() { return opencode_home_dir() / ".shared-cache"; }

fs::path sidecar_home_dir(std::string_view scope) {
  fs::path home = opencode_home_dir() / scope;
  std::error_code ec;
  // The agent server keeps the provider keys it is given under its home: the home and the
  // folders made for it are private from the start, and an older, wider home is narrowed.
  make_private_folders(home);
  ::chmod(home.c_str(), 0700);
  for (const char* sub : {".config", ".local/share", ".local/state", "AppData/Roaming", "AppData/Local"}) {
    fs::create_directories(home / sub, ec);
  }
  return home;
}

fs::path server_temporary_parent(const std::optional<fs::path>& home) {
  fs::path parent = home ? *home / "tmp" : sidecars::project_root_dir() / ".quorvil" / "agent-tmp";
  make_private_folders(parent);
  return parent;
}

fs::path scoped_sessions_root(std::string_view scope) { return storage::configured_sessions_root() / scope; }

std::string agent_directory() {
  fs::path root = scoped_sessions_root(current_account_scope());
  std::error_code ec;
  fs::create_directories(root, ec);
  return core::sanitize_utf8(root.native());
}

fs::path installed_guard_path(const fs::path& base, std::string_view scope) {
  return base / scope / ".config" / "opencode" / "plugin" / "quorvil-fs-guard.js";
}

}  // namespace quorvil::agent
