// Where a meeting's visual context lives and how its files are replaced: the folder
// "data/visual-context" of the meeting, found without following any link out of the
// account's own meeting folder; the one durable writer of its files; and the process-wide
// lock that orders every read-change-write cycle on those folders.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.h"
#include "core/poisonable_mutex.h"

namespace quorvil::visual {

inline constexpr std::string_view kInvalidSessionId = "Invalid session ID";
inline constexpr std::string_view kSignInNeeded = "Sign in to access meeting handoffs";
inline constexpr std::string_view kInvalidAccountPartition = "Invalid account partition";
inline constexpr std::string_view kOutsideOwnedSession = "Screen-context directory is outside the owned session";
inline constexpr std::string_view kStorageUnavailable = "Screen-context storage unavailable";

// The visual-context folder of the signed-in account's meeting `session_id` under the
// store's sessions root. Creates nothing; "data" and "visual-context" may be missing.
core::Result<std::filesystem::path> visual_context_dir_for_session(std::string_view session_id);
// The same under a given sessions root.
core::Result<std::filesystem::path> visual_context_dir_in(const std::filesystem::path& sessions_root,
                                                          std::string_view session_id);
// The meeting's folder computed again under the sessions root `visual_dir` was found in, for
// a check that the folder is still the meeting's: the account, the folders and their links as
// they are now, without probing the disk for a writable root.
core::Result<std::filesystem::path> visual_context_dir_again(const std::filesystem::path& visual_dir,
                                                             std::string_view session_id);

// Replaces the file durably: a ".tmp" file beside it, written, flushed to the device, renamed
// over the target, and the folder flushed. A failure before the rename leaves the old file
// and no temporary file; a failed folder flush is reported with the new file in place.
core::Status write_visual_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// The one lock over every visual-context folder of the process; poisoned for good once a
// holder ended by an exception.
core::PoisonableMutex& visual_storage_lock();

}  // namespace quorvil::visual
