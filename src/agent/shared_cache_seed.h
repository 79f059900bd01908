// The agent server's shared package cache, seeded from a prepared archive for its version
// when one ships with the program, so that a first start need not download. No archive ships
// today (an offline start needs none); the seed then only says so.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvil::agent {

inline constexpr std::string_view kSharedCacheArchive = "shared-cache-v1.2.27.zip";

// The first <candidate>/opencode-cache/shared-cache-v1.2.27.zip that is a regular file.
std::optional<std::filesystem::path> find_shared_cache_archive(const std::vector<std::filesystem::path>& candidates);

// Extracts every entry into `cache_root`; an absolute name, a ".." component, a link entry or
// a link already in the way is refused. What was extracted before a failure stays.
core::Status extract_shared_cache(const std::filesystem::path& archive, const std::filesystem::path& cache_root);

// Unless <cache_root>/opencode exists: extracts the archive found among `candidates` (the
// program's resource folders when none are given). Blocking; every outcome is logged.
void seed_shared_cache(const std::filesystem::path& cache_root,
                       std::optional<std::vector<std::filesystem::path>> candidates = std::nullopt);

}  // namespace quorvil::agent
