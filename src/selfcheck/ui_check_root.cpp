/*
 * Decides whether a folder may serve as the check's root, and moves the process's environment into
 * it. locate_ui_check_place only looks: it resolves the running copy, the checkout, the root and
 * the account's home, and compares them as resolved paths. isolate_ui_check_environment then
 * changes the process and creates the folders. It relies on the resolved root from the first step,
 * since data_location compares each folder with its resolved form.
 */
#include "selfcheck/ui_check_root.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/environment.h"
#include "selfcheck/check_code.h"
#include "selfcheck/contained_paths.h"
#include "selfcheck/runtime_isolation.h"
#include "sealed_case/ui_check_root_marker.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;
namespace {

struct DataLocation {
  const char* variable;
  const char* folder;
};
// Some variables share a folder: HOME and USERPROFILE both lead to "home", XDG_DATA_HOME and
// QUORVIL_DATA_DIR both to "data". Making a folder must therefore succeed when it already exists.
constexpr DataLocation kDataLocations[] = {
    {"HOME", "home"},           {"USERPROFILE", "home"},      {"XDG_CONFIG_HOME", "config"},
    {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"},  {"TMPDIR", "tmp"},
    {"QUORVIL_SESSIONS_DIR", "sessions"}, {"QUORVIL_ARTIFACTS_DIR", "artifacts"}, {"QUORVIL_DATA_DIR", "data"},
};

// What the program needs to reach the desktop session it is started in, kept when set.
constexpr const char* kDesktopVariables[] = {"DISPLAY",         "XAUTHORITY",
                                             "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
                                             "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER"};

bool inside(const fs::path& path, const fs::path& folder) { return starts_with_components(path, folder); }

// canonical follows the links and needs an existing path, so a missing one gives nullopt.
std::optional<fs::path> resolved_path(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return resolved;
}

// The account's home from the user database, never from HOME.
std::optional<fs::path> account_home() {
  const passwd* entry = ::getpwuid(::getuid());
  if (!entry || !entry->pw_dir || entry->pw_dir[0] != '/') return std::nullopt;
  return resolved_path(entry->pw_dir);
}

// A root with the marker and a "home" folder gives two names and is refused, so a root already
// used by a first process cannot start another. An empty root or a failed listing is refused as
// well.
bool holds_only_ui_marker(const fs::path& root) {
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().native());
  }
  return !ec && names.size() == 1 && names.front() == sealed_case::kStandaloneUiMarker;
}

core::Result<std::pair<fs::path, fs::path>> locate_copy() {
  std::error_code ec;
  const fs::path reported = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return check_failure("copied_app_required");
  auto executable = resolved_path(reported);
  if (!executable) return check_failure("fixture_path_invalid");
  // The build tree's executable, or one outside its copy's "bin" folder, is no installed copy.
  auto copy = locate_copied_app_bundle(*executable, build_checkout_root());
  if (!copy) return check_failure("copied_app_required");
  return std::pair{*executable, *copy};
}

// The wanted values are copied out first, because clearing removes them with everything else. A
// variable that was not set stays unset.
core::Status keep_desktop_variables_only() {
  std::vector<std::pair<std::string, std::string>> kept;
  for (const char* name : kDesktopVariables) {
    if (auto value = core::environment_variable(name)) kept.emplace_back(name, std::move(*value));
  }
  // An environment that cannot be emptied would leave the check open to its caller.
  if (!core::clear_environment()) std::abort();
  for (const auto& [name, value] : kept) {
    if (!core::set_environment_variable(name, value)) return check_failure("isolation_failed");
  }
  return core::ok();
}

core::Status data_location(const fs::path& root, const DataLocation& location) {
  const fs::path folder = root / location.folder;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return check_failure("isolation_failed");
  auto resolved = resolved_path(folder);
  if (!resolved) return check_failure("fixture_path_invalid");
  // A link anywhere on the way makes the resolved path differ from the folder. This works only
  // with a root that is already resolved: a linked root would fail here even with plain folders
  // inside it.
  if (*resolved != folder || fs::is_symlink(fs::symlink_status(folder, ec))) return check_failure("isolation_failed");
  // Set last, so the variable never names a folder that has not passed the tests above.
  if (!core::set_environment_variable(location.variable, folder.string())) return check_failure("isolation_failed");
  return core::ok();
}

}  // namespace

core::Result<UiCheckPlace> locate_ui_check_place(std::string_view root, bool readback,
                                                 const std::optional<fs::path>& checkout) {
  auto located = locate_copy();
  if (!located) return std::unexpected(located.error());
  auto [executable, copy] = *located;
  std::error_code ec;
  // The checkout must be known and present, since the separation tests below cannot be made
  // without it.
  if (!checkout || !fs::is_directory(*checkout, ec)) return check_failure("isolated_root_required");
  const fs::path checkout_root = resolved_path(*checkout).value_or(*checkout);

  const fs::path given(root);
  // The link test looks at the path as given; once resolved, a link would no longer show.
  if (root.empty() || !given.is_absolute() || fs::is_symlink(fs::symlink_status(given, ec)) ||
      !fs::is_directory(given, ec)) {
    return check_failure("marked_root_required");
  }
  auto place = resolved_path(given);
  if (!place) return check_failure("fixture_path_invalid");
  const auto temporary = resolved_path("/tmp");
  // Containment is tested both ways, because a root above the copy or the checkout would enclose
  // it just as a root below would lie in it. With /tmp only one way counts: /tmp/check is refused.
  // If /tmp cannot be resolved, that one test falls away.
  if (inside(*place, copy) || inside(copy, *place) || inside(*place, checkout_root) ||
      inside(checkout_root, *place) || inside(copy, checkout_root) || (temporary && inside(*place, *temporary))) {
    return check_failure("isolated_root_required");
  }
  auto home = account_home();
  if (!home) return check_failure("home_unavailable");
  // The root must lie below the account's home; the home itself is refused.
  if (!inside(*place, *home) || *place == *home) return check_failure("private_user_root_required");
  if (!sealed_case::is_standalone_ui_root(*place)) return check_failure("marked_root_required");
  // Only a first process needs a root with nothing but the marker; a readback comes to one that
  // already holds the first process's files.
  if (!readback && !holds_only_ui_marker(*place)) return check_failure("fresh_root_required");
  return UiCheckPlace{executable, copy, *place};
}

// Clearing must come first, or it would wipe the variables set after it.
core::Status isolate_ui_check_environment(const fs::path& root) {
  if (auto cleared = keep_desktop_variables_only(); !cleared) return cleared;
  for (const auto& location : kDataLocations) {
    if (auto made = data_location(root, location); !made) return made;
  }
  // PATH is fixed to system folders, so programs are not looked up through the caller's PATH. The
  // working directory becomes the root, so relative paths resolve inside it.
  if (!core::set_environment_variable("PATH", "/usr/bin:/bin:/usr/sbin:/sbin") ||
      !core::set_environment_variable("LANG", "en_US.UTF-8") || ::chdir(root.c_str()) != 0) {
    return check_failure("isolation_failed");
  }
  return core::ok();
}

}  // namespace quorvil::selfcheck
