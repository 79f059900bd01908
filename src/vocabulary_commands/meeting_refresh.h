// The read-back after a committed vocabulary change of a meeting: the session manager's copies of
// the active meeting follow its rewritten files, the to-do list artifact gets the rewritten
// descriptions, and the front end receives what it shows again (notes, citations, to-dos).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sessions/session_manager.h"
#include "summary/meeting_notes.h"
#include "summary/summary_citations.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::vocabulary_commands {

inline constexpr std::string_view kVocabularyCorrectionSource = "vocabulary_correction";
inline constexpr std::string_view kTodoArtifactFailed = "To-do artifact publication failed";

struct TodoDescription {
  std::string id;
  std::string description;
  bool operator==(const TodoDescription&) const = default;
};

struct MeetingVocabularyRefresh {
  std::int64_t account_id = 0;
  std::string session_id;
  std::vector<vocabulary::CorrectionNote> correction_notes;  // merged, after the change
  std::vector<summary::MeetingNote> notes;
  std::vector<summary::SummaryCitationItem> citations;
  std::vector<TodoDescription> todo_descriptions;  // in list order
};

// {accountId, sessionId, correctionNotes, notes, citations, todoDescriptions}, in this order.
core::Json meeting_vocabulary_refresh_json(const MeetingVocabularyRefresh& refresh);

// Run while the caller still holds the to-do lock and, after it, the session-files lock of the
// change, so that no to-do change falls between the read and the publication. When the meeting is
// the active one, the manager's transcript, notes, summary text and to-dos become those on
// disk; when "data/todos.json" exists its list is published as the to-do list artifact with
// the source "vocabulary_correction". Fails with a read's storage error text or
// kTodoArtifactFailed; the change on disk stands either way.
core::Task<core::Result<MeetingVocabularyRefresh>> refresh_meeting_after_vocabulary_change(
    host::AppHandle app, sessions::SessionManager& manager, std::string session_id, std::int64_t user_id);

}  // namespace quorvil::vocabulary_commands
