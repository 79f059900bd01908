/*
 * Builds the environment the agent server is launched with: the folders it may use, those it must
 * keep out of, its home, its credentials and its tools. set_managed_environment writes what
 * depends on the account scope, home and provider, while set_tool_environment adds the tool paths
 * and start-up switches. Both write into a LaunchEnvironment owned by the caller, and neither
 * reads back what the other set. Folder lists are computed afresh on each call and passed as
 * colon-separated text.
 */
#include "agent/agent_environment.h"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "agent/agent_home.h"
#include "agent/server_password.h"
#include "core/environment.h"
#include "core/json.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "settings/api_keys_config.h"
#include "sidecars/runtime_discovery.h"
#include "storage/meeting_records.h"
#include "storage/storage_root.h"

namespace quorvil::agent {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kEnvironmentTarget = "quorvil::agent::environment";
constexpr std::string_view kConfigSchema = "https://opencode.ai/config.json";

std::string shown(const fs::path& path) { return core::sanitize_utf8(path.native()); }

std::string joined(const std::vector<std::string>& parts) { return fmt::format("{}", fmt::join(parts, ":")); }

fs::path temporary_folder() {
  const auto tmpdir = core::environment_variable("TMPDIR");
  // A TMPDIR that is set but empty counts as unset; otherwise an empty path would land in the
  // allowed roots.
  if (tmpdir && !tmpdir->empty()) return *tmpdir;
  return "/tmp";
}

// The folders of `base` named like another account's scope.
std::vector<fs::path> other_scope_folders(const fs::path& base, std::string_view scope) {
  std::vector<fs::path> found;
  std::error_code ec;
  fs::directory_iterator it(base, ec);
  // A base that is missing or cannot be listed contributes no folders and is not an error.
  if (ec) return found;
  for (const fs::directory_entry& entry : it) {
    std::string name = entry.path().filename().string();
    // Skips the account's own folder, which must stay usable, and names without the scope form,
    // which belong to no account.
    if (name == scope || !is_account_scope_name(name)) continue;
    std::error_code kind_error;
    if (fs::is_directory(entry.path(), kind_error)) found.push_back(entry.path());
  }
  // Directory order is unspecified; sorting gives the same text for the same folders on every
  // launch.
  std::ranges::sort(found);
  return found;
}

}  // namespace

std::vector<std::string> allowed_roots(std::string_view scope) {
  return {shown(temporary_folder()), shown(scoped_sessions_root(scope)),
          shown(storage::user_data_dir() / scope)};
}

std::vector<std::string> protected_roots(std::string_view scope) {
  // These are the same four bases that account_storage_roots migrates. A root that gains account
  // folders there must be listed here too, or other accounts' folders in it go unprotected.
  std::vector<fs::path> bases{storage::configured_sessions_root()};
  if (auto artifacts = core::base_folder(core::BaseFolder::Artifacts)) bases.push_back(*artifacts);
  bases.push_back(opencode_home_dir());
  bases.push_back(storage::user_data_dir());
  std::vector<std::string> roots;
  for (const fs::path& base : bases) {
    for (const fs::path& folder : other_scope_folders(base, scope)) roots.push_back(shown(folder));
  }
  return roots;
}

std::vector<std::string> secret_files() {
  // Made absolute because a relative path would point elsewhere in a process with a different
  // working folder.
  std::vector<std::string> files{shown(fs::absolute(settings::api_keys_toml_path()))};
  if (auto support = core::base_folder(core::BaseFolder::AppSupport)) files.push_back(shown(*support / "secrets.json"));
  return files;
}

std::string inline_agent_config(const std::optional<fs::path>& skills) {
  core::Json config = core::Json::object();
  config["$schema"] = kConfigSchema;
  config["snapshot"] = false;
  if (skills) {
    std::string folder = shown(*skills);
    std::ranges::replace(folder, '\\', '/');
    // The nested braces build an object and Json::array keeps the single folder a list, giving
    // {"paths":["/opt/skills"]}. Without a skills folder the key is absent altogether.
    config["skills"] = {{"paths", core::Json::array({folder})}};
  }
  return config.dump();
}

void set_managed_environment(sidecars::LaunchEnvironment& env, std::string_view scope, const fs::path& home,
                             const ProviderCredentials& credentials) {
  const std::string home_text = shown(home);
  // From here on, the home, configuration, data and state variables, under both their Unix and
  // Windows names, point into `home`, so the server does not pick up the user's own files through
  // them.
  env.set("OPENCODE_PURE", "1");
  env.set("HOME", home_text);
  env.set("USERPROFILE", home_text);
  env.set("OPENCODE_TEST_HOME", home_text);
  env.set("XDG_CONFIG_HOME", shown(home / ".config"));
  // Inherited data and state folders would put every account's agent database together.
  env.set("XDG_DATA_HOME", shown(home / ".local" / "share"));
  env.set("XDG_STATE_HOME", shown(home / ".local" / "state"));
  env.set("APPDATA", shown(home / "AppData" / "Roaming"));
  env.set("LOCALAPPDATA", shown(home / "AppData" / "Local"));
  env.set("QUORVIL_ALLOWED_ROOTS", joined(allowed_roots(scope)));
  env.set("QUORVIL_PROTECTED_ROOTS", joined(protected_roots(scope)));
  // Joined with the same colon as the folder lists, without a leading or trailing one: two names
  // "a" and "b" become "a:b".
  std::string records;
  for (std::string_view name : storage::kMeetingRecordNames) {
    if (!records.empty()) records += ':';
    records += name;
  }
  env.set("QUORVIL_MEETING_RECORDS", records);
  env.set("QUORVIL_USER_GRANTS_FILE", shown(home / "user-path-grants.json"));
  env.set("QUORVIL_SECRET_FILES", joined(secret_files()));
  env.set("OPENCODE_ENABLE_EXA", "true");
  env.set("OPENCODE_DISABLE_EXTERNAL_SKILLS", "1");
  env.set("OPENCODE_DISABLE_PROJECT_CONFIG", "1");
  env.set("OPENCODE_DISABLE_CLAUDE_CODE_PROMPT", "1");
  fs::path cache = shared_cache_dir();
  std::error_code ec;
  // The error is ignored on purpose: a cache folder that cannot be created does not stop the
  // launch, and the variable is set regardless.
  fs::create_directories(cache, ec);
  env.set("XDG_CACHE_HOME", shown(cache));
  env.set("OPENCODE_CONFIG_CONTENT", inline_agent_config(sidecars::find_skills_resource_dir()));
  // Direct and relay access fill the same two variables, so the server is configured alike for
  // both. With any other alternative, neither variable is touched here.
  if (const auto* direct = std::get_if<DirectOpenAi>(&credentials)) {
    env.set("OPENAI_API_KEY", direct->api_key);
    env.set("OPENAI_BASE_URL", direct->base_url);
  } else if (const auto* relay = std::get_if<RelayCredentials>(&credentials)) {
    env.set("OPENAI_API_KEY", relay->token);
    env.set("OPENAI_BASE_URL", relay->base_url);
  }
}

std::vector<std::string> collect_runtime_tool_roots() {
  std::vector<std::string> roots;
  if (auto python = sidecars::find_bundled_python()) roots.push_back(shown(*python));
  // Falls back to the installed location when the search finds nothing, so the path may name a
  // program that is absent.
  fs::path soffice = sidecars::find_soffice_binary().value_or(sidecars::installed_soffice_path());
  if (soffice.has_parent_path()) roots.push_back(shown(soffice.parent_path()));
  if (auto skills = sidecars::find_skills_resource_dir()) roots.push_back(shown(*skills));
  for (std::string& configured : sidecars::configured_tool_paths()) roots.push_back(std::move(configured));
  return roots;
}

void set_tool_environment(sidecars::LaunchEnvironment& env) {
  std::vector<std::string> tool_folders;
  if (auto python = sidecars::find_bundled_python()) {
    tool_folders.push_back(shown(*python));
    core::log::info(kEnvironmentTarget, fmt::format("Injected Python runtime into Opencode PATH: {}", shown(*python)));
  }
  fs::path soffice = sidecars::find_soffice_binary().value_or(sidecars::installed_soffice_path());
  env.set("QUORVIL_SOFFICE_BIN", shown(soffice));
  // A bare file name has no parent; adding its empty folder to PATH would make the shell search
  // the current directory.
  if (soffice.has_parent_path()) {
    tool_folders.push_back(shown(soffice.parent_path()));
    core::log::info(kEnvironmentTarget,
                    fmt::format("Injected bundled LibreOffice into Opencode PATH: {}", shown(soffice.parent_path())));
  }
  core::log::info(kEnvironmentTarget, fmt::format("Set QUORVIL_SOFFICE_BIN={}", shown(soffice)));
  if (!tool_folders.empty()) {
    // Taken from the program's own environment and not from `env`, so a PATH placed there earlier
    // is replaced. The tool folders go in front and win the lookup over the same program
    // elsewhere; with none found, PATH is left alone.
    auto inherited = settings::utf8_environment_variable("PATH").value_or("");
    env.set("PATH", fmt::format("{}:{}", joined(tool_folders), inherited));
  }
  // Wider than the PATH folders: it also holds the skills folder and the configured tool paths,
  // which the server may read but does not search for programs.
  const std::vector<std::string> tool_roots = collect_runtime_tool_roots();
  if (!tool_roots.empty()) {
    core::log::info(kEnvironmentTarget,
                    fmt::format("Opencode fs-guard tool roots (read/execute-only): {}", joined(tool_roots)));
    env.set("QUORVIL_TOOL_ROOTS", joined(tool_roots));
  }
  // The first makes Python use UTF-8 whatever the locale; the second keeps it from writing
  // bytecode files beside the scripts it imports, which may lie in the read-only tool roots.
  env.set("PYTHONUTF8", "1");
  env.set("PYTHONDONTWRITEBYTECODE", "1");
  // Nothing at start may install packages or reach the network.
  env.set("OPENCODE_DISABLE_AUTOUPDATE", "1");
  env.set("OPENCODE_DISABLE_MODELS_FETCH", "1");
  env.set("OPENCODE_DISABLE_LSP_DOWNLOAD", "1");
  env.set("OPENCODE_DISABLE_DEFAULT_PLUGINS", "1");
  env.set("OPENCODE_DISABLE_PROJECT_CONFIG", "1");
  // The server's runtime trusts the system's certificate store, as the program's own requests
  // do, and not only the authorities built into it.
  env.set("NODE_USE_SYSTEM_CA", "1");
  env.set("OPENCODE_SERVER_PASSWORD", agent_server_password());
}

}  // namespace quorvil::agent
