// Paths compared by their components, as the self-checks compare the folders they are pinned
// to: a trailing or doubled "/" makes no difference, and nothing is resolved unless said.
#pragma once

#include <filesystem>

namespace quorvil::core {

// The components of `path` begin with all the components of `root` (no resolution).
bool starts_with_components(const std::filesystem::path& path, const std::filesystem::path& root);

// Either path's components begin with all of the other's: one folder holds the other, or
// they are the same (no resolution).
bool nested_either_way(const std::filesystem::path& a, const std::filesystem::path& b);

// The same components, without resolution; an empty or "." component (a trailing or repeated
// "/") counts as none.
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b);

// The path resolves, every link followed, to its own components.
bool canonical_as_given(const std::filesystem::path& path);

// The process's working directory can be read and has the same components as `folder`.
bool working_directory_is(const std::filesystem::path& folder);

// The entry itself, seen without following it, is a symbolic link (false when it cannot be seen).
bool is_symlink_entry(const std::filesystem::path& path);

}  // namespace quorvil::core
