/*
 * Fills an empty cache root from a bundled zip archive so that the first start need not download
 * its dependencies. seed_shared_cache stops if the cache is already there, looks for the archive
 * in the candidate folders and unpacks it entry by entry. Each entry name is turned into a path
 * below the root or refused before anything is written for it. A failure is logged as a warning
 * and not passed to the caller.
 */
#include "agent/shared_cache_seed.h"

#include <chrono>

#include <fmt/format.h>

#include "core/json.h"
#include "core/log.h"
#include "core/replace_file.h"
#include "core/zip_archive.h"
#include "sidecars/runtime_discovery.h"

namespace quorvil::agent {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kSeedTarget = "quorvil::agent::cache_seed";

// The entry's path below the root, or the refusal.
core::Result<fs::path> entry_destination(const fs::path& root, const core::ZipEntry& entry) {
  const std::string& name = entry.name;
  auto refused = [&](std::string_view why) { return core::fail(fmt::format("refused entry {}: {}", name, why)); };
  // Backslashes are refused because some platforms treat them as separators, which the
  // part-by-part check below would not see elsewhere.
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos)
    return refused("not a relative name");
  if (entry.is_symlink()) return refused("a link");
  fs::path relative;
  // The path is rebuilt from its parts: "./a//b" becomes "a/b", and the empty part after the slash
  // of a folder entry "a/" is dropped. Any ".." refuses the entry, even in "a/../b", which would
  // stay inside.
  for (const auto& part : fs::path(name)) {
    if (part == "..") return refused("leaves the cache");
    if (part.empty() || part == ".") continue;
    relative /= part;
  }
  // Reached by names such as "./", which have no real part and would otherwise stand for the root
  // itself.
  if (relative.empty()) return refused("no name");
  // Nothing on the way may be a link that leads elsewhere.
  fs::path current = root;
  // For "a/b" both root/a and root/a/b are tested. symlink_status looks at the link itself instead
  // of following it, and a part that does not exist yet passes.
  for (const auto& part : relative) {
    current /= part;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(current, ec))) return refused("a link is in the way");
  }
  return root / relative;
}

}  // namespace

std::optional<fs::path> find_shared_cache_archive(const std::vector<fs::path>& candidates) {
  // Candidate order is priority: the first folder that holds the archive as a regular file wins.
  for (const fs::path& folder : candidates) {
    fs::path archive = folder / "opencode-cache" / kSharedCacheArchive;
    std::error_code ec;
    if (fs::is_regular_file(archive, ec)) return archive;
  }
  return std::nullopt;
}

core::Status extract_shared_cache(const fs::path& archive, const fs::path& cache_root) {
  const std::string bytes = QV_TRY(core::read_text_file(archive));
  const std::vector<core::ZipEntry> entries = QV_TRY(core::read_zip_entries(bytes));
  std::error_code ec;
  fs::create_directories(cache_root, ec);
  if (ec) return core::fail(fmt::format("cannot create {}: {}", cache_root.string(), ec.message()));
  for (const core::ZipEntry& entry : entries) {
    // The first refused or failing entry ends the whole extraction with its error.
    const fs::path destination = QV_TRY(entry_destination(cache_root, entry));
    if (entry.is_folder()) {
      fs::create_directories(destination, ec);
      if (ec) return core::fail(fmt::format("cannot create {}: {}", destination.string(), ec.message()));
      continue;
    }
    const std::string content = QV_TRY(core::read_zip_entry(bytes, entry));
    // Parent folders are made here because an archive need not list a folder before the files in
    // it.
    fs::create_directories(destination.parent_path(), ec);
    if (ec) return core::fail(fmt::format("cannot create {}: {}", destination.parent_path().string(), ec.message()));
    // The entry keeps its owner's bits only: the cache is this user's alone.
    const mode_t mode = (entry.unix_mode & 0700) != 0 ? (entry.unix_mode & 0700) : 0600;
    // Mode 0755 becomes 0700 and 0644 becomes 0600; an entry without owner bits also gets 0600.
    if (auto written = core::replace_file(destination, content, mode); !written) {
      return core::fail(fmt::format("cannot write {}: {}", destination.string(), written.error().message));
    }
  }
  return core::ok();
}

void seed_shared_cache(const fs::path& cache_root, std::optional<std::vector<fs::path>> candidates) {
  std::error_code ec;
  // The link's own status is read, so even a dangling link named "opencode" counts as present and
  // is left alone.
  if (fs::exists(fs::symlink_status(cache_root / "opencode", ec))) return;
  // Only an absent list falls back to the resource folders; an empty one is kept and finds no
  // archive.
  if (!candidates) candidates = sidecars::resource_dir_candidates(sidecars::executable_folder());
  const std::optional<fs::path> archive = find_shared_cache_archive(*candidates);
  if (!archive) {
    core::log::info(kSeedTarget, fmt::format("no bundled opencode cache seed ({}); first boot will download deps",
                                             kSharedCacheArchive));
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  if (auto extracted = extract_shared_cache(*archive, cache_root); !extracted) {
    core::log::warn(kSeedTarget, fmt::format("failed to seed opencode shared cache from {}: {} \u2014 first boot will "
                                             "download deps",
                                             archive->string(), extracted.error().message));
    return;
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  core::log::info(kSeedTarget, fmt::format("seeded opencode shared cache from {} in {}ms", archive->string(), elapsed));
}

}  // namespace quorvil::agent
