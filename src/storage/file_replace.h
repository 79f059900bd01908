// Replacing a file of a meeting. No file is ever rewritten in place: the new content goes
// to a temporary file in the target's folder and is renamed over the target, so a reader
// sees the old or the new file, never a mix.
//
//  - write_file_atomic: temporary file and rename, no flush. For files that can be rebuilt.
//  - write_file_durable: flushes the file, renames, flushes the folder; only replaces a
//    regular file. For files that must survive a power loss.
//  - publish_session_files: several files replaced as one step; every new content is
//    flushed before the first rename, the old contents come back when a rename fails, and a
//    record of the step lets the next start finish what a killed process left half done.
//
// All are blocking and take no lock: callers that may write one file from several tasks
// order their writes themselves.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_io.h"
#include "storage/capture_recovery_error.h"
#include "storage/storage_error.h"

namespace quorvil::storage {

// Fails with Io (the target's folder must exist).
StorageStatus write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// Whether a regular file is at `path` (a symbolic link there is not followed). Nothing there:
// false. A folder, a link or a device: Invalid. Another failure of the query: Io.
CaptureResult<bool> check_replace_target(const std::filesystem::path& path);

// Invalid when the target is not a regular file or its folder is not a real folder; Io
// otherwise. The replaced file has permission bits 0600. When only the final folder flush
// fails the new content is already in place (and Io is still reported).
CaptureResult<void> write_file_durable(const std::filesystem::path& target, std::string_view bytes);
// The same for content given in parts (a header and a view into a larger buffer, say), so
// that nothing is copied into one piece first.
CaptureResult<void> write_file_durable_parts(const std::filesystem::path& target,
                                             std::span<const std::string_view> parts);

// The same for content produced piece by piece (a large file read back in blocks): `next`
// answers the next piece, an empty piece at the end, or the error that stops the write.
using PieceSource = std::function<std::expected<std::string_view, std::error_code>()>;
CaptureResult<void> write_file_durable_pieces(const std::filesystem::path& target, const PieceSource& next);

// write_file_durable for callers that speak the store's error: Invalid becomes an Io error
// "not a regular file: <path>".
StorageStatus write_file_durable_stored(const std::filesystem::path& target, std::string_view bytes);

// A new, empty, owner-only ".tmpXXXXXX" file created exclusively in `folder`, open for writing.
struct TemporaryFile {
  std::filesystem::path path;
  core::UniqueFd fd;
};
StorageResult<TemporaryFile> create_temporary_file(const std::filesystem::path& folder);

// Removes a file; one that is not there counts as removed.
std::error_code remove_file_if_present(const std::filesystem::path& path);

struct PublicationItem {
  std::filesystem::path target;
  // None removes the target.
  std::optional<std::string> content;
};

// Replaces the items in order as one step, creating missing folders. Each new content is
// staged in a ".tmpXXXXXX" file (owner-only, so every published file ends with bits 0600)
// and flushed; then a ".publication-XXXXXX" file in `record_folder` listing each staged file
// and its target (relative to that folder, every target inside it) is flushed, the renames
// run, the folders are flushed and the record is removed. A process killed before the record
// is in place leaves every target as it was (its staged files are stale temporaries for the
// next start); one killed after leaves what finish_interrupted_publications needs to put the
// rest of the new files in place. InvalidPath "Missing summary directory" for a target
// without a parent folder, "Publication outside its folder" for one outside `record_folder`;
// Io otherwise. On failure every target holds its previous content again (or is absent when
// it was), unless a restore itself failed: that restore's error is returned and the items
// before it keep their new content.
StorageStatus publish_session_files(const std::vector<PublicationItem>& items,
                                    const std::filesystem::path& record_folder);

// `relative` joined to `folder` when it is a relative path that stays inside it (not empty, no
// "." or ".." part); none otherwise. For paths read back from a record in that folder.
std::optional<std::filesystem::path> path_inside(const std::filesystem::path& folder, std::string_view relative);

// Completes each publication a killed process recorded in `folder`: every staged file of it
// still there is renamed over its target and every removal done again, in the publication's
// order; then the record goes. A record that does not read as one is removed untouched, and
// an entry naming a path outside the folder is skipped. Publications still running in this
// process are left alone. Io when the folder cannot be listed or a rename fails.
StorageStatus finish_interrupted_publications(const std::filesystem::path& folder);

}  // namespace quorvil::storage
