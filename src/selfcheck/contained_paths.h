// Whether a path lies inside a folder, as the self-checks prove that an installed copy uses
// only its own files.
#pragma once

#include <filesystem>

#include "core/path_components.h"

namespace quorvil::selfcheck {

using core::canonical_as_given;
using core::same_components;
using core::starts_with_components;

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
