/*
 * Decides whether a meeting folder holds content by running read-only checks until one succeeds.
 * Both forms of session_has_content end in has_content: one lets it read what it needs, the other
 * passes on what the caller has already read. The transcript count goes through a shared store of
 * kept counts, looked up by path and file status, so repeated calls need not parse an unchanged
 * file. Failures turn into zero or false in the helper where they occur, so the remaining checks
 * still run.
 */
#include "sessions/session_content.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/code_points.h"
#include "core/text.h"
#include "sessions/edited_files.h"
#include "sessions/kept_line_counts.h"
#include "storage/capture_recovery.h"
#include "storage/session_metadata.h"
#include "storage/session_record.h"
#include "storage/transcript_line.h"
#include "storage/transcript_store.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;

// Lower case and without the dot, as is_audio_file_name lowers the extension before it compares.
constexpr std::array<std::string_view, 10> kAudioExtensions = {"wav", "mp3", "m4a",  "mp4",  "ogg",
                                                               "oga", "aac", "webm", "flac", "opus"};

// The number of elements of a JSON array file; none when it is missing, unreadable or no array.
std::optional<std::size_t> array_length(const fs::path& path) {
  auto text = storage::read_utf8_file(path);
  if (!text) return std::nullopt;
  auto value = core::parse_json(*text);
  // A JSON object has a size too, so without the array test {"a": 1} would count as one element.
  if (!value || !value->is_array()) return std::nullopt;
  return value->size();
}

bool folder_has_audio(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  // Uses the increment that reports through `ec`, so a folder that fails midway gives false
  // instead of throwing. Subfolders are not entered.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    const fs::path& entry = it->path();
    if (!is_audio_file_name(entry.filename().string())) continue;
    struct stat status{};
    // lstat does not follow links, so a link to an audio file is not counted. An entry that has
    // vanished since it was listed is skipped.
    if (::lstat(entry.c_str(), &status) != 0) continue;
    if (S_ISREG(status.st_mode) && status.st_size > 0) return true;
  }
  return false;
}

bool summary_has_text(const storage::StorageRoot& root, std::string_view session_id) {
  auto summary = read_session_summary(root, session_id);
  // Two levels: the read may fail, or succeed without a summary.
  if (!summary || !*summary) return false;
  // Decoded first because Unicode white space can take several bytes; a summary made up of white
  // space alone counts as empty.
  auto points = core::utf8_to_code_points(**summary);
  return !core::trim_unicode_whitespace(points).empty();
}

bool has_meeting_record(const storage::StorageResult<storage::SessionRecordFile>& file) {
  return file && file->record && file->record->meeting.has_value();
}

// The rule in its order; `meeting_record` answers check 6 when the rule gets that far.
bool has_content(const storage::StorageRoot& root, std::string_view session_id, std::size_t transcript_lines,
                 const std::function<bool()>& meeting_record) {
  // `meeting_record` is a function rather than a value so that the first form of
  // session_has_content reads session.json only when the checks before it have found nothing.
  if (transcript_lines > 0) return true;
  auto receipt = verify_capture_recovery(root, session_id);
  if (receipt && *receipt && (*receipt)->pcm_bytes > 0) return true;
  if (summary_has_text(root, session_id)) return true;
  if (array_length(todos_json_path(root, session_id)).value_or(0) > 0) return true;
  if (count_chat_messages(root, session_id) > 0) return true;
  if (meeting_record()) return true;
  return session_has_recording_evidence(session_dir_path(root, session_id));
}

}  // namespace

bool is_audio_file_name(std::string_view name) {
  std::string extension = core::to_lower_ascii(file_name_extension(name));
  return std::ranges::find(kAudioExtensions, extension) != kAudioExtensions.end();
}

std::size_t count_transcript_lines(const storage::StorageRoot& root, std::string_view session_id) {
  // The file read_session_transcript_source would read (under the account's own folder only);
  // a file unchanged since it was last counted is not read again.
  if (!storage::is_plain_path_component(session_id)) return 0;
  auto scoped = storage::scoped_storage_root(root);
  if (!scoped) return 0;
  const fs::path data = *scoped / session_id / "data";
  // Only a missing file leads to the next choice. A file that exists decides the result even with
  // no valid lines, so an empty first choice gives 0 although a later one may have lines. Other
  // failures also end the search with 0.
  for (const auto& choice : storage::kTranscriptFileChoice) {
    const fs::path path = data / choice.name;
    // Taken before the status and the read, so the time passed to keep() is not later than either
    // of them.
    timespec looked_at{};
    ::clock_gettime(CLOCK_REALTIME, &looked_at);
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0) {
      if (errno == ENOENT) continue;
      return 0;
    }
    // Counts are looked up and kept for regular files alone; anything else is read each time.
    const bool regular = S_ISREG(status.st_mode);
    if (regular) {
      if (auto kept = kept_transcript_line_counts().find(path, status)) return *kept;
    }
    auto text = storage::read_utf8_file(path);
    if (!text) {
      // The file can disappear between stat and the read, and is then treated like one that was
      // missing from the start.
      if (text.error().is_not_found()) continue;
      return 0;
    }
    const std::size_t lines = storage::count_valid_transcript_lines(*text);
    // Kept under the status from before the read, so if the file is replaced meanwhile, the count
    // is not filed under the new file's status.
    if (regular) kept_transcript_line_counts().keep(path, status, lines, looked_at);
    return lines;
  }
  return 0;
}

fs::path chat_json_path(const storage::StorageRoot& root, std::string_view session_id) {
  return session_dir_path(root, session_id) / "data" / "chat.json";
}

std::size_t count_chat_messages(const storage::StorageRoot& root, std::string_view session_id) {
  return array_length(chat_json_path(root, session_id)).value_or(0);
}

bool session_has_recording_evidence(const fs::path& session_folder) {
  if (folder_has_audio(session_folder) || folder_has_audio(session_folder / "audio")) return true;
  if (array_length(session_folder / "data" / "realtime_transcript.json").value_or(0) > 0) return true;
  return array_length(session_folder / "realtime_transcript.json").value_or(0) > 0;
}

bool session_has_content(const storage::StorageRoot& root, std::string_view session_id) {
  return has_content(root, session_id, count_transcript_lines(root, session_id), [&] {
    return has_meeting_record(storage::read_session_record_file(session_dir_path(root, session_id)));
  });
}

bool session_has_content(const storage::StorageRoot& root, std::string_view session_id, std::size_t transcript_lines,
                         const storage::StorageResult<storage::SessionRecordFile>& record_file) {
  // Every check only reads, so the two whose answers are at hand go first: the same answer,
  // without reading the other files of a meeting that has either.
  if (transcript_lines > 0 || has_meeting_record(record_file)) return true;
  // Here the line count is known to be 0 and the meeting record to be absent. Passing both on as
  // settled makes has_content go through the capture copy, summary, to-dos, chat and recording
  // artefacts without reading those two files again.
  return has_content(root, session_id, 0, [] { return false; });
}

}  // namespace quorvil::sessions
