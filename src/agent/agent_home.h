// The agent server's folders: one private home per account scope under the working
// directory's .quorvil/opencode-home, a cache shared by all accounts, and the account's
// sessions folder in which the agent works.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvil::agent {

// The storage scope id of the active account, "u0" when nobody is signed in.
std::string current_account_scope();

// "u" followed by 1 to 64 lower-case hexadecimal digits.
bool is_account_scope_name(std::string_view name);

// <project working directory>/.quorvil/opencode-home
std::filesystem::path opencode_home_dir();
// <opencode home>/.shared-cache
std::filesystem::path shared_cache_dir();

// The home for an account scope, private (0700) from its creation on, as are the folders made
// above it, with its configuration, data, state and cache folders; creation failures surface
// later as start or guard errors.
std::filesystem::path sidecar_home_dir(std::string_view scope);

// Where each agent server started gets the temporary folder of its run, removed when the run
// ends: <home>/tmp in the server's private home, or, for a server that keeps the user's own
// configuration and no home of the program's, <project working directory>/.quorvil/agent-tmp;
// private (0700) from its creation on.
std::filesystem::path server_temporary_parent(const std::optional<std::filesystem::path>& home);

// <configured sessions root>/<scope>.
std::filesystem::path scoped_sessions_root(std::string_view scope);
// The agent's working directory for the active account, created when missing; display form.
std::string agent_directory();

// <base>/<scope>/.config/opencode/plugin/quorvil-fs-guard.js
std::filesystem::path installed_guard_path(const std::filesystem::path& base, std::string_view scope);

}  // namespace quorvil::agent
