#include "agent/agent_plugins.h"

#include <fmt/format.h>

#include "core/json.h"
#include "core/log.h"
#include "core/replace_file.h"

namespace quorvil::agent {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kPluginsTarget = "quorvil::agent::plugins";
constexpr std::string_view kSeededManifest = R"({"dependencies":{"@opencode-ai/plugin":"1.2.27"}})";

core::Status guard_refused(std::string_view why) {
  core::log::warn(kPluginsTarget, "filesystem guard not installed", {{"reason", why}});
  return core::fail(std::string(kGuardRefusal));
}

fs::path config_folder(const fs::path& home) { return home / ".config" / "opencode"; }

}  // namespace

core::Status install_fs_guard(const std::optional<fs::path>& resources, const fs::path& home) {
  if (!resources) return guard_refused("the guard is not among the resources");
  auto expected = core::read_text_file(*resources / "opencode-plugin" / kGuardFileName);
  if (!expected) return guard_refused(expected.error().message);
  if (expected->empty()) return guard_refused("the guard resource is empty");
  fs::path folder = config_folder(home) / "plugin";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return guard_refused(ec.message());
  fs::path destination = folder / kGuardFileName;
  fs::file_status status = fs::symlink_status(destination, ec);
  if (fs::exists(status) && !fs::is_regular_file(status)) return guard_refused("the destination is not a regular file");
  if (auto written = core::replace_file(destination, *expected, 0600); !written) {
    return guard_refused(written.error().message);
  }
  auto installed = core::read_text_file(destination);
  if (!installed) return guard_refused(installed.error().message);
  if (*installed != *expected) return guard_refused("the installed guard differs from the resource");
  core::log::info(kPluginsTarget, "Installed and verified managed filesystem guard");
  return core::ok();
}

core::Status seed_agent_config_folder(const fs::path& home) {
  fs::path folder = config_folder(home);
  std::error_code ec;
  fs::create_directories(folder / "node_modules", ec);
  if (ec) return core::fail(fmt::format("cannot create {}: {}", (folder / "node_modules").string(), ec.message()));
  fs::path manifest = folder / "package.json";
  if (auto current = core::read_text_file(manifest); current && *current == kSeededManifest) return core::ok();
  return core::replace_file(manifest, kSeededManifest, 0600);
}

}  // namespace quorvil::agent
