// Making a requested path comparable with the agent's roots: absolute, with symbolic links
// resolved as far as the path exists, without requiring it to exist; drive-letter paths
// through a case- and slash-blind key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvil::agent {

// A trailing "/*" dropped, the longest existing ancestor made canonical, the missing names
// appended and "." and ".." folded. None for a relative or empty path, an error other than
// "not found", or a dangling link on the way.
std::optional<std::string> resolve_guard_path(std::string_view path);

// The comparison key of a path that does not begin with "/" (a drive-letter path): slashes
// made backslashes, one trailing "\\*" and every trailing backslash dropped, lower-cased with
// the full Unicode mapping. Two spellings of one folder give one key.
std::string windows_path_key(std::string_view path);

}  // namespace quorvil::agent
