// Staging a user's file for the agent: the meeting folder gets a working copy in output/ and
// a pristine copy in backup/, and data/staged-files.json records which user file (the
// source) owns each name. A copy already lying in output/ or backup/ is reused only when the
// registry or byte-for-byte evidence proves it belongs to the same source; staging never
// overwrites a copy, switches to a collision name for a name another source owns, and
// refuses whatever it cannot prove, leaving every file as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::storage {

struct StagedFile {
  std::string source;     // canonical absolute path of the user's file
  std::string file_name;  // name in output/ and backup/ (the source's, or a collision name)
  static constexpr auto fields() {
    return core::record<StagedFile>("StagedFile", core::field("source", &StagedFile::source),
                                    core::field("file_name", &StagedFile::file_name))
        .deny_unknown_fields();
  }
  friend bool operator==(const StagedFile&, const StagedFile&) = default;
};

struct StagedFiles {
  std::uint8_t version = 1;
  std::vector<StagedFile> files;
  static constexpr auto fields() {
    return core::record<StagedFiles>("StagedFiles", core::field("version", &StagedFiles::version),
                                     core::field("files", &StagedFiles::files))
        .deny_unknown_fields();
  }
};

struct StagedSource {
  StagedFile entry;
  bool newly_registered = false;  // this call added the entry
};

inline constexpr std::string_view kStagedFilesName = "staged-files.json";
inline constexpr std::string_view kStagingLockUnavailable = "Staging ownership lock is unavailable";
inline constexpr std::string_view kStagingNotRegularDestination =
    "Staging destinations must be regular files, not links or directories";

// The registry's file text: pretty, two-space indentation, keys in declaration order.
std::string staged_files_text(const StagedFiles& registry);
// The version, plain names, absolute sources, no source twice, no two names equal up to case.
StorageStatus check_staged_files(const StagedFiles& registry);
// Strict: an unknown, missing or repeated key is Json, and so is a version beyond 255.
StorageResult<StagedFiles> parse_staged_files(std::string_view text);
// The registry at <meeting folder>/data/staged-files.json; an empty one when it is missing.
StorageResult<StagedFiles> load_staged_files(const std::filesystem::path& meeting_folder);

// False when nothing is at `path`; true for a regular file; InvalidPath (links, folders,
// devices: the final link is not followed); Io for another failure.
StorageResult<bool> regular_file_exists(const std::filesystem::path& path);
// Same device and inode, following links.
StorageResult<bool> same_file(const std::filesystem::path& a, const std::filesystem::path& b);
StorageStatus check_staging_independence(const std::filesystem::path& source, const std::filesystem::path& output,
                                         const std::filesystem::path& backup);
// Copies `from` to a new file `to` that is put in place only when nothing is there, flushed
// with its folder; `to` gets the permission bits of `from`. Io on failure (EEXIST included).
StorageStatus copy_file_exclusive(const std::filesystem::path& from, const std::filesystem::path& to);

// The process-wide staging lock, held around each staging and around undo. A holder that
// leaves by an exception poisons it: every later lock() refuses with kStagingLockUnavailable.
class StagingGuard {
 public:
  static StorageResult<StagingGuard> lock();
  StagingGuard(StagingGuard&& other) noexcept;
  StagingGuard& operator=(StagingGuard&&) = delete;
  ~StagingGuard();

 private:
  StagingGuard();
  bool m_held = false;
  int m_exceptions = 0;
};

// Registers the source (may write the registry); copies nothing. Callers hold the lock.
StorageResult<StagedSource> stage_source_file(const StorageRoot& storage, std::string_view session_id,
                                              const std::filesystem::path& source_path);
// The backup's path, made from the source when it is missing. Callers hold the lock.
StorageResult<std::filesystem::path> ensure_staged_backup(const StorageRoot& storage, std::string_view session_id,
                                                          const StagedFile& entry, bool newly_registered);
// Stages every path (media and pictures pass through unchanged) and answers the paths the
// agent works on, in order; the first error ends it. Takes the lock around each file.
StorageResult<std::vector<std::string>> stage_files_for_agent(const std::vector<std::string>& paths,
                                                              const StorageRoot& storage, std::string_view session_id);
// Whether the path's extension names audio, video or a picture, which is never staged.
bool is_unstaged_media_path(std::string_view path);

}  // namespace quorvil::storage
