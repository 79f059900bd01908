/*
 * Turns transcript lines into JSON text and puts it in a meeting's data folder, reads the stored
 * text back, and announces a replaced transcript to the web views. Reads and writes first resolve
 * the folder through scoped_session_dir, so a bad session id or a missing account ends the call
 * before a file is touched. Live saves take the speaker lock themselves, while final saves leave
 * it to the caller. Failures travel back as StorageResult values.
 */
#include "storage/transcript_store.h"

#include <nlohmann/json.hpp>

#include "storage/file_replace.h"
#include "storage/recording_files.h"
#include "storage/session_record.h"

namespace quorvil::storage {
namespace {

namespace fs = std::filesystem;

// The meeting folder under the account's own folder; never the unscoped fallback.
StorageResult<fs::path> scoped_session_dir(const StorageRoot& root, std::string_view session_id) {
  // Tested before the join below: in std::filesystem an absolute right-hand path replaces the left
  // one, and ".." would step out of the account's folder.
  if (!is_plain_path_component(session_id)) {
    return std::unexpected(SessionStorageError::invalid_path(std::string(kInvalidSessionId)));
  }
  auto scoped = scoped_storage_root(root);
  if (!scoped) return std::unexpected(scoped.error());
  return *scoped / session_id;
}

StorageResult<fs::path> prepared_data_dir(const StorageRoot& root, std::string_view session_id) {
  auto folder = scoped_session_dir(root, session_id);
  if (!folder) return std::unexpected(folder.error());
  fs::path data = *folder / "data";
  std::error_code ec;
  // A folder that already exists also makes this return false, so only the error code tells
  // failure.
  fs::create_directories(data, ec);
  if (ec) return std::unexpected(SessionStorageError::io(ec));
  return data;
}

// A file's text, its writer's failure in the store's terms.
StorageResult<std::string> stored_text(core::Result<std::string> text) {
  if (!text) return std::unexpected(SessionStorageError::json(text.error().message));
  return std::move(*text);
}

StorageResult<std::string> pretty_text(const std::vector<TranscriptLine>& lines) {
  return stored_text(serialize_transcript_lines_pretty(lines));
}

// `text` gives the file's text, written under speaker_storage_lock.
template <class Text>
StorageStatus replace_realtime_transcript(const StorageRoot& root, std::string_view session_id, Text&& text) {
  // Held from here until the file is replaced. The mutex is not recursive, so neither the caller
  // nor `text` may hold or take it.
  std::lock_guard lock(speaker_storage_lock());
  auto data = prepared_data_dir(root, session_id);
  if (!data) return std::unexpected(data.error());
  // The whole text is built before the write, so a serialization failure leaves the previous live
  // file as it was.
  StorageResult<std::string> written = text();
  if (!written) return std::unexpected(written.error());
  return write_file_atomic(*data / "realtime_transcript.json", *written);
}

}  // namespace

std::mutex& speaker_storage_lock() {
  static std::mutex lock;
  return lock;
}

// Built on session_dir_path, which gives a plain path and no error, unlike the scoped lookup the
// reads and writes here use.
fs::path transcript_json_path(const StorageRoot& root, std::string_view session_id) {
  return session_dir_path(root, session_id) / "data" / "transcript.json";
}

fs::path realtime_transcript_json_path(const StorageRoot& root, std::string_view session_id) {
  return session_dir_path(root, session_id) / "data" / "realtime_transcript.json";
}

StorageStatus save_realtime_transcript(const StorageRoot& root, std::string_view session_id,
                                       const std::vector<TranscriptLine>& lines) {
  return replace_realtime_transcript(root, session_id, [&] { return pretty_text(lines); });
}

StorageStatus save_realtime_transcript(const StorageRoot& root, std::string_view session_id,
                                       const std::vector<std::string_view>& journal_blocks, std::size_t count) {
  return replace_realtime_transcript(root, session_id,
                                     [&] { return stored_text(line_journal_pretty_text(journal_blocks, count)); });
}

// Takes no lock itself: a caller already holding speaker_storage_lock would deadlock on it.
StorageStatus save_final_transcript(const StorageRoot& root, std::string_view session_id,
                                    const std::vector<TranscriptLine>& lines) {
  auto data = prepared_data_dir(root, session_id);
  if (!data) return std::unexpected(data.error());
  auto text = pretty_text(lines);
  if (!text) return std::unexpected(text.error());
  return write_file_durable_stored(*data / "transcript.json", *text);
}

StorageResult<PublicationItem> final_transcript_item(const StorageRoot& root, std::string_view session_id,
                                                     const std::vector<TranscriptLine>& lines) {
  // Only the path is worked out; unlike in the save functions, the data folder is not created
  // here.
  auto folder = scoped_session_dir(root, session_id);
  if (!folder) return std::unexpected(folder.error());
  auto text = pretty_text(lines);
  if (!text) return std::unexpected(text.error());
  return PublicationItem{*folder / "data" / "transcript.json", std::move(*text)};
}

StorageResult<TranscriptSource> read_session_transcript_source(const StorageRoot& root, std::string_view session_id) {
  auto folder = scoped_session_dir(root, session_id);
  if (!folder) return std::unexpected(folder.error());
  for (auto [file, name] : kTranscriptFileChoice) {
    auto text = read_utf8_file(*folder / "data" / name);
    if (text) return TranscriptSource{file, std::move(*text)};
    // Only a missing file leads on to the next name. If transcript.json exists but cannot be read,
    // that error is returned, rather than older live text passing for the final transcript.
    if (!text.error().is_not_found()) return std::unexpected(text.error());
  }
  // The None tag tells this apart from a stored file that itself holds an empty list.
  return TranscriptSource{TranscriptFile::None, "[]"};
}

core::Status emit_transcript_replace(const host::AppHandle& app, std::string session_id,
                                     std::vector<TranscriptLine> lines) {
  if (!app.shell) return core::fail("no shell to emit to");
  core::Json payload = core::Json::object();
  payload["sessionId"] = std::move(session_id);
  payload["lines"] = transcript_lines_to_json(lines);
  return app.shell->emit_all("transcript:replace", payload);
}

}  // namespace quorvil::storage
