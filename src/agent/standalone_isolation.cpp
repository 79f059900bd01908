#include "agent/standalone_isolation.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "storage/account_scope.h"
#include "storage/storage_root.h"

namespace quorvil::agent {
namespace fs = std::filesystem;

bool is_standalone_features_root(const fs::path& root) {
  const fs::path marker = root / kStandaloneFeaturesMarker;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(marker, ec)) || ec) return false;
  std::ifstream in(marker, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return in.good() || in.eof() ? content == kStandaloneFeaturesMarkerContent : false;
}

std::optional<std::string_view> check_standalone_isolation(const fs::path& root) {
  constexpr std::string_view kChanged = "fixture_isolation_changed";
  if (!is_standalone_features_root(root)) return kChanged;
  auto user = sessions::active_account_scope();
  if (!user || *user != 0) return kChanged;
  std::error_code ec;
  fs::path cwd = fs::canonical(fs::current_path(ec), ec);
  if (ec || cwd != root) return kChanged;
  const char* home = std::getenv("HOME");
  if (home == nullptr || fs::path(home) != root / "home") return kChanged;
  if (sessions::configured_sessions_root() != root / "sessions") return kChanged;
  return std::nullopt;
}

}  // namespace quorvil::agent
