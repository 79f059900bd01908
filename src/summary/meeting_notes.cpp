/*
 * Converts meeting notes to JSON and reads them back from a file that also stores the summary text
 * they belong to. The loader compares that stored text with the present summary and hands out
 * notes only when the two are equal, so notes left over from an earlier summary count as none.
 * Writer and reader must therefore agree on the "notes" and "summary" keys.
 */
#include "summary/meeting_notes.h"

#include <sys/stat.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "core/json_read.h"
#include "core/utc_stamp.h"
#include "core/json_write.h"
#include "storage/session_record.h"

namespace quorvil::summary {

using storage::SessionStorageError;

namespace {

// data/notes.json: the notes and the summary.md text they were made with.
struct MeetingNotesFile {
  std::vector<MeetingNote> notes;
  std::string summary;
  static constexpr auto fields() {
    return core::record<MeetingNotesFile>("MeetingNotesFile", core::field("notes", &MeetingNotesFile::notes),
                                          core::field("summary", &MeetingNotesFile::summary));
  }
};

}  // namespace

core::Json meeting_notes_to_json(const std::vector<MeetingNote>& notes) { return core::to_json_value(notes); }

std::string meeting_notes_file_text(const std::vector<MeetingNote>& notes, std::string_view summary) {
  // nlohmann::json keeps object keys sorted by their bytes, at every depth.
  const nlohmann::json file(core::to_json_value(MeetingNotesFile{notes, std::string(summary)}));
  // The replace handler turns invalid UTF-8 into U+FFFD; the default handler would throw.
  return file.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

MeetingNote summary_note(std::string_view session_id, std::string content) {
  // The clock is read once, so a new note has equal creation and update times.
  const std::string now = core::format_utc_stamp(core::now_utc());
  return MeetingNote{"note-" + std::string(session_id), std::string(session_id), std::move(content), false, now, now};
}

storage::StorageResult<std::optional<std::vector<MeetingNote>>> load_meeting_notes(const storage::StorageRoot& root,
                                                                                    std::string_view session_id) {
  using Found = std::optional<std::vector<MeetingNote>>;
  auto path = storage::session_dir_path(root, session_id) / "data" / "notes.json";
  struct stat status{};
  // Only a file that is not there means no notes: a note edit must never start from an empty
  // list because the file could not be examined.
  if (::stat(path.c_str(), &status) != 0) {
    // ENOENT also covers a missing data directory; a refusal such as EACCES goes on to the Io
    // error.
    if (errno == ENOENT) return Found{};
    return std::unexpected(SessionStorageError::io(core::last_system_error()));
  }
  auto text = storage::read_utf8_file(path);
  if (!text) return std::unexpected(text.error());
  auto value = core::parse_json(*text);
  if (!value) return std::unexpected(SessionStorageError::json(value.error().message));
  auto summary = storage::read_session_summary(root, session_id);
  if (!summary) return std::unexpected(summary.error());
  std::string summary_text = summary->value_or("");
  if (!value->is_object()) return Found{};
  auto stored = value->find("summary");
  // This check comes before the notes are read, so malformed notes in a file made for another
  // summary give none and not a Json error.
  if (stored == value->end() || !stored->is_string() || stored->get_ref<const std::string&>() != summary_text) {
    return Found{};
  }
  auto notes_value = value->find("notes");
  // A missing "notes" key is passed on as a default Json value, which leaves it to read_json to
  // accept or refuse it.
  auto notes = core::read_json<std::vector<MeetingNote>>(notes_value == value->end() ? core::Json() : *notes_value);
  if (!notes) return std::unexpected(SessionStorageError::json(notes.error().message));
  return Found{std::move(*notes)};
}

}  // namespace quorvil::summary
