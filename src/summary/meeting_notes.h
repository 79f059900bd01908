// Meeting notes: the notes shown beside a meeting's summary, kept in "data/notes.json" bound to
// the exact summary text they were made with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/record.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::summary {

struct MeetingNote {
  std::string id;
  std::string session_id;
  std::string content;
  bool is_edited = false;
  std::string created_at;
  std::string updated_at;

  friend bool operator==(const MeetingNote&, const MeetingNote&) = default;
  static constexpr auto fields() {
    return core::record<MeetingNote>("MeetingNote", core::field("id", &MeetingNote::id),
                                     core::field("sessionId", &MeetingNote::session_id),
                                     core::field("content", &MeetingNote::content),
                                     core::field("isEdited", &MeetingNote::is_edited),
                                     core::field("createdAt", &MeetingNote::created_at),
                                     core::field("updatedAt", &MeetingNote::updated_at));
  }
};

core::Json meeting_notes_to_json(const std::vector<MeetingNote>& notes);

// The text of data/notes.json: {"notes":[...],"summary":...} compact, keys sorted at every
// level, `summary` being the exact summary.md text published with it.
std::string meeting_notes_file_text(const std::vector<MeetingNote>& notes, std::string_view summary);

// The note a published summary makes: "note-<meeting id>", unedited, made now.
MeetingNote summary_note(std::string_view session_id, std::string content);

// None when the file does not exist or was made for another text than summary.md (a missing
// summary.md counts as the empty text); Io when it cannot be examined or read, Json when it
// does not hold notes.
storage::StorageResult<std::optional<std::vector<MeetingNote>>> load_meeting_notes(const storage::StorageRoot& root,
                                                                                    std::string_view session_id);

}  // namespace quorvil::summary
