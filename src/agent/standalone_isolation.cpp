#include "agent/standalone_isolation.h"

#include <fstream>
#include <iterator>
#include <string>

#include "core/environment.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"

namespace quorvil::agent {
namespace fs = std::filesystem;

namespace {

// `name` in `root` is a regular file (not a link) holding exactly `content`.
bool holds_marker(const fs::path& root, std::string_view name, std::string_view content) {
  const fs::path marker = root / name;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(marker, ec)) || ec) return false;
  std::ifstream in(marker, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return in.good() || in.eof() ? text == content : false;
}

}  // namespace

bool is_standalone_features_root(const fs::path& root) {
  return holds_marker(root, kStandaloneFeaturesMarker, kStandaloneFeaturesMarkerContent);
}

std::optional<std::string_view> check_standalone_isolation(const fs::path& root) {
  constexpr std::string_view kChanged = "fixture_isolation_changed";
  if (!is_standalone_features_root(root)) return kChanged;
  auto user = storage::active_account_scope();
  if (!user || *user != 0) return kChanged;
  std::error_code ec;
  fs::path cwd = fs::canonical(fs::current_path(ec), ec);
  if (ec || cwd != root) return kChanged;
  const auto home = core::environment_variable("HOME");
  if (!home || fs::path(*home) != root / "home") return kChanged;
  if (storage::configured_sessions_root() != root / "sessions") return kChanged;
  return std::nullopt;
}

}  // namespace quorvil::agent
