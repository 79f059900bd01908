/*
 * Decides where the feature check may run and then moves the process there. The copy is located
 * first because the root is compared with it; the root is then validated, and only a validated
 * root is handed to the isolation step. That last step changes process-wide state, the environment
 * and the active account, so what must come from the user's own environment has to be read before
 * it.
 */
#include "selfcheck/feature_check/feature_root.h"

#include <string>
#include <vector>

#include "agent/standalone_isolation.h"
#include "core/environment.h"
#include "selfcheck/chat/fixture_paths.h"
#include "selfcheck/check_code.h"
#include "selfcheck/contained_paths.h"
#include "selfcheck/runtime_isolation.h"
#include "storage/account_scope.h"

namespace quorvil::selfcheck::feature {
namespace fs = std::filesystem;
namespace {

// With a root of /r, QUORVIL_DATA_DIR becomes /r/data, and the other two follow the same pattern.
constexpr std::pair<const char*, const char*> kStorageFolders[] = {
    {"QUORVIL_SESSIONS_DIR", "sessions"}, {"QUORVIL_ARTIFACTS_DIR", "artifacts"}, {"QUORVIL_DATA_DIR", "data"}};

// A listing error ends the loop with the error set and counts as not fresh. An empty folder also
// fails, as does one holding the marker and a data folder, since that gives two names.
bool holds_only_marker(const fs::path& root) {
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().native());
  }
  return !ec && names.size() == 1 && names.front() == agent::kStandaloneFeaturesMarker;
}

// TMPDIR when set, else the system's temporary folder, canonical.
core::Result<fs::path> temporary_folder() {
  const auto variable = core::environment_variable("TMPDIR");
  return chat::canonicalize_fixture_path(variable && !variable->empty() ? fs::path(*variable) : fs::path("/tmp"));
}

}  // namespace

core::Result<fs::path> locate_feature_check_copy(const std::optional<fs::path>& checkout) {
  std::error_code ec;
  const fs::path reported = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return check_failure("copied_app_required");
  auto executable = chat::canonicalize_fixture_path(reported);
  if (!executable) return std::unexpected(executable.error());
  // Without an existing checkout there is nothing to prove the copy lies outside of, so the check
  // refuses to run.
  if (!checkout || !fs::exists(*checkout, ec)) return check_failure("copied_app_required");
  auto copy = locate_copied_app_bundle(*executable, checkout);
  if (!copy) return check_failure("copied_app_required");
  return std::move(*copy);
}

core::Result<fs::path> validate_feature_check_root(std::string_view root, const fs::path& copy, bool require_fresh,
                                                   const std::optional<fs::path>& checkout) {
  if (root.empty() || root.front() != '/') return check_failure("marked_root_required");
  const fs::path given(root);
  std::error_code ec;
  // The link test has to look at the path as given, because the canonical form has already
  // followed the link.
  if (fs::is_symlink(fs::symlink_status(given, ec)) || !fs::is_directory(given, ec)) {
    return check_failure("marked_root_required");
  }
  auto canonical = chat::canonicalize_fixture_path(given);
  if (!canonical) return std::unexpected(canonical.error());
  if (!checkout) return check_failure("isolated_root_required");
  // The error code set here is read again in the comparison below, where a failure falls back to
  // the checkout path as given. Nothing in between may reuse it.
  const fs::path checkout_root = fs::weakly_canonical(*checkout, ec);
  auto temporary = temporary_folder();
  if (!temporary) return std::unexpected(temporary.error());
  // Canonical paths are compared, so a link cannot hide that one folder lies inside another.
  if (core::nested_either_way(*canonical, copy) || core::nested_either_way(*canonical, ec ? *checkout : checkout_root) ||
      starts_with_components(*canonical, *temporary)) {
    return check_failure("isolated_root_required");
  }
  if (!agent::is_standalone_features_root(*canonical)) return check_failure("marked_root_required");
  // Only a first run needs a fresh root; a readback expects the files that run left behind.
  if (require_fresh && !holds_only_marker(*canonical)) return check_failure("fresh_root_required");
  return std::move(*canonical);
}

core::Status isolate_feature_check_environment(const fs::path& root) {
  // This comes first because it clears the inherited variables; the storage variables set below
  // would otherwise be lost.
  if (!isolate_runtime_check_environment(root)) return check_failure("isolation_failed");
  for (const auto& [variable, folder] : kStorageFolders) {
    const fs::path path = root / folder;
    std::error_code ec;
    // An existing folder is no error here, which lets the readback reuse the first run's folders.
    // The tests after it refuse a link or a plain file of that name.
    fs::create_directory(path, ec);
    if (ec || fs::is_symlink(fs::symlink_status(path, ec)) || !fs::is_directory(path, ec) ||
        !core::set_environment_variable(variable, path.string())) {
      return check_failure("isolation_failed");
    }
  }
  storage::set_active_account_scope(storage::UserId{0});
  return core::ok();
}

}  // namespace quorvil::selfcheck::feature
