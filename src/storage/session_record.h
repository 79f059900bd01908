// Storing and loading a meeting's "session.json". The record is the one file a meeting cannot
// be rebuilt without, so it is written durably; a file with trailing bytes after a complete
// record (the tail of a longer earlier version) is repaired once and rewritten.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "storage/session_metadata.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::storage {

// Sets the path fields on a copy from where the record is saved, then replaces the meeting
// folder's session.json (the folder is not created). Json when the record cannot become text.
StorageStatus save_session_metadata(const StorageRoot& root, const SessionMetadata& record);

// Io when the file cannot be read as UTF-8 text (a missing file included); Json when it does
// not parse and cannot be repaired. A record whose id differs from its folder takes the
// folder's name and is rewritten.
StorageResult<SessionMetadata> load_session_metadata(const StorageRoot& root, std::string_view session_id);

// A meeting folder's session.json as read, parsed but neither repaired nor rewritten, for a
// caller that looks at the record before it loads it, so that the file is read once.
struct SessionRecordFile {
  std::filesystem::path path;
  std::string text;
  core::Result<SessionMetadata> record;  // parse_session_metadata of the whole text
};
// Io when the folder's session.json cannot be read as UTF-8 text. Writes nothing.
StorageResult<SessionRecordFile> read_session_record_file(const std::filesystem::path& session_folder);
// load_session_metadata on the meeting's file already read: the same errors (InvalidPath
// "Invalid session ID" first, then the read's), healing, repair and messages.
StorageResult<SessionMetadata> load_session_metadata(const StorageRoot& root, std::string_view session_id,
                                                     StorageResult<SessionRecordFile> file);
// The same, with the error replaced by its display text.
core::Result<SessionMetadata> load_session_metadata_or_message(const StorageRoot& root, std::string_view session_id);

// The meeting's summary.md; none when it does not exist.
StorageResult<std::optional<std::string>> read_session_summary(const StorageRoot& root, std::string_view session_id);

// Reads a file as UTF-8 text; Io (not found, permission, invalid data) otherwise.
StorageResult<std::string> read_utf8_file(const std::filesystem::path& path);

inline constexpr std::size_t kRawRecordPreviewChars = 16384;

}  // namespace quorvil::storage
