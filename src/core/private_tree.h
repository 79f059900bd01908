// Narrows a folder tree of the program's to its user: each folder that is wider than 0700 and
// each file wider than 0600 loses its group's and others' bits (an owner's execute bit stays).
// Links are never followed, neither the root nor anything under it, and only folders and
// regular files are changed.
#pragma once

#include <cstddef>
#include <filesystem>

namespace quorvil::core {

struct NarrowedTree {
  std::size_t narrowed = 0;  // entries whose mode changed
  std::size_t failed = 0;    // entries that could not be opened or changed
};

// A missing root narrows nothing.
NarrowedTree narrow_tree_to_owner(const std::filesystem::path& root);

}  // namespace quorvil::core
