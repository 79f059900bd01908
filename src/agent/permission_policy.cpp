#include "agent/permission_policy.h"

#include <algorithm>
#include <filesystem>

#include "agent/guard_paths.h"

namespace quorvil::agent {
namespace {

bool is_read_only(std::string_view name) { return std::ranges::find(READ_ONLY_PERMISSIONS, name) != READ_ONLY_PERMISSIONS.end(); }

// Component by component: the path is the root or lies below it (/a/bc is not below /a/b).
bool lies_within(std::string_view path, std::string_view root) {
  if (root == "/") return path.starts_with('/');
  return path == root || (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

// Resolved where it can be, else the lexical form, so that a path through a link that does
// not resolve is still compared by what it names.
std::string comparable_posix_path(std::string_view path) {
  if (auto resolved = resolve_guard_path(path)) return *resolved;
  std::string lexical = std::filesystem::path(path).lexically_normal().string();
  while (lexical.size() > 1 && lexical.back() == '/') lexical.pop_back();
  return lexical;
}

bool in_protected_folder(std::string_view path, const std::vector<std::string>& folders) {
  if (!path.starts_with('/')) return false;
  const std::string wanted = comparable_posix_path(path);
  return std::ranges::any_of(folders, [&](const std::string& folder) {
    return folder.starts_with('/') && lies_within(wanted, comparable_posix_path(folder));
  });
}

bool posix_path_allowed(std::string_view path, const std::vector<std::string>& roots) {
  auto resolved = resolve_guard_path(path);
  if (!resolved) return false;
  return std::ranges::any_of(roots, [&](const std::string& root) {
    auto resolved_root = resolve_guard_path(root);
    return resolved_root && lies_within(*resolved, *resolved_root);
  });
}

bool keyed_path_allowed(std::string_view path, const std::vector<std::string>& roots) {
  const std::string key = windows_path_key(path);
  if (key.empty()) return false;
  return std::ranges::any_of(roots, [&](const std::string& root) {
    const std::string root_key = windows_path_key(root);
    return !root_key.empty() && (key == root_key || key.starts_with(root_key + "\\"));
  });
}

}  // namespace

std::string_view permission_answer_word(PermissionAnswer answer) {
  return answer == PermissionAnswer::Once ? "once" : "reject";
}

PermissionAnswer decide_permission(const PermissionAsk& ask, const std::map<std::string, std::string>& tool_names,
                                   const PermissionRoots& roots) {
  if (is_read_only(ask.permission)) return PermissionAnswer::Once;
  if (ask.permission != "external_directory") return PermissionAnswer::Reject;
  // Another account's folders stay closed even to the read-only tools.
  if (ask.path && in_protected_folder(*ask.path, roots.protected_folders)) return PermissionAnswer::Reject;
  if (ask.call_id) {
    auto tool = tool_names.find(*ask.call_id);
    if (tool != tool_names.end() && is_read_only(tool->second)) return PermissionAnswer::Once;
  }
  if (!ask.path) return PermissionAnswer::Reject;
  const bool allowed = ask.path->starts_with('/') ? posix_path_allowed(*ask.path, roots.allowed)
                                                  : keyed_path_allowed(*ask.path, roots.allowed);
  return allowed ? PermissionAnswer::Once : PermissionAnswer::Reject;
}

std::optional<std::string> permission_ask_path(const std::optional<std::string>& first_pattern,
                                               const core::Json& properties) {
  if (first_pattern) return first_pattern;
  if (!properties.is_object()) return std::nullopt;
  auto metadata = properties.find("metadata");
  if (metadata == properties.end() || !metadata->is_object()) return std::nullopt;
  auto parent = metadata->find("parentDir");
  if (parent == metadata->end() || !parent->is_string()) return std::nullopt;
  return parent->get<std::string>();
}

std::string permission_reply_body(PermissionAnswer answer) {
  nlohmann::json body = {{"reply", std::string(permission_answer_word(answer))}};
  if (answer == PermissionAnswer::Reject) body["message"] = std::string(WRITE_POLICY_MESSAGE);
  return body.dump();
}

}  // namespace quorvil::agent
