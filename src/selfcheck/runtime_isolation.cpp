/*
 * Proves that the running program sits in an installed copy and that the given root is marked and
 * apart from that copy and the checkout, then replaces the process environment with a private one
 * inside the root. The mode code calls the steps in that order: the root test needs the canonical
 * copy, and the isolation makes folders in a root that has already been accepted. Nothing is
 * written to disk before that last step.
 */
#include "selfcheck/runtime_isolation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "core/environment.h"
#include "selfcheck/check_code.h"
#include "selfcheck/contained_paths.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kPrivatePath = "/usr/bin:/bin:/usr/sbin:/sbin";
constexpr std::string_view kPrivateLang = "en_US.UTF-8";

struct PrivateFolder {
  const char* variable;
  const char* folder;
};
// HOME and USERPROFILE share one folder, so the later entry finds it already made and reuses it.
constexpr PrivateFolder kPrivateFolders[] = {
    {"HOME", "home"},           {"USERPROFILE", "home"},  {"XDG_CONFIG_HOME", "config"},
    {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"}, {"TMPDIR", "tmp"},
};

// The marker's bytes when it is a regular file (links followed) of exactly the marker's size.
std::optional<std::string> read_runtime_marker(const fs::path& root) {
  struct stat info {};
  const fs::path marker = root / kRuntimeMarker;
  if (::stat(marker.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // The size is tested before the read, so a file that is not exactly 41 bytes long is refused
  // without being loaded.
  if (static_cast<std::size_t>(info.st_size) != kRuntimeMarkerContent.size()) return std::nullopt;
  std::ifstream in(marker, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool holds_only_marker(const fs::path& root) {
  std::error_code ec;
  fs::directory_iterator entries(root, ec);
  if (ec) return false;
  std::vector<std::string> names;
  for (auto it = entries; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    names.push_back(it->path().filename().native());
  }
  // A failed increment turns the iterator into the end iterator and so leaves the loop; without
  // this second test a listing cut short could pass as complete.
  if (ec) return false;
  return names.size() == 1 && names.front() == kRuntimeMarker;
}

core::Status private_folder(const fs::path& root, const PrivateFolder& entry) {
  const fs::path path = root / entry.folder;
  std::error_code ec;
  // The status does not follow links, so a dangling link counts as present and is refused by the
  // tests below rather than passed to mkdir. An existing real folder is kept, because the parser
  // worker and the readback run on a root that the check has already filled.
  if (!fs::exists(fs::symlink_status(path, ec))) {
    if (::mkdir(path.c_str(), 0777) != 0) return check_failure("isolated_state_failed");
  }
  if (!is_path_within(path, root)) return check_failure("isolated_state_failed");
  if (!fs::is_directory(path, ec) || fs::is_symlink(fs::symlink_status(path, ec))) {
    return check_failure("isolated_state_failed");
  }
  if (!core::set_environment_variable(entry.variable, path.string())) return check_failure("isolated_state_failed");
  return core::ok();
}

}  // namespace

std::optional<fs::path> build_checkout_root() {
  // With a source folder of /work/q this builds /work/q/src, whose parent is /work/q again; an
  // empty source folder leaves the bare "src", which has no parent and gives none.
  fs::path source = fs::path(QUORVIL_SOURCE_DIR) / "src";
  if (!source.has_parent_path() || source.parent_path().empty()) return std::nullopt;
  return source.parent_path();
}

core::Result<fs::path> locate_copied_app_bundle(const fs::path& executable, const std::optional<fs::path>& checkout) {
  // For /opt/q/bin/app the folder is /opt/q/bin and the copy becomes /opt/q; a relative bin/app is
  // refused because "bin" has no parent.
  const fs::path folder = executable.parent_path();
  if (folder.filename() != "bin" || !folder.has_parent_path()) return check_failure("bundle_layout_required");
  std::error_code ec;
  const fs::path copy = fs::canonical(folder.parent_path(), ec);
  if (ec) return check_failure("bundle_layout_required");
  if (!is_path_within(executable, copy)) return check_failure("executable_outside_app");
  if (!checkout) return check_failure("compile_root_unavailable");
  // The weak form accepts a checkout path that does not exist on this machine; if resolving still
  // fails, the path is compared as given.
  fs::path checkout_root = fs::weakly_canonical(*checkout, ec);
  if (ec) checkout_root = *checkout;
  if (starts_with_components(copy, checkout_root)) return check_failure("copied_app_outside_checkout_required");
  return copy;
}

core::Result<fs::path> validate_runtime_check_root(std::string_view root, const fs::path& copy, bool require_fresh,
                                                   const std::optional<fs::path>& checkout) {
  if (root.empty() || root.front() != '/') return check_failure("marked_root_required");
  const fs::path given(root);
  std::error_code ec;
  // This must come before canonical(), which would resolve the link and hide that one was given.
  if (fs::is_symlink(fs::symlink_status(given, ec))) return check_failure("marked_root_required");
  if (!fs::is_directory(given, ec)) return check_failure("marked_root_required");
  const fs::path canonical = fs::canonical(given, ec);
  if (ec) return check_failure("marked_root_required");
  if (!checkout) return check_failure("compile_root_unavailable");
  fs::path checkout_root = fs::weakly_canonical(*checkout, ec);
  if (ec) checkout_root = *checkout;
  // Nesting is refused in both directions: a root inside the copy or checkout, and a root that
  // contains either of them.
  if (core::nested_either_way(canonical, copy) || core::nested_either_way(canonical, checkout_root)) {
    return check_failure("isolated_root_required");
  }
  if (!is_runtime_marker_content(read_runtime_marker(canonical))) return check_failure("marked_root_required");
  // The check mode asks for a fresh root. Its isolation then adds folders beside the marker, so a
  // second check on the same root stops here, while the other two modes skip the test.
  if (require_fresh && !holds_only_marker(canonical)) return check_failure("fresh_root_required");
  return canonical;
}

bool is_runtime_marker_content(const std::optional<std::string>& read) {
  return read && *read == kRuntimeMarkerContent;
}

core::Status isolate_runtime_check_environment(const fs::path& root) {
  (void)core::clear_environment();
  // The folders' variables are set after the clearing, which would otherwise wipe them. The first
  // folder that fails ends the setup, with the inherited environment already gone.
  for (const auto& entry : kPrivateFolders) {
    if (auto made = private_folder(root, entry); !made) return made;
  }
  (void)core::set_environment_variable("PATH", std::string(kPrivatePath));
  (void)core::set_environment_variable("LANG", std::string(kPrivateLang));
  if (::chdir(root.c_str()) != 0) return check_failure("isolated_cwd_failed");
  return core::ok();
}

}  // namespace quorvil::selfcheck
