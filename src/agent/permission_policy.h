// How the agent's permission requests are answered on the user's behalf: the read-only
// permissions are granted, reaching outside the working directory is granted to the read-only
// tools anywhere but in another account's folders and to other tools only inside the allowed
// roots, and everything else is refused with the write policy message.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quorvil::agent {

inline constexpr std::array<std::string_view, 4> READ_ONLY_PERMISSIONS = {"read", "glob", "grep", "list"};

inline constexpr std::string_view WRITE_POLICY_MESSAGE =
    "Quorvil policy: files may only be written inside the current session folder \u2014 this is a security "
    "protection. Work on the staged copies in the session's output directory instead, and when you tell the user, "
    "mention it is a security protection and offer to put the file in the session's output folder.";

struct PermissionAsk {
  std::string id;
  std::string permission;
  std::optional<std::string> call_id;
  std::optional<std::string> path;
  bool operator==(const PermissionAsk&) const = default;
};

enum class PermissionAnswer { Once, Reject };

// "once" or "reject", as the reply carries it.
std::string_view permission_answer_word(PermissionAnswer answer);

// The folders a permission decision compares a requested path with.
struct PermissionRoots {
  std::vector<std::string> allowed;    // runtime tool roots, then the user's path grants
  std::vector<std::string> protected_folders;  // other accounts' folders: never reachable
};

// `tool_names` maps the call ids of the turn's tool calls to their tool names.
PermissionAnswer decide_permission(const PermissionAsk& ask, const std::map<std::string, std::string>& tool_names,
                                   const PermissionRoots& roots);

// The first pattern when there is one, else `properties.metadata.parentDir` when a string.
std::optional<std::string> permission_ask_path(const std::optional<std::string>& first_pattern,
                                               const core::Json& properties);

// The reply body: {"message":...,"reply":"reject"} or {"reply":"once"}, compact.
std::string permission_reply_body(PermissionAnswer answer);

}  // namespace quorvil::agent
