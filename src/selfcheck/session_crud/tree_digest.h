// One fingerprint of a whole meeting folder: every folder, file name and file content, sorted
// by name and hashed with SHA-256, so that a meeting the check did not touch can be proved byte
// for byte the same later, in this process or another. Links anywhere, other kinds of files,
// names that are not UTF-8 and trees beyond the bounds are refused rather than hashed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"

namespace quorvil::selfcheck {

inline constexpr std::size_t kTreeEntryLimit = 128;
inline constexpr std::uint64_t kTreeFileLimit = 1'048'576;
inline constexpr std::uint64_t kTreeTotalLimit = 4'194'304;

// "d:" or "f:" and the path relative to the folder ("/" between names, "\" written as "/"); a
// folder's content is empty.
struct TreeEntry {
  std::string name;
  std::string content;
};

struct TreeEntries {
  std::vector<TreeEntry> entries;
  std::uint64_t total_bytes = 0;
};

// Visits `path` inside `folder`, appending its entries. Codes: "crud_tree_too_large",
// "crud_tree_link_rejected", "crud_tree_unreadable", "crud_tree_invalid", "crud_tree_changed".
core::Status collect_tree_entries(const std::filesystem::path& folder, const std::filesystem::path& path,
                                  TreeEntries& collected);

// 64 lower-case hexadecimal digits, or the visit's code. The folder must be given canonical.
core::Result<std::string> digest_session_tree(const std::filesystem::path& folder);

}  // namespace quorvil::selfcheck
