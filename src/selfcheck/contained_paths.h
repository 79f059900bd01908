// Whether a path lies inside a folder, as the self-checks prove that an installed copy uses
// only its own files.
#pragma once

#include <filesystem>

namespace quorvil::selfcheck {

// The components of `path` begin with all the components of `root` (no resolution).
bool starts_with_components(const std::filesystem::path& path, const std::filesystem::path& root);

// The same components, without resolution; an empty or "." component (a trailing or repeated
// "/") counts as none.
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b);

// The path resolves, every link followed, to its own components.
bool canonical_as_given(const std::filesystem::path& path);

// Both resolve to canonical paths (links followed) and the path's begin with the root's; any
// resolution failure is false.
bool is_path_within(const std::filesystem::path& path, const std::filesystem::path& root);

// Inside the copy, or one of the distribution's own programs and modules the copy runs with
// (canonically under /usr, but not /usr/local).
bool is_copy_runtime_path(const std::filesystem::path& path, const std::filesystem::path& copy);

// The runtime the copy runs with is its own: its resources inside it, its Python inside it or
// the distribution's.
bool runtime_contained(const std::filesystem::path& copy);

}  // namespace quorvil::selfcheck
