/*
 * Turns a folder into one hash in two stages: a recursive walk gathers names and contents in
 * memory, then the entries are sorted and hashed. collect_tree_entries judges one path and
 * collect_folder lists a folder's children, each calling the other. They share one TreeEntries, so
 * the limits on entries and bytes hold for the whole tree and not per folder. A refusal ends the
 * walk, so no digest is made from part of a tree.
 */
#include "selfcheck/session_crud/tree_digest.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include "core/file_io.h"
#include "core/path_components.h"
#include "core/sha256.h"
#include "core/text.h"
#include "selfcheck/check_code.h"
#include "storage/file_system_seam.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;
namespace {

// The names after the folder's own, joined by "/"; none when the path does not begin with the
// folder or the rest is not UTF-8.
std::optional<std::string> relative_name(const fs::path& folder, const fs::path& path) {
  // Compares whole components, so "/a/b" is not taken for the start of "/a/bc". For the folder
  // "/a/b", the path "/a/b/c/d" gives "c/d" and the folder itself an empty name.
  auto part = path.begin();
  for (const auto& head : folder) {
    if (head.empty()) continue;
    while (part != path.end() && part->empty()) ++part;
    if (part == path.end() || *part != head) return std::nullopt;
    ++part;
  }
  std::string relative;
  for (; part != path.end(); ++part) {
    if (part->empty()) continue;
    if (!relative.empty()) relative += '/';
    relative += part->native();
  }
  if (!core::is_valid_utf8(relative)) return std::nullopt;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return relative;
}

core::Status collect_folder(const fs::path& folder, const fs::path& path, TreeEntries& collected) {
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(path.c_str()), ::closedir);
  if (!listing) return check_failure("crud_tree_unreadable");
  while (true) {
    // readdir answers null both at the end and on an error; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    const dirent* child = ::readdir(listing.get());
    if (!child) {
      if (errno != 0) return check_failure("crud_tree_unreadable");
      return core::ok();
    }
    const std::string_view name(child->d_name);
    if (name == "." || name == "..") continue;
    if (auto visited = collect_tree_entries(folder, path / name, collected); !visited) return visited;
  }
}

core::Result<std::string> read_whole_file(const fs::path& path, std::uint64_t size) {
  core::UniqueFd fd = core::open_retrying(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd.get() < 0) return check_failure("crud_tree_unreadable");
  // One byte more than the size shows a file that grew.
  auto bytes = storage::read_file_prefix(fd.get(), static_cast<std::size_t>(std::min(size + 1, kTreeFileLimit + 1)));
  if (!bytes) return check_failure("crud_tree_unreadable");
  // For a size of 10, up to 11 bytes are asked for: 9 mean that the file shrank since its lstat,
  // 11 that it grew.
  if (bytes->size() != size) return check_failure("crud_tree_changed");
  return std::move(*bytes);
}

// Puts the length lowest byte first, whatever the machine's own order: 258 becomes 2, 1 and six
// zeros. Without lengths, the name "ab" with content "c" would hash like "a" with "bc".
void append_length(core::Sha256& hash, std::uint64_t length) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((length >> (8 * i)) & 0xff);
  hash.update(std::string_view(bytes, 8));
}

}  // namespace

core::Status collect_tree_entries(const fs::path& folder, const fs::path& path, TreeEntries& collected) {
  // Tested before an entry is added, so 128 entries pass, the top folder included, and one more is
  // refused.
  if (collected.entries.size() >= kTreeEntryLimit) return check_failure("crud_tree_too_large");
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return check_failure("crud_tree_unreadable");
  if (S_ISLNK(info.st_mode) || !core::canonical_as_given(path)) return check_failure("crud_tree_link_rejected");
  auto relative = relative_name(folder, path);
  if (!relative) return check_failure("crud_tree_invalid");
  if (S_ISDIR(info.st_mode)) {
    // A folder is an entry of its own, so adding or removing an empty one changes the digest too.
    collected.entries.push_back({"d:" + *relative, {}});
    return collect_folder(folder, path, collected);
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > kTreeFileLimit || !S_ISREG(info.st_mode)) return check_failure("crud_tree_invalid");
  collected.total_bytes += size;
  // Tested before the file is read, which bounds the content held in memory. Four files of
  // 1'048'576 bytes reach the limit exactly and pass; one further byte does not.
  if (collected.total_bytes > kTreeTotalLimit) return check_failure("crud_tree_too_large");
  auto content = read_whole_file(path, size);
  if (!content) return std::unexpected(content.error());
  collected.entries.push_back({"f:" + *relative, std::move(*content)});
  return core::ok();
}

core::Result<std::string> digest_session_tree(const fs::path& folder) {
  TreeEntries collected;
  if (auto visited = collect_tree_entries(folder, folder, collected); !visited) return std::unexpected(visited.error());
  // readdir promises no order, so without sorting, equal trees could give different digests.
  std::stable_sort(collected.entries.begin(), collected.entries.end(),
                   [](const TreeEntry& a, const TreeEntry& b) { return a.name < b.name; });
  core::Sha256 hash;
  for (const TreeEntry& entry : collected.entries) {
    append_length(hash, entry.name.size());
    hash.update(entry.name);
    append_length(hash, entry.content.size());
    hash.update(entry.content);
  }
  return hash.hex();
}

}  // namespace quorvil::selfcheck
