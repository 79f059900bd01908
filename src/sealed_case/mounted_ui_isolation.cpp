/*
 * Compares the running self-check's record with the live process and returns nothing or a refusal
 * code. The comparison runs as a callback over that record, so one mismatch in root, account or
 * folders yields the changed code, and a callback that never ran yields the mode code.
 */
#include "sealed_case/mounted_ui_isolation.h"

#include "core/environment.h"
#include "sealed_case/ui_check_state.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "sealed_case/ui_check_root_marker.h"

namespace quorvil::sealed_case {
namespace fs = std::filesystem;
namespace {

// Compared as paths: a repeated or trailing separator makes no difference.
bool same_path(const fs::path& a, const fs::path& b) {
  auto normal = [](const fs::path& p) {
    fs::path n = p.lexically_normal();
    // A trailing separator leaves an empty filename: "/r//home/" normalizes to "/r/home/", and the
    // parent step gives "/r/home". This is purely lexical, so links are not resolved.
    return n.has_filename() || n == n.root_path() ? n : n.parent_path();
  };
  return normal(a) == normal(b);
}

}  // namespace

std::optional<std::string_view> check_mounted_ui_isolation(const fs::path& root) {
  constexpr std::string_view kChanged = "fixture_isolation_changed";
  std::optional<std::string_view> outcome;
  const bool running = inspect_ui_check_state([&](const UiCheckState& state) {
    const auto user = storage::active_account_scope();
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    const auto home = core::environment_variable("HOME");
    // The order matters: both accounts and HOME are tested for presence before they are
    // dereferenced.
    const bool isolated = !state.fresh_readback && same_path(state.data_root, root) && is_standalone_ui_root(root) && user &&
                          state.recorded_account && *user == *state.recorded_account &&
                          same_path(storage::configured_sessions_root(), root / "sessions") && !ec && same_path(cwd, root) &&
                          home && same_path(*home, root / "home");
    if (!isolated) outcome = kChanged;
  });
  if (!running) return "fixed_ui_mode_required";
  return outcome;
}

}  // namespace quorvil::sealed_case
