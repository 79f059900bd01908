/*
 * Turns a folder's role into a path, taking environment variables first and defaults under the
 * home folder after them. Variables are read under two rules: absolute_env drops an empty or
 * relative value, while override_env keeps both. Folders build on one another, so a new
 * XDG_DATA_HOME moves the support folder and the logs, and also the sessions and user files unless
 * an override places those. No folder is created here or checked for existence.
 */
#include "core/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <string>

#include "core/environment.h"
#include "core/text.h"

namespace quorvil::core {
namespace {

using std::filesystem::path;

std::optional<path> absolute_env(const char* name) {
  const auto value = environment_variable(name);
  if (!value || value->empty()) return std::nullopt;
  path p(*value);
  // Relative XDG values are invalid and ignored.
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<path> home() {
  if (auto from_env = absolute_env("HOME")) return from_env;
  // Reached when HOME is unset, empty or relative. The entry lies in static storage that a later
  // lookup may overwrite, so its folder is copied into a path at once.
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir) {
    path p(entry->pw_dir);
    if (p.is_absolute()) return p;
  }
  return std::nullopt;
}

std::optional<path> xdg(const char* variable, const char* home_relative) {
  if (auto from_env = absolute_env(variable)) return from_env;
  if (auto h = home()) return *h / home_relative;
  return std::nullopt;
}

// A variable that is set counts even when empty; one that is not valid UTF-8 counts as unset.
std::optional<std::string> override_env(const char* name) {
  auto value = environment_variable(name);
  if (!value || !core::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// Without any home folder the result is relative, so it depends on the working directory at the
// time of use.
path app_support_or_local() {
  if (auto support = base_folder(BaseFolder::AppSupport)) return *support;
  return path(".") / kProductFolderName;
}

path working_directory_or_dot() {
  std::error_code ec;
  path cwd = std::filesystem::current_path(ec);
  return ec ? path(".") : cwd;
}

}  // namespace

std::optional<path> base_folder(BaseFolder folder) {
  switch (folder) {
    case BaseFolder::Home:
      return home();
    case BaseFolder::AppSupport:
      if (auto data = xdg("XDG_DATA_HOME", ".local/share")) return *data / kProductFolderName;
      return std::nullopt;
    case BaseFolder::Logs:
      if (auto support = base_folder(BaseFolder::AppSupport)) return *support / "logs";
      return std::nullopt;
    case BaseFolder::Cache:
      if (auto cache = xdg("XDG_CACHE_HOME", ".cache")) return *cache / kProductFolderName;
      return std::nullopt;
    case BaseFolder::ConfigHome:
      return xdg("XDG_CONFIG_HOME", ".config");
    case BaseFolder::Autostart:
      if (auto config = xdg("XDG_CONFIG_HOME", ".config")) return *config / "autostart";
      return std::nullopt;
    case BaseFolder::DataHome:
      return xdg("XDG_DATA_HOME", ".local/share");
    case BaseFolder::Runtime:
      return absolute_env("XDG_RUNTIME_DIR");
    case BaseFolder::Sessions:
      if (auto sessions = override_env("QUORVIL_SESSIONS_DIR")) return path(*sessions);
      // An empty value still wins here: joining it with "sessions" gives the relative path
      // "sessions", not the default.
      if (auto data = override_env("QUORVIL_DATA_DIR")) return path(*data) / "sessions";
      return app_support_or_local() / "sessions";
    case BaseFolder::UserData:
      if (auto data = override_env("QUORVIL_DATA_DIR")) return path(*data) / "user";
      return app_support_or_local() / "user";
    case BaseFolder::Installation:
      return app_support_or_local();
    case BaseFolder::Artifacts:
      if (auto artifacts = override_env("QUORVIL_ARTIFACTS_DIR")) {
        auto trimmed = core::trim(*artifacts);
        // Unlike the overrides above, a value of blanks alone falls through to the default.
        if (!trimmed.empty()) return path(std::string(trimmed));
      }
      return working_directory_or_dot() / ".quorvil" / "artifacts";
  }
  return std::nullopt;
}

}  // namespace quorvil::core
