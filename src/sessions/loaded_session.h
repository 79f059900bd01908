// The whole meeting as the front end opens it: the record, the transcript with speaker names,
// to-dos, chat, edited files, notes, correction notes, citations, the summary preview and the
// context files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "chat/chat_history.h"
#include "core/json.h"
#include "sessions/edited_files.h"
#include "sessions/session.h"
#include "speakers/summary_preview.h"
#include "storage/transcript_line.h"
#include "summary/meeting_notes.h"
#include "summary/summary_citations.h"
#include "todos/todo_item.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::sessions {

struct LoadedSession {
  std::optional<speakers::SummaryPreview> summary_preview;
  Session session;  // id, name, state, times, recordingStartedAt, opencodeSessionId, contextFiles
  std::vector<storage::TranscriptLine> transcript;
  std::vector<todos::IpcTodoItem> todos;
  std::vector<chat::ChatMessage> chat_messages;
  std::optional<std::string> chat_error;  // why the history could not be read (shown as empty)
  std::vector<EditedFile> edited_files;
  std::vector<summary::MeetingNote> notes;
  std::vector<vocabulary::CorrectionNote> correction_notes;
  std::vector<summary::SummaryCitationItem> summary_citations;
  bool context_correction_applied = false;
};

// The compact form of the load answer: summaryPreview (when there is one) first, then id,
// name, state, createdAt, updatedAt, recordingStartedAt and opencodeSessionId (when set),
// transcript, todos, chatMessages, chatError (when the history could not be read), editedFiles,
// notes, correctionNotes, summaryCitations,
// contextFiles, contextCorrectionApplied.
core::Json loaded_session_to_json(const LoadedSession& loaded);

}  // namespace quorvil::sessions
