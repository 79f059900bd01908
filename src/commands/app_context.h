// The application context: everything the desktop shell needs before its first window,
// fixed when the program is built (identity, the declared windows, where the front end comes
// from, bundle and plug-in settings, package information, the default window icon, the
// compiled-in assets and the window permissions).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/asset_table.h"
#include "core/json.h"
#include "shell/permissions.h"
#include "shell/shell.h"

namespace quorvil::commands {

struct BundleSettings {
  std::vector<std::string> icons;
  std::vector<std::string> external_binaries;
  std::vector<std::string> minimum_system_versions;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<shell::WindowConfig> windows;
  std::string dev_url;
  std::string frontend_dist;
  BundleSettings bundle;
  // Plug-in name -> its settings, in insertion order.
  core::Json plugins;
};

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;
};

// "0.3.5", "1.2.3-beta.1+build.5"; nullopt for anything else.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

enum class PagePattern { Direct };

struct AppContext {
  AppConfig config;
  PackageInfo package;
  RgbaImage default_window_icon;
  std::optional<RgbaImage> app_icon;
  std::optional<RgbaImage> tray_icon;
  std::shared_ptr<const AssetProvider> assets;
  std::shared_ptr<const shell::PermissionTables> permissions;
  PagePattern pattern = PagePattern::Direct;
};

// Builds the context around the given asset provider. Stops the program when one of its
// constants does not parse (which the values here never do).
AppContext build_app_context(std::shared_ptr<const AssetProvider> assets);

// The seven declared windows in their order.
std::vector<shell::WindowConfig> declared_windows();

// The grants every window holds for the application's own pages.
shell::PermissionTables build_permission_tables();

}  // namespace quorvil::commands
