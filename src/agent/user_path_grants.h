// Paths the user names in a chat message: the agent may open them although they lie outside
// the roots the filesystem guard allows. Each message replaces the grants of the one before;
// the guard plug-in reads them from user-path-grants.json in the agent's home.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvil::agent {

// The absolute POSIX paths (as written, quoted or with trailing punctuation trimmed; only
// those that resolve to something other than the root) and the drive-letter paths of the
// message, in order, each once.
std::vector<std::string> extract_user_path_grants(std::string_view message);

// Makes `grants` the process-wide list and replaces `file` with them as a JSON array.
// Failures are logged.
void publish_user_path_grants(const std::vector<std::string>& grants, const std::filesystem::path& file);

// Extracts the message's grants and publishes them to <active account's agent home>/
// user-path-grants.json.
void write_user_path_grants(std::string_view message);

// A copy of the process-wide list, for decisions on permission requests.
std::vector<std::string> current_user_path_grants();

}  // namespace quorvil::agent
