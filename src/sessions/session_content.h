// Whether a meeting folder holds anything worth keeping. A meeting created and never used has
// no content: it is not listed and may be reused for the next recording. Every check reads
// only, and an unreadable or malformed file counts as "no content" for its check alone.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "storage/session_record.h"
#include "storage/storage_root.h"

namespace quorvil::sessions {

// Transcript lines, a verified capture copy with audio, a non-empty summary, to-dos, chat
// messages, a `meeting` record, or recording artefacts (in this order; the first hit decides).
bool session_has_content(const storage::StorageRoot& root, std::string_view session_id);
// The same rule for a caller that has counted the transcript's lines (count_transcript_lines)
// and read the meeting's session.json (read_session_record_file of session_dir_path) already,
// so that neither file is read twice.
bool session_has_content(const storage::StorageRoot& root, std::string_view session_id, std::size_t transcript_lines,
                         const storage::StorageResult<storage::SessionRecordFile>& record_file);

// Lines of the transcript to show (final, else live); 0 on any failure. Checks the whole file
// as the parser does but builds no lines; a file unchanged since it was last counted is not
// read again (kept_line_counts.h).
std::size_t count_transcript_lines(const storage::StorageRoot& root, std::string_view session_id);
// Elements of data/chat.json; 0 on any failure.
std::size_t count_chat_messages(const storage::StorageRoot& root, std::string_view session_id);
std::filesystem::path chat_json_path(const storage::StorageRoot& root, std::string_view session_id);

// A non-empty audio file (a regular file, not a link) in the folder or its "audio" folder, or
// a non-empty live transcript (current or older layout).
bool session_has_recording_evidence(const std::filesystem::path& session_folder);

// wav, mp3, m4a, mp4, ogg, oga, aac, webm, flac, opus, in any ASCII case.
bool is_audio_file_name(std::string_view name);

}  // namespace quorvil::sessions
