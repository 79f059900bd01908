// The environment the agent server is launched with: its private home, the offline switches,
// the roots its filesystem guard enforces, the provider credentials, the shipped tools and
// the server password. The entries are set in a fixed order into the launch description.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/provider_credentials.h"
#include "sidecars/sidecar_config.h"

namespace quorvil::agent {

// The temporary folder, the account's sessions folder, the account's user-data folder.
std::vector<std::string> allowed_roots(std::string_view scope);
// Other accounts' folders under the sessions root, the artifacts folder, the agent homes and
// the user-data folder, each base sorted by path.
std::vector<std::string> protected_roots(std::string_view scope);
// The folders of the programs the agent's tools run (Python, LibreOffice), the skills folder
// and the executables named by QUORVIL_PYTHON_BIN, QUORVIL_SOFFICE_BIN and QUORVIL_FFMPEG_BIN:
// the agent may read and run them but not write there.
std::vector<std::string> collect_runtime_tool_roots();
// The key file and the file secret store: the agent never needs to read them.
std::vector<std::string> secret_files();

// {"$schema":...,"snapshot":false} plus the skills folder when there is one.
std::string inline_agent_config(const std::optional<std::filesystem::path>& skills);

// The private home's entries; only for services that run the server in Quorvil's own home.
void set_managed_environment(sidecars::LaunchEnvironment& env, std::string_view scope,
                             const std::filesystem::path& home, const ProviderCredentials& credentials);
// The shipped tools, the offline switches and the server password; for every service.
void set_tool_environment(sidecars::LaunchEnvironment& env);

}  // namespace quorvil::agent
