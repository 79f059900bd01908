// `update_summary_note`: the person's new text of one summary note, saved only while the
// summary and the note are still what the meeting view showed and the meeting is still the one
// open in the session manager; otherwise nothing is written and the draft stays in the view.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/json_text.h"
#include "core/error.h"
#include "core/json.h"
#include "core/record.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sessions/session_manager.h"

namespace quorvil::speaker_commands {

inline constexpr std::string_view kSummaryNoteBusy = "Finish the current meeting operation before editing its summary.";
inline constexpr std::string_view kSummaryChanged =
    "The summary changed while you were editing. Your draft is preserved; reopen the latest summary before retrying.";

struct SummaryNoteUpdateRequest {
  std::string session_id;
  std::int64_t expected_user_id = 0;
  std::string note_id;
  std::string expected_summary;
  std::string expected_content;
  std::string content;  // stored as sent

  static constexpr auto fields() {
    using R = SummaryNoteUpdateRequest;
    return core::record<R>("SummaryNoteUpdateRequest", core::field("sessionId", &R::session_id),
                           core::field("expectedUserId", &R::expected_user_id), core::field("noteId", &R::note_id),
                           core::field("expectedSummary", &R::expected_summary),
                           core::field("expectedContent", &R::expected_content), core::field("content", &R::content))
        .deny_unknown_fields()
        .or_sequence();
  }
};

// The meeting's speaker names view with the note's new text, or the refusal's text: the edit
// guards' texts, kSummaryNoteBusy, kSummaryChanged, a storage error's display text. A failure
// to read the files back after they were written is answered too, but the session manager's
// copies of the meeting's notes and summary are those written. The vocabulary memory learns
// from a saved edit.
core::Task<core::Result<commands::JsonText>> update_summary_note(SummaryNoteUpdateRequest request,
                                                                sessions::SessionManagerState& state,
                                                                host::AppHandle app);

}  // namespace quorvil::speaker_commands
