// The meeting folder a vocabulary change works in and the whole-file reads it makes there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::vocabulary_commands {

// The scoped root joined with the meeting id: the root's error (NotSignedIn), or InvalidPath
// "Invalid session ID" for an id that is not one plain path component.
storage::StorageResult<std::filesystem::path> meeting_folder(const storage::StorageRoot& root,
                                                             std::string_view session_id);

// The file's bytes as they are; none when it does not exist; Io for any other failure.
storage::StorageResult<std::optional<std::string>> read_meeting_file(const std::filesystem::path& folder,
                                                                     std::string_view relative);

}  // namespace quorvil::vocabulary_commands
