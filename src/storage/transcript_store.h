// A meeting's transcript files: "data/realtime_transcript.json", saved over and over while a
// recording runs, and "data/transcript.json", the final transcript once a whole-meeting
// transcription is committed. The final one wins whenever it exists.
#pragma once

#include <array>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "host/app_handle.h"
#include "storage/file_replace.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"

namespace quorvil::storage {

// The process-wide lock that makes the reads and writes of a meeting's speaker names, speaker
// history, live transcript and batch-attempt pointer one step with respect to each other.
// Held only for short file work; innermost of every lock order.
std::mutex& speaker_storage_lock();

std::filesystem::path transcript_json_path(const StorageRoot& root, std::string_view session_id);
std::filesystem::path realtime_transcript_json_path(const StorageRoot& root, std::string_view session_id);

// Replaces the live transcript (atomic replacement) under speaker_storage_lock, creating the
// data folder when missing. NotSignedIn with no active account.
StorageStatus save_realtime_transcript(const StorageRoot& root, std::string_view session_id,
                                       const std::vector<TranscriptLine>& lines);
// The same of the lines of a running capture's journal blocks (`line_journal_pretty_text`).
StorageStatus save_realtime_transcript(const StorageRoot& root, std::string_view session_id,
                                       const std::vector<std::string_view>& journal_blocks, std::size_t count);

// Replaces the final transcript durably: unlike the live one it cannot be rebuilt. The caller
// holds speaker_storage_lock where the file must change in one step with the speaker files.
StorageStatus save_final_transcript(const StorageRoot& root, std::string_view session_id,
                                    const std::vector<TranscriptLine>& lines);
// The same file as one entry of a publication of several meeting files; writes nothing.
StorageResult<PublicationItem> final_transcript_item(const StorageRoot& root, std::string_view session_id,
                                                     const std::vector<TranscriptLine>& lines);

enum class TranscriptFile { Final, Realtime, None };

// The files of a meeting's data folder its transcript is read from, the first found winning.
struct TranscriptFileName {
  TranscriptFile file;
  const char* name;
};
inline constexpr std::array<TranscriptFileName, 2> kTranscriptFileChoice{
    {{TranscriptFile::Final, "transcript.json"}, {TranscriptFile::Realtime, "realtime_transcript.json"}}};

struct TranscriptSource {
  TranscriptFile file = TranscriptFile::None;
  std::string text;  // "[]" when no file was found
};

// The text of the transcript to show: the final file, else the live one, else "[]". A read
// error other than "not found" is returned.
StorageResult<TranscriptSource> read_session_transcript_source(const StorageRoot& root, std::string_view session_id);

// Tells every web view that the meeting's transcript was replaced as a whole:
// "transcript:replace" {sessionId, lines}.
core::Status emit_transcript_replace(const host::AppHandle& app, std::string session_id,
                                     std::vector<TranscriptLine> lines);

}  // namespace quorvil::storage
