// Making a requested path comparable with the agent's roots: absolute, with symbolic links
// resolved as far as the path exists, without requiring it to exist.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvil::agent {

// A trailing "/*" dropped, the longest existing ancestor made canonical, the missing names
// appended and "." and ".." folded. None for a relative or empty path, an error other than
// "not found", or a dangling link on the way.
std::optional<std::string> resolve_guard_path(std::string_view path);

}  // namespace quorvil::agent
